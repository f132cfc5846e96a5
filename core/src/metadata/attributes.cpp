/*
 * Turns attribute texts and formula results into typed values for the metadata code. The node
 * readers go through attribute(), which tells an absent attribute from an empty one, and then
 * parse the text. Optional attributes give an empty optional inside a successful Result when
 * absent; malformed text gives an error worded for the user. The as_ readers report no error: a
 * value of the wrong kind is simply nothing.
 */
#include "metadata/attributes.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::metadata {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sets `length` on both paths so that the caller can step forward. A byte that does not decode
// counts as one non-space byte, which keeps the scan moving.
bool is_white_space_at(std::string_view s, std::size_t pos, std::size_t& length) {
    if (auto d = text::decode_utf8(s, pos)) {
        length = d->length;
        return text::is_white_space(d->ch);
    }
    length = 1;
    return false;
}

// One or more of a-z, 0-9 and "_".
bool parse_option_word(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Text counts only as exactly "true" or "false" after trimming; "True" and numbers give nothing.
std::optional<bool> as_boolean(const FormulaValue& v) {
    if (const bool* b = v.as_boolean()) {
        return *b;
    }
    if (const std::string* t = v.as_text()) {
        const std::string_view trimmed = text::trim(*t);
        if (trimmed == "true") {
            return true;
        }
        if (trimmed == "false") {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<Rgb> as_color(const FormulaValue& v) {
    if (const Rgb* c = v.as_color()) {
        return *c;
    }
    if (const std::string* t = v.as_text()) {
        return settings::parse_hex_color(*t);
    }
    return std::nullopt;
}

std::optional<double> as_number(const FormulaValue& v) {
    if (const double* n = v.as_number()) {
        return *n;
    }
    if (const std::string* t = v.as_text()) {
        return formula::read_number_text(*t);
    }
    return std::nullopt;
}

std::optional<float> parse_float32(std::string_view input) { return numbers::parse_f32(text::trim(input)); }

// The view points into the node's own value, so it must not outlive the node or a change to that
// attribute.
std::optional<std::string_view> attribute(const svg::Node& node, std::string_view name) {
    if (const svg::Attribute* a = node.attribute(name)) {
        return std::string_view(a->value);
    }
    return std::nullopt;
}

Result<std::vector<std::string>> parse_id_list(const svg::Node& node) {
    std::vector<std::string> ids;
    if (const auto value = attribute(node, "id")) {
        const std::string_view s = *value;
        std::size_t start = 0;
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t length = 1;
            if (is_white_space_at(s, pos, length)) {
                // Empty pieces are skipped. In "a  b" the first space stores "a" and sets `start`
                // to 2; the second finds `pos` equal to `start` and stores nothing; "b" is added
                // after the loop.
                if (pos > start) {
                    ids.emplace_back(s.substr(start, pos - start));
                }
                start = pos + length;
            }
            pos += length;
        }
        if (s.size() > start) {
            ids.emplace_back(s.substr(start));
        }
    }
    // Reached for a missing id as well as for an empty or blank one, so a successful result holds
    // at least one name. Repeated names are kept.
    if (ids.empty()) {
        return Err{"it needs id"};
    }
    return ids;
}

Result<std::optional<Duration>> parse_fade(const svg::Node& node) {
    const auto value = attribute(node, "fade");
    if (!value) {
        return std::optional<Duration>();
    }
    const auto ms = numbers::parse_u64(text::trim(*value));
    if (!ms) {
        return Err{fmt::format("fade must be a whole number of milliseconds, got '{}'", *value)};
    }
    // "0" gives a duration of zero, which callers can tell from an absent fade.
    return std::optional<Duration>(Duration::from_millis(*ms));
}

Result<std::optional<Point>> parse_center(const svg::Node& node) {
    const auto x_text = attribute(node, "center-x");
    const auto y_text = attribute(node, "center-y");
    std::optional<float> x;
    std::optional<float> y;
    if (x_text) {
        x = parse_float32(*x_text);
        if (!x) {
            return Err{fmt::format("center-x must be a number, got '{}'", *x_text)};
        }
    }
    if (y_text) {
        y = parse_float32(*y_text);
        if (!y) {
            return Err{fmt::format("center-y must be a number, got '{}'", *y_text)};
        }
    }
    // A malformed number has already returned its own error, so an empty value here means the
    // attribute is absent.
    if (x.has_value() != y.has_value()) {
        return Err{"center-x and center-y must be given together"};
    }
    if (!x) {
        return std::optional<Point>();
    }
    return std::optional<Point>(Point{*x, *y});
}

Result<std::string> parse_glyphs(const svg::Node& node) {
    if (const auto value = attribute(node, "glyphs")) {
        // An empty attribute is accepted as an empty prefix; only a missing one is an error.
        return std::string(*value);
    }
    return Err{"glyphs, the prefix of the frames, is missing"};
}

Result<settings::OptionValue> parse_option_value_text(std::string_view name, std::string_view value) {
    const std::string_view trimmed = text::trim(value);
    if (trimmed == "false") {
        return settings::OptionValue::boolean(false);
    }
    if (trimmed == "true") {
        return settings::OptionValue::boolean(true);
    }
    // Text that starts with "#" but is no colour falls through, and the word test below refuses it
    // because of the "#".
    if (trimmed.starts_with("#")) {
        if (const auto c = settings::parse_hex_color(trimmed)) {
            return settings::OptionValue::color(*c);
        }
    }
    // Tried before the word, since digits are also word characters: "12" would otherwise become a
    // choice. The same order keeps "true" and "false" from being read as words.
    if (const auto n = settings::parse_int(trimmed)) {
        return settings::OptionValue::number(*n);
    }
    if (parse_option_word(trimmed)) {
        return settings::OptionValue::choice(std::string(trimmed));
    }
    return Err{fmt::format("<option name=\"{}\">: value {} must be true, false, #rrggbb, a whole number or a word",
                           name, text::debug_quoted(value))};
}

std::string start_tag_text(const svg::Node& node) {
    if (const auto id = attribute(node, "id")) {
        return fmt::format("<{} id=\"{}\">", node.local_name, *id);
    }
    return fmt::format("<{}>", node.local_name);
}

}  // namespace morvelant::core::metadata
