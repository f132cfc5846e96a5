#include "svg/css/css.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg::css {

namespace {

bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool is_whitespace(char c) { return c == ' ' || c == '\t' || is_newline(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }
bool is_non_printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x08 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lower(a) == b;
}

// Whose nesting a token opens or closes: (), [] and {}; a function opens "(".
int nesting_change(TokenType type) {
    switch (type) {
    case TokenType::Function:
    case TokenType::OpenParen:
    case TokenType::OpenSquare:
    case TokenType::OpenCurly: return 1;
    case TokenType::CloseParen:
    case TokenType::CloseSquare:
    case TokenType::CloseCurly: return -1;
    default: return 0;
    }
}

Token make(TokenType type, std::string value = {}) {
    Token token;
    token.type = type;
    token.value = std::move(value);
    return token;
}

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
    char at(std::size_t offset = 0) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }
    bool has(std::size_t offset = 0) const { return pos_ + offset < text_.size(); }

    void skip_comments() {
        while (text_.substr(pos_, 2) == "/*") {
            const std::size_t end = text_.find("*/", pos_ + 2);
            pos_ = end == std::string_view::npos ? text_.size() : end + 2;
        }
    }

    // "\" and what follows start an escape unless a newline follows.
    bool valid_escape(std::size_t offset = 0) const {
        return has(offset) && at(offset) == '\\' && !(has(offset + 1) && is_newline(at(offset + 1)));
    }
    bool starts_ident(std::size_t offset = 0) const {
        const char c = at(offset);
        if (!has(offset)) {
            return false;
        }
        if (c == '-') {
            return (has(offset + 1) && (is_name_start(at(offset + 1)) || at(offset + 1) == '-')) ||
                   valid_escape(offset + 1);
        }
        return is_name_start(c) || valid_escape(offset);
    }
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
            for (int i = 0; i < 6 && has() && numbers::hex_digit_value(at()) >= 0; ++i) {
                value = value * 16 + static_cast<char32_t>(numbers::hex_digit_value(at()));
                ++pos_;
            }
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
        if (at() == '.' && is_digit(at(1))) {
            pos_ += 2;
            while (has() && is_digit(at())) ++pos_;
        }
        if ((at() == 'e' || at() == 'E') && (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
            pos_ += 2;
            while (has() && is_digit(at())) ++pos_;
        }
        std::string_view written = text_.substr(start, pos_ - start);
        if (written.starts_with('+')) {
            written.remove_prefix(1);
        }
        double value = 0;
        const auto result = std::from_chars(written.data(), written.data() + written.size(), value);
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

bool is_space(const Token& t) { return t.type == TokenType::Whitespace; }

std::span<const Token> trimmed(std::span<const Token> tokens) {
    while (!tokens.empty() && is_space(tokens.front())) tokens = tokens.subspan(1);
    while (!tokens.empty() && (is_space(tokens.back()) || tokens.back().type == TokenType::End)) {
        tokens = tokens.first(tokens.size() - 1);
    }
    return tokens;
}

// The index of the first token at `from` or after, at nesting 0, that `stop`
// accepts; the end when none.
template <typename Stop>
std::size_t find_at_top(std::span<const Token> tokens, std::size_t from, Stop&& stop) {
    int depth = 0;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if ((depth == 0 && stop(tokens[i])) || tokens[i].type == TokenType::End) {
            return i;  // an unclosed bracket closes at the end
        }
        depth += nesting_change(tokens[i].type);
        if (depth < 0) {
            depth = 0;
        }
    }
    return tokens.size();
}

Subject subject_of(std::span<const Token> selector) {
    selector = trimmed(selector);
    // The last compound: after the last combinator outside brackets.
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = selector.size(); i > 0; --i) {
        const Token& t = selector[i - 1];
        depth -= nesting_change(t.type);  // walking backwards: a close opens
        if (depth < 0) {
            depth = 0;
        }
        if (depth == 0 &&
            (is_space(t) || (t.type == TokenType::Delim && (t.value == ">" || t.value == "+" || t.value == "~")))) {
            start = i;
            break;
        }
    }
    const std::span<const Token> compound = selector.subspan(start);
    std::string id;
    std::string first_class;
    std::string type;
    bool have_id = false;
    bool have_class = false;
    depth = 0;
    for (std::size_t i = 0; i < compound.size(); ++i) {
        const Token& t = compound[i];
        const int change = nesting_change(t.type);
        if (depth > 0 || change > 0) {
            depth = std::max(0, depth + change);
            continue;
        }
        if (t.type == TokenType::Hash && !have_id) {
            id = t.value;
            have_id = true;
        } else if (t.type == TokenType::Delim && t.value == "." && i + 1 < compound.size() &&
                   compound[i + 1].type == TokenType::Ident) {
            if (!have_class) {
                first_class = compound[i + 1].value;
                have_class = true;
            }
            ++i;
        } else if (t.type == TokenType::Ident &&
                   (i == 0 || (compound[i - 1].type == TokenType::Delim && compound[i - 1].value == "|"))) {
            const bool is_prefix =
                i + 1 < compound.size() && compound[i + 1].type == TokenType::Delim && compound[i + 1].value == "|";
            if (!is_prefix) {
                type = t.value;
            }
        } else if (t.type == TokenType::Colon && i + 1 < compound.size() && compound[i + 1].type == TokenType::Ident) {
            ++i;  // a pseudo-class's name is no type
        }
    }
    if (have_id) return Subject{Subject::Kind::Id, text::ascii_lower(id)};
    if (have_class) return Subject{Subject::Kind::Class, text::ascii_lower(first_class)};
    if (!type.empty()) return Subject{Subject::Kind::Type, text::ascii_lower(type)};
    return Subject{};
}

