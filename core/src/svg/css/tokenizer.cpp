// The tokenizer of CSS Syntax Level 3: code points to tokens, escapes decoded,
// comments skipped.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "svg/css/css.h"
#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg::css {

namespace {

// Turns CSS text into tokens one at a time, working on bytes, with escapes decoded into each
// token's value. The caller's position is shared by reference, so every step moves it forward and
// the next call carries on from there. For each token, comments are skipped first, then the first
// character picks a branch, which either reads a whole token or falls through to a one-character
// Delim. Malformed input never stops the reading: it gives BadString, BadUrl or Delim tokens, and
// End comes once nothing is left.
bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool is_whitespace(char c) { return c == ' ' || c == '\t' || is_newline(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name characters, so a UTF-8 sequence passes into a name byte by
// byte, unchanged, without being decoded.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }
// Tab, line feed, form feed and carriage return are left out of these ranges, as they are white
// space; NUL is included.
bool is_non_printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x08 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f;
}

// Only `a` is lowered, so `b` must be given in lower case.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lower(a) == b;
}

Token make(TokenType type, std::string value = {}) {
    Token token;
    token.type = type;
    token.value = std::move(value);
    return token;
}

// Lives for one token only. It writes the position through a reference, so the variable passed in
// must outlive it and holds the progress between tokens.
class Reader {
public:
    explicit Reader(std::string_view text, std::size_t& pos) : text_(text), pos_(pos) {}

    Token next() {
        skip_comments();
        const std::size_t start = pos_;
        Token token = consume();
        token.range = ByteRange{start, pos_};
        return token;
    }

private:
    // Past the end this gives NUL, which may also stand in the text itself; where the difference
    // matters, has() must be asked too.
    char at(std::size_t offset = 0) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }
    bool has(std::size_t offset = 0) const { return pos_ + offset < text_.size(); }

    void skip_comments() {
        while (text_.substr(pos_, 2) == "/*") {
            const std::size_t end = text_.find("*/", pos_ + 2);
            // A comment that is never closed swallows the rest of the text.
            pos_ = end == std::string_view::npos ? text_.size() : end + 2;
        }
    }

    // "\" and what follows start an escape unless a newline follows.
    bool valid_escape(std::size_t offset = 0) const {
        // A "\" as the very last character counts as an escape too; consume_escape then finds
        // nothing and gives U+FFFD.
        return has(offset) && at(offset) == '\\' && !(has(offset + 1) && is_newline(at(offset + 1)));
    }
    bool starts_ident(std::size_t offset = 0) const {
        const char c = at(offset);
        if (!has(offset)) {
            return false;
        }
        // A single "-" is not enough: it needs a name start, a second "-" or an escape after it,
        // so `-a` and `--x` begin a name but `- a` does not.
        if (c == '-') {
            return (has(offset + 1) && (is_name_start(at(offset + 1)) || at(offset + 1) == '-')) ||
                   valid_escape(offset + 1);
        }
        return is_name_start(c) || valid_escape(offset);
    }
    // Looks ahead without moving: an optional sign, then a digit, or a "." with a digit after it.
    // `+.5` passes, `+.` does not.
    bool starts_number() const {
        std::size_t i = 0;
        if (at() == '+' || at() == '-') {
            i = 1;
        }
        if (has(i) && is_digit(at(i))) {
            return true;
        }
        return has(i + 1) && at(i) == '.' && is_digit(at(i + 1));
    }

    // After the "\".
    void consume_escape(std::string& out) {
        if (!has()) {
            text::append_utf8(out, 0xfffd);
            return;
        }
        if (numbers::hex_digit_value(at()) >= 0) {
            char32_t value = 0;
            // At most six hex digits, so the value stays within 0xffffff. In `u\72l(` the digits
            // stop at "l", giving 0x72, "r", and the name reads `url`.
            for (int i = 0; i < 6 && has() && numbers::hex_digit_value(at()) >= 0; ++i) {
                value = value * 16 + static_cast<char32_t>(numbers::hex_digit_value(at()));
                ++pos_;
            }
            // One white space after the digits belongs to the escape, with CR LF counted as one:
            // `fi\6c l` reads as `fill`, not as two names.
            if (at() == '\r' && at(1) == '\n') {
                pos_ += 2;
            } else if (has() && is_whitespace(at())) {
                ++pos_;
            }
            if (value == 0 || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff) {
                value = 0xfffd;
            }
            text::append_utf8(out, value);
            return;
        }
        // Only one byte is taken. When it begins a longer UTF-8 sequence, the remaining bytes are
        // 0x80 or above and the caller's loop copies them as ordinary characters.
        out.push_back(text_[pos_++]);
    }

