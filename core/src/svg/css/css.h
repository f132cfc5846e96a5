#pragma once
// The one CSS reader: style sheets, style attributes and property values are
// read through the tokenizer of CSS Syntax Level 3, escapes decoded, so a name
// or a url() reads the same however it is spelled (`URL(`, `u\72l(`,
// `fi\6c l`, comments anywhere). The pre-library check and recolouring both read
// CSS here, so they agree with each other and with the SVG library.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/text_edit.h"

namespace morvelant::core::svg::css {

enum class TokenType : std::uint8_t {
    Ident,
    Function,   // value: the name, without "("
    AtKeyword,  // value: the name, without "@"
    Hash,       // value: the name, without "#"
    String,
    BadString,
    Url,  // url() without quotes; value: the URL
    BadUrl,
    Delim,  // value: the character
    Number,
    Percentage,
    Dimension,  // value: the unit
    Whitespace,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenParen,
    CloseParen,
    OpenCurly,
    CloseCurly,
    End,
};

struct Token {
    TokenType type = TokenType::End;
    std::string value;  // escapes decoded
    double number = 0;  // Number, Percentage, Dimension
    ByteRange range;    // where it is written in the text read
};

// Comments are skipped, never tokens.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}
    // End at the end of the text, and after it.
    Token next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Every token of the text, the End token last.
std::vector<Token> tokenize(std::string_view text);

struct Declaration {
    std::string name;  // escapes decoded, case as written
    // The value's tokens, white space at both ends left out, and the range from
    // the first to the last (empty, at the colon's end, when there is none).
    std::vector<Token> value;
    ByteRange value_range;
};

// The declarations of a list, as in a style attribute or a rule's block: a
// name, a colon, and the tokens up to the next ";" outside brackets.
std::vector<Declaration> parse_declarations(std::string_view text);
std::vector<Declaration> parse_declarations(std::span<const Token> tokens);

// The targets of every url() among the tokens, nested ones too: `url(x)`,
// `url("x")`, `url('x')`, in any case and spelling, without the quotes.
std::vector<std::string> url_targets(std::span<const Token> tokens);
std::vector<std::string> url_targets(std::string_view value);

// The element a selector's last compound names first: its id, else its first
// class, else its type, else any element. Names in ASCII lower case.
struct Subject {
    enum class Kind : std::uint8_t { Any, Type, Class, Id };
    Kind kind = Kind::Any;
    std::string name;
};

// What a style sheet holds, read without recursion: the rules inside @media,
// @supports and @document blocks count as rules of the sheet (whether the
// block's condition holds is not asked), other at-rules' blocks are passed
// over.
struct SheetReader {
    // A qualified rule: the subject of each of its selectors, its declarations.
    std::function<void(const std::vector<Subject>&, std::vector<Declaration>&&)> rule;
    // An @import: its URL as written after escapes, quoted or in url().
    std::function<void(const std::string&)> import;
};
void read_style_sheet(std::string_view sheet, const SheetReader& reader);

// The subjects of a comma-separated selector list.
std::vector<Subject> selector_subjects(std::span<const Token> prelude);

}  // namespace morvelant::core::svg::css