// The URL of an @import's prelude.
std::optional<std::string> import_target(std::span<const Token> prelude) {
    prelude = trimmed(prelude);
    if (prelude.empty()) {
        return std::nullopt;
    }
    const Token& first = prelude.front();
    if (first.type == TokenType::String || first.type == TokenType::Url) {
        return first.value;
    }
    if (auto urls = url_targets(prelude.first(std::min<std::size_t>(prelude.size(), 3))); !urls.empty()) {
        return urls.front();
    }
    return std::nullopt;
}

}  // namespace

Token Tokenizer::next() { return Reader(text_, pos_).next(); }

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> out;
    out.reserve(text.size() / 4 + 1);
    Tokenizer tokenizer(text);
    do {
        out.push_back(tokenizer.next());
    } while (out.back().type != TokenType::End);
    return out;
}

std::vector<Declaration> parse_declarations(std::string_view text) {
    const std::vector<Token> tokens = tokenize(text);
    return parse_declarations(tokens);
}

std::vector<Declaration> parse_declarations(std::span<const Token> tokens) {
    std::vector<Declaration> out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        if (is_space(t) || t.type == TokenType::Semicolon) {
            ++i;
            continue;
        }
        if (t.type == TokenType::End) {
            break;
        }
        const std::size_t end = find_at_top(
            tokens, i, [](const Token& x) { return x.type == TokenType::Semicolon || x.type == TokenType::End; });
        if (t.type == TokenType::Ident) {
            std::size_t colon = i + 1;
            while (colon < end && is_space(tokens[colon])) ++colon;
            if (colon < end && tokens[colon].type == TokenType::Colon) {
                Declaration declaration;
                declaration.name = t.value;
                const std::span<const Token> value = trimmed(tokens.subspan(colon + 1, end - colon - 1));
                declaration.value.assign(value.begin(), value.end());
                declaration.value_range = value.empty() ? ByteRange{tokens[colon].range.end, tokens[colon].range.end}
                                                        : ByteRange{value.front().range.start, value.back().range.end};
                out.push_back(std::move(declaration));
            }
        }
        i = end + 1;
    }
    return out;
}

std::vector<std::string> url_targets(std::span<const Token> tokens) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.type == TokenType::Url) {
            out.push_back(t.value);
        } else if (t.type == TokenType::Function && equals_ascii_ci(t.value, "url")) {
            std::size_t j = i + 1;
            while (j < tokens.size() && is_space(tokens[j])) ++j;
            if (j < tokens.size() && tokens[j].type == TokenType::String) {
                out.push_back(tokens[j].value);
            }
        }
    }
    return out;
}

std::vector<std::string> url_targets(std::string_view value) {
    if (value.find_first_of("(\\") == std::string_view::npos) {
        return {};  // no url() however spelled: the common case, without tokens
    }
    const std::vector<Token> tokens = tokenize(value);
    return url_targets(tokens);
}

std::vector<Subject> selector_subjects(std::span<const Token> prelude) {
    std::vector<Subject> out;
    std::size_t from = 0;
    while (from <= prelude.size()) {
        const std::size_t comma = find_at_top(prelude, from, [](const Token& t) { return t.type == TokenType::Comma; });
        out.push_back(subject_of(prelude.subspan(from, comma - from)));
        from = comma + 1;
    }
    return out;
}

void read_style_sheet(std::string_view sheet, const SheetReader& reader) {
    const std::vector<Token> all = tokenize(sheet);
    const std::span<const Token> tokens(all);
    auto is_block_or_end = [](TokenType type) {
        return [type](const Token& t) { return t.type == type || t.type == TokenType::End; };
    };
    // The "}" that closes the block opened at `open`.
    auto block_end = [&](std::size_t open) {
        return find_at_top(tokens, open + 1, is_block_or_end(TokenType::CloseCurly));
    };
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        switch (t.type) {
        case TokenType::End: return;
        case TokenType::Whitespace:
        case TokenType::Cdo:
        case TokenType::Cdc:
        case TokenType::CloseCurly:  // closes an at-rule's block that was entered
        case TokenType::Semicolon: ++i; continue;
        default: break;
        }
        const std::size_t prelude_end = find_at_top(tokens, i + 1, [](const Token& x) {
            return x.type == TokenType::OpenCurly || x.type == TokenType::Semicolon || x.type == TokenType::End;
        });
        const std::span<const Token> prelude = tokens.subspan(i + 1, prelude_end - i - 1);
        const bool has_block = prelude_end < tokens.size() && tokens[prelude_end].type == TokenType::OpenCurly;
        if (t.type == TokenType::AtKeyword) {
            const std::string name = text::ascii_lower(t.value);
            if (!has_block) {
                if (name == "import" && reader.import) {
                    if (const auto url = import_target(prelude)) {
                        reader.import(*url);
                    }
                }
                i = prelude_end + 1;
            } else if (name == "media" || name == "supports" || name == "document" || name == "-moz-document") {
                i = prelude_end + 1;  // its rules follow; its "}" ends nothing kept
            } else {
                i = block_end(prelude_end) + 1;
            }
            continue;
        }
        if (!has_block) {
            // A qualified rule without a block: parse error up to the end.
            if (prelude_end >= tokens.size() || tokens[prelude_end].type == TokenType::End) {
                return;
            }
            i = prelude_end + 1;
            continue;
        }
        const std::size_t end = std::min(block_end(prelude_end), tokens.size() - 1);
        if (reader.rule) {
            std::vector<Token> selector(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                        tokens.begin() + static_cast<std::ptrdiff_t>(prelude_end));
            reader.rule(selector_subjects(selector),
                        parse_declarations(tokens.subspan(prelude_end + 1, end - prelude_end - 1)));
        }
        i = end + 1;
    }
}

}  // namespace morvelant::core::svg::css
