/*
 * Copies the formula from left to right in one pass, replacing words, names and colours on the
 * way. The in_string flag is the state carried between steps: while it is set, text is copied as
 * it stands. Each branch consumes at least one byte, so the loop ends on malformed input too.
 */
#include "metadata/formula/rewrite.h"

#include "settings/option.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }
// The colon and underscore keep names whole, so "a::or" and "not_x" are single words and no
// operator is found inside them.
bool is_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == ':'; }

std::string_view word_operator(std::string_view word) {
    if (word == "and") return "&&";
    if (word == "or") return "||";
    if (word == "not") return "!";
    if (word == "lt") return "<";
    if (word == "le") return "<=";
    if (word == "gt") return ">";
    if (word == "ge") return ">=";
    // An empty result means an ordinary word. The match is exact, so "AND" stays a name.
    return {};
}

// One character's length in bytes; an invalid byte counts as one character.
std::size_t char_length(std::string_view s, std::size_t pos) {
    auto d = text::decode_utf8(s, pos);
    return d ? d->length : 1;
}

}  // namespace

std::string rewrite_formula(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (in_string) {
            if (c == '"') {
                in_string = false;
                out += c;
                ++i;
            } else if (c == '\\') {
                out += c;
                ++i;
                if (i < text.size()) {
                    const std::size_t n = char_length(text, i);
                    out.append(text.substr(i, n));
                    i += n;
                }
            } else {
                const std::size_t n = char_length(text, i);
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
            ++i;
        } else if (c == '$') {
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end])) ++end;
            // The name is copied without a look at word_operator, so "$and" becomes "__and".
            out += "__";
            out.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (is_ascii_letter(c)) {
            std::size_t end = i;
            while (end < text.size() && is_name_char(text[end])) ++end;
            const std::string_view word = text.substr(i, end - i);
            const std::string_view op = word_operator(word);
            if (op.empty()) {
                out.append(word);
            } else {
                // The spaces keep the symbol apart from its neighbours: without them "and=" would
                // turn into "&&=", which the tokenizer reads as a single AndAssign.
                out += ' ';
                out.append(op);
                out += ' ';
            }
            i = end;
        } else if (c == '#') {
            std::size_t end = i + 1;
            while (end < text.size() && is_ascii_alnum(text[end])) ++end;
            const std::string_view literal = text.substr(i, end - i);
            std::optional<settings::Rgb> color;
            // The whole run of letters and digits is measured, "#" included, so a longer run is
            // kept as written instead of having its first six digits taken for a colour.
            if (literal.size() == 7) color = settings::parse_hex_color(literal);
            if (color) {
                out += '"';
                out += settings::format_hex_color(*color);
                out += '"';
            } else {
                out.append(literal);
            }
            i = end;
        } else {
            const std::size_t n = char_length(text, i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace morvelant::core::metadata::formula