    std::string consume_name() {
        std::string out;
        while (has()) {
            if (is_name_char(at())) {
                out.push_back(at() == '\0' ? '?' : at());
                ++pos_;
            } else if (valid_escape()) {
                ++pos_;
                consume_escape(out);
            } else {
                break;
            }
        }
        return out;
    }

    double consume_number(Token& token) {
        const std::size_t start = pos_;
        if (at() == '+' || at() == '-') {
            ++pos_;
        }
        while (has() && is_digit(at())) ++pos_;
        // The "." is taken only with a digit after it, so `1.` is the number 1 followed by a
        // Delim.
        if (at() == '.' && is_digit(at(1))) {
            pos_ += 2;
            while (has() && is_digit(at())) ++pos_;
        }
        // An "e" without digits after it is left for the unit: `1e3` is 1000, while `1em` is 1
        // with the unit `em`. The two characters skipped are the "e" and either the sign or the
        // first digit.
        if ((at() == 'e' || at() == 'E') && (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
            pos_ += 2;
            while (has() && is_digit(at())) ++pos_;
        }
        std::string_view written = text_.substr(start, pos_ - start);
        // std::from_chars accepts a leading "-" but not a "+".
        if (written.starts_with('+')) {
            written.remove_prefix(1);
        }
        double value = 0;
        const auto result = std::from_chars(written.data(), written.data() + written.size(), value);
        // On this error from_chars leaves the value untouched, so one is chosen here: `1e-999`
        // becomes 0, `1e999` infinity and `-1e999` minus infinity.
        if (result.ec == std::errc::result_out_of_range) {
            value =
                written.find_first_of("eE") != std::string_view::npos && written[written.find_first_of("eE") + 1] == '-'
                    ? 0.0
                    : (written.starts_with('-') ? -HUGE_VAL : HUGE_VAL);
        }
        token.number = value;
        return value;
    }

    Token consume_numeric() {
        Token token;
        consume_number(token);
        // Asked right after the digits, with no comment or white space skipped: `10px` is one
        // Dimension, `10 px` three tokens.
        if (starts_ident()) {
            token.type = TokenType::Dimension;
            token.value = consume_name();
        } else if (at() == '%') {
            ++pos_;
            token.type = TokenType::Percentage;
        } else {
            token.type = TokenType::Number;
        }
        return token;
    }

    Token consume_string(char quote) {
        Token token = make(TokenType::String);
        ++pos_;
        while (has()) {
            const char c = at();
            if (c == quote) {
                ++pos_;
                return token;
            }
            if (is_newline(c)) {
                token.type = TokenType::BadString;  // the newline is left for the next token
                return token;
            }
            if (c == '\\') {
                // A "\" at the end of the text is dropped, and one before a newline joins the
                // lines; neither adds to the value. A string left open at the end of the text is
                // still a String.
                if (!has(1)) {
                    ++pos_;
                } else if (is_newline(at(1))) {
                    pos_ += at(1) == '\r' && at(2) == '\n' ? 3 : 2;
                } else {
                    ++pos_;
                    consume_escape(token.value);
                }
                continue;
            }
            token.value.push_back(c);
            ++pos_;
        }
        return token;
    }

    // Reads on to the closing ")" so that the rest of a broken URL is not taken for tokens.
    // Escapes are consumed whole, so that an escaped ")" does not end it early.
    void consume_bad_url_rest() {
        while (has()) {
            if (at() == ')') {
                ++pos_;
                return;
            }
            if (valid_escape()) {
                ++pos_;
                std::string ignored;
                consume_escape(ignored);
            } else {
                ++pos_;
            }
        }
    }

    // After "url(" and its white space.
    Token consume_url() {
        Token token = make(TokenType::Url);
        while (has() && is_whitespace(at())) ++pos_;
        while (true) {
            if (!has()) {
                return token;
            }
            const char c = at();
            if (c == ')') {
                ++pos_;
                return token;
            }
            if (is_whitespace(c)) {
                while (has() && is_whitespace(at())) ++pos_;
                // White space may stand only before the ")" or the end of the text: `url(a )`
                // gives "a", `url(a b)` a BadUrl with an empty value.
                if (!has() || at() == ')') {
                    if (has()) ++pos_;
                    return token;
                }
                consume_bad_url_rest();
                return make(TokenType::BadUrl);
            }
            if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
                consume_bad_url_rest();
                return make(TokenType::BadUrl);
            }
            if (c == '\\') {
                if (!valid_escape()) {
                    consume_bad_url_rest();
                    return make(TokenType::BadUrl);
                }
                ++pos_;
                consume_escape(token.value);
                continue;
            }
            token.value.push_back(c);
            ++pos_;
        }
    }

