/*
 * Reads one token per call of next, which drops white space and comments and then chooses by the
 * first character: a quote starts a string, an operator character an operator, anything else a
 * word. The position is the one thing that changes between calls. The look-ahead helpers leave it
 * alone, and the token readers move it past the token on success. On an error it stays put, so
 * another call reports the same error, which parse_formula relies on. Tokens own their text, but
 * the formula text must outlive the tokenizer.
 */
#include "metadata/formula/tokenizer.h"

#include <fmt/format.h>

#include <optional>

#include "metadata/formula/number_syntax.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

// These characters also end a word. One added here needs a case in operator_token as well, and the
// double quote is left out because callers test it separately.
bool is_operator_char(char c) {
    switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '=':
    case '!':
    case '<':
    case '>':
    case '&':
    case '|':
    case '(':
    case ')':
    case ',':
    case ';': return true;
    default: return false;
    }
}

std::optional<Value> read_word(std::string_view word) {
    // Integers go first because the float notation also covers plain digits: "42" must become an
    // Int. A word the integer reader turns down, such as a decimal number too large for 64 bits,
    // can still become a Float.
    if (auto i = read_integer_word(word)) return Value::integer(*i);
    if (auto f = read_float_word(word)) return Value::floating(*f);
    if (word == "true") return Value::boolean(true);
    if (word == "false") return Value::boolean(false);
    return std::nullopt;
}

}  // namespace

Result<std::optional<Token>, FormulaError> Tokenizer::next() {
    while (pos_ < s_.size()) {
        const char c = s_[pos_];
        if (auto ws = white_space_length(pos_)) {
            pos_ += ws;
            continue;
        }
        // Both comment forms are tested before the operators, as "/" alone is a Slash. A line
        // comment without a newline runs to the end of the text.
        if (c == '/' && next_is('/')) {
            const auto end = s_.find('\n', pos_ + 2);
            pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            continue;
        }
        if (c == '/' && next_is('*')) {
            const auto end = s_.find("*/", pos_ + 2);
            if (end == std::string_view::npos) return Err{FormulaError::message("unmatched inline comment")};
            pos_ = end + 2;
            continue;
        }
        if (c == '"') {
            TRY_ASSIGN(std::string text, string_literal());
            return std::optional<Token>(Token{TokenKind::Literal, Value::string(std::move(text))});
        }
        if (is_operator_char(c)) {
            TRY_ASSIGN(TokenKind kind, operator_token());
            return std::optional<Token>(Token{kind, Value::empty()});
        }
        return std::optional<Token>(word_token());
    }
    return std::optional<Token>();
}

// Zero means no white space here, so the result serves both as a test and as the step to skip.
std::size_t Tokenizer::white_space_length(std::size_t at) const {
    auto d = text::decode_utf8(s_, at);
    return d && text::is_white_space(d->ch) ? d->length : 0;
}

bool Tokenizer::next_is(char c) const { return pos_ + 1 < s_.size() && s_[pos_ + 1] == c; }

// A literal, or a name. "2.5e-3" is cut at its sign like any word before an
// operator, so a word that is no literal is tried again with the sign and the
// word right after it.
Token Tokenizer::word_token() {
    const std::string_view word = word_at(pos_);
    pos_ += word.size();
    if (auto v = read_word(word)) return {TokenKind::Literal, std::move(*v)};
    const std::size_t sign = pos_;
    // The length test comes first because starts_word reads its character unchecked. For "2e-3"
    // the word is "2e", the sign is at 2 and the exponent is "3", so the position ends at 4. For
    // "a-1" the joined text is no float, the position stays at the sign and "-" becomes the next
    // token.
    if (sign + 1 < s_.size() && (s_[sign] == '+' || s_[sign] == '-') && s_[sign + 1] != '=' &&
        starts_word(sign + 1)) {
        const std::string_view exponent = word_at(sign + 1);
        const std::string joined = std::string(word) + s_[sign] + std::string(exponent);
        if (auto f = read_float_word(joined)) {
            pos_ = sign + 1 + exponent.size();
            return {TokenKind::Literal, Value::floating(*f)};
        }
    }
    return {TokenKind::Name, Value::string(std::string(word))};
}

bool Tokenizer::starts_word(std::size_t at) const {
    const char c = s_[at];
    return c != '"' && !is_operator_char(c) && white_space_length(at) == 0;
}

// Every character that is not white space, an operator or a double quote.
std::string_view Tokenizer::word_at(std::size_t at) const {
    std::size_t end = at;
    while (end < s_.size()) {
        const char c = s_[end];
        if (c == '"' || is_operator_char(c) || white_space_length(end) > 0) break;
        // Steps by whole characters so that the white space test starts on a character boundary.
        // An invalid byte counts as part of the word.
        auto d = text::decode_utf8(s_, end);
        end += d ? d->length : 1;
    }
    return s_.substr(at, end - at);
}

