#pragma once
// Cuts a rewritten formula into tokens: operators, literals (integers, floats,
// booleans, strings) and names; drops white space and comments.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

enum class TokenKind {
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Hat,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
    And,
    Or,
    Not,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    HatAssign,
    AndAssign,
    OrAssign,
    LeftParen,
    RightParen,
    Comma,
    Semicolon,
    Literal,  // value holds the number, boolean or text
    Name,     // name holds the word
};

struct Token {
    TokenKind kind;
    Value value;  // a Literal's value; a Name's word as a String
};

bool is_assignment(TokenKind kind);

// Reads the tokens one at a time, so that a formula of hundreds of kilobytes is
// never held as a list of tokens beside its tree.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : s_(text) {}

    // The next token; nothing at the end of the text.
    Result<std::optional<Token>, FormulaError> next();

private:
    std::size_t white_space_length(std::size_t at) const;
    bool next_is(char c) const;
    Token word_token();
    bool starts_word(std::size_t at) const;
    std::string_view word_at(std::size_t at) const;
    Result<std::string, FormulaError> string_literal();
    Result<TokenKind, FormulaError> operator_token();
    FormulaError partial_token_error(char c) const;

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace morvelant::core::metadata::formula