    Token consume_ident_like() {
        std::string name = consume_name();
        if (at() == '(') {
            ++pos_;
            if (equals_ascii_ci(name, "url")) {
                // A quoted URL stays a function whose argument is a string.
                std::size_t look = pos_;
                while (look < text_.size() && is_whitespace(text_[look])) ++look;
                if (look < text_.size() && (text_[look] == '"' || text_[look] == '\'')) {
                    // The white space before the quote goes into the Function token, so the String
                    // token follows it directly.
                    pos_ = look;
                    return make(TokenType::Function, std::move(name));
                }
                return consume_url();
            }
            return make(TokenType::Function, std::move(name));
        }
        return make(TokenType::Ident, std::move(name));
    }

    Token simple(TokenType type) {
        ++pos_;
        return make(type);
    }

    // Every `break` in the switch leads to the Delim at the end, with the position still on the
    // first character.
    Token consume() {
        if (!has()) {
            return make(TokenType::End);
        }
        const char c = at();
        if (is_whitespace(c)) {
            while (has() && is_whitespace(at())) ++pos_;
            return make(TokenType::Whitespace);
        }
        switch (c) {
        case '"':
        case '\'': return consume_string(c);
        case '#':
            // Any name character will do here, not just one that can start a name, so `#123` is a
            // Hash with the value "123".
            if (is_name_char(at(1)) || valid_escape(1)) {
                ++pos_;
                return make(TokenType::Hash, consume_name());
            }
            break;
        case '(': return simple(TokenType::OpenParen);
        case ')': return simple(TokenType::CloseParen);
        case '[': return simple(TokenType::OpenSquare);
        case ']': return simple(TokenType::CloseSquare);
        case '{': return simple(TokenType::OpenCurly);
        case '}': return simple(TokenType::CloseCurly);
        case ',': return simple(TokenType::Comma);
        case ':': return simple(TokenType::Colon);
        case ';': return simple(TokenType::Semicolon);
        case '+':
        case '.':
            if (starts_number()) return consume_numeric();
            break;
        case '-':
            if (starts_number()) return consume_numeric();
            // Must come before the name test, since "--" also starts a name and `-->` would
            // otherwise be read as an Ident.
            if (text_.substr(pos_, 3) == "-->") {
                pos_ += 3;
                return make(TokenType::Cdc);
            }
            if (starts_ident()) return consume_ident_like();
            break;
        case '<':
            if (text_.substr(pos_, 4) == "<!--") {
                pos_ += 4;
                return make(TokenType::Cdo);
            }
            break;
        case '@':
            if (starts_ident(1)) {
                ++pos_;
                return make(TokenType::AtKeyword, consume_name());
            }
            break;
        case '\\':
            if (valid_escape()) return consume_ident_like();
            break;
        default:
            if (is_digit(c)) return consume_numeric();
            if (is_name_start(c)) return consume_ident_like();
            break;
        }
        // One character, whole when it is not ASCII.
        std::size_t length = 1;
        if (const auto decoded = text::decode_utf8(text_, pos_)) {
            length = decoded->length;
        }
        Token token = make(TokenType::Delim, std::string(text_.substr(pos_, length)));
        pos_ += length;
        return token;
    }

    std::string_view text_;
    std::size_t& pos_;
};

}  // namespace

// Once the text is used up the position stays at its end, so further calls keep giving End with an
// empty range there.
Token Tokenizer::next() { return Reader(text_, pos_).next(); }

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> out;
    // A guess of one token per four bytes plus End, to save reallocations; the vector still grows
    // when there are more.
    out.reserve(text.size() / 4 + 1);
    Tokenizer tokenizer(text);
    do {
        out.push_back(tokenizer.next());
    } while (out.back().type != TokenType::End);
    return out;
}

}  // namespace morvelant::core::svg::css