Result<std::string, FormulaError> Tokenizer::string_literal() {
    std::string out;
    std::size_t i = pos_ + 1;
    while (i < s_.size()) {
        const char c = s_[i];
        if (c == '"') {
            pos_ = i + 1;
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s_.size()) return Err{FormulaError::other("Illegal escape sequence: \\")};
            const char e = s_[i + 1];
            // Just the quote and the backslash can be escaped. Other escapes are refused with the
            // whole character in the message, not merely its first byte.
            if (e == '"' || e == '\\') {
                out += e;
                i += 2;
                continue;
            }
            auto d = text::decode_utf8(s_, i + 1);
            const std::size_t n = d ? d->length : 1;
            return Err{FormulaError::other(fmt::format("Illegal escape sequence: \\{}", s_.substr(i + 1, n)))};
        }
        // Copying byte by byte is enough: in UTF-8 no byte of a multi-byte character equals a
        // quote or a backslash.
        out += c;
        ++i;
    }
    return Err{FormulaError::other("Found an unmatched double quote '\"'")};
}

Result<TokenKind, FormulaError> Tokenizer::operator_token() {
    const char c = s_[pos_];
    // The longer operator wins, so "<=" is one LessEqual and "===" reads as Equal followed by
    // Assign.
    const bool eq = next_is('=');
    auto take = [&](std::size_t n, TokenKind k) {
        pos_ += n;
        return k;
    };
    switch (c) {
    case '+': return eq ? take(2, TokenKind::PlusAssign) : take(1, TokenKind::Plus);
    case '-': return eq ? take(2, TokenKind::MinusAssign) : take(1, TokenKind::Minus);
    case '*': return eq ? take(2, TokenKind::StarAssign) : take(1, TokenKind::Star);
    case '/': return eq ? take(2, TokenKind::SlashAssign) : take(1, TokenKind::Slash);
    case '%': return eq ? take(2, TokenKind::PercentAssign) : take(1, TokenKind::Percent);
    case '^': return eq ? take(2, TokenKind::HatAssign) : take(1, TokenKind::Hat);
    case '=': return eq ? take(2, TokenKind::Equal) : take(1, TokenKind::Assign);
    case '!': return eq ? take(2, TokenKind::NotEqual) : take(1, TokenKind::Not);
    case '<': return eq ? take(2, TokenKind::LessEqual) : take(1, TokenKind::Less);
    case '>': return eq ? take(2, TokenKind::GreaterEqual) : take(1, TokenKind::Greater);
    case '(': return take(1, TokenKind::LeftParen);
    case ')': return take(1, TokenKind::RightParen);
    case ',': return take(1, TokenKind::Comma);
    case ';': return take(1, TokenKind::Semicolon);
    case '&':
    case '|': {
        // A single "&" or "|" is no operator, so "&=" is an error while "&&=" is AndAssign.
        if (!next_is(c)) return Err{partial_token_error(c)};
        const bool assign = pos_ + 2 < s_.size() && s_[pos_ + 2] == '=';
        if (c == '&') return assign ? take(3, TokenKind::AndAssign) : take(2, TokenKind::And);
        return assign ? take(3, TokenKind::OrAssign) : take(2, TokenKind::Or);
    }
    default: break;
    }
    return Err{FormulaError::other("unexpected character")};  // not reached: only operator characters come here
}

FormulaError Tokenizer::partial_token_error(char c) const {
    const std::size_t next = pos_ + 1;
    if (next >= s_.size()) {
        return FormulaError::other(
            fmt::format("Found a partial token '{}' that should be followed by another partial token.", c));
    }
    // White space of whatever kind is shown as one blank, an operator or quote as that one
    // character, and anything else as the whole word: "&b1" names "b1".
    std::string_view follower;
    const char n = s_[next];
    if (white_space_length(next) > 0)
        follower = " ";
    else if (n == '"' || is_operator_char(n))
        follower = s_.substr(next, 1);
    else
        follower = word_at(next);
    return FormulaError::other(
        fmt::format("Found a partial token '{}' that should not be followed by '{}'.", c, follower));
}

// The parser asks this about the token after a name to tell a VariableWrite from a VariableRead,
// so a new assignment operator must be listed here too.
bool is_assignment(TokenKind kind) {
    switch (kind) {
    case TokenKind::Assign:
    case TokenKind::PlusAssign:
    case TokenKind::MinusAssign:
    case TokenKind::StarAssign:
    case TokenKind::SlashAssign:
    case TokenKind::PercentAssign:
    case TokenKind::HatAssign:
    case TokenKind::AndAssign:
    case TokenKind::OrAssign: return true;
    default: return false;
    }
}

}  // namespace morvelant::core::metadata::formula
