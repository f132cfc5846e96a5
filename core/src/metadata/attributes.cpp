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

// Checks the float syntax of a whole text (no white space) and gives the decimal
// exponent of its leading digit, clamped, for texts that the library reader
// refuses as out of range. Words (inf, nan) give nothing here.
struct FloatShape {
    bool negative = false;
    bool word = false;
    bool nan = false;
    long magnitude = 0;  // rough decimal exponent of the value, for out-of-range texts
};

std::optional<FloatShape> float_shape(std::string_view s) {
    FloatShape shape;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        shape.negative = s[i] == '-';
        ++i;
    }
    const std::string rest = text::ascii_lower(s.substr(i));
    if (rest == "inf" || rest == "infinity" || rest == "nan") {
        shape.word = true;
        shape.nan = rest == "nan";
        return shape;
    }
    long int_digits = 0;        // significant digits before the point
    long leading_zeros = 0;     // zeros after the point before the first significant digit
    bool seen_significant = false;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0' || seen_significant) {
            seen_significant = true;
            ++int_digits;
        }
        ++digits;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (!seen_significant) {
                if (s[i] == '0') {
                    ++leading_zeros;
                } else {
                    seen_significant = true;
                }
            }
            ++digits;
            ++i;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (exponent < 1'000'000'000L) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            ++exp_digits;
            ++i;
        }
        if (exp_digits == 0) {
            return std::nullopt;
        }
        if (exp_negative) {
            exponent = -exponent;
        }
    }
    if (i != s.size()) {
        return std::nullopt;
    }
    shape.magnitude = exponent + (int_digits > 0 ? int_digits - 1 : -(leading_zeros + 1));
    return shape;
}

bool is_white_space_at(std::string_view s, std::size_t pos, std::size_t& length) {
    if (auto d = text::decode_utf8(s, pos)) {
        length = d->length;
        return text::is_white_space(d->ch);
    }
    length = 1;
    return false;
}

}  // namespace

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

std::optional<float> parse_float32(std::string_view input) {
    const std::string_view s = text::trim(input);
    const auto shape = float_shape(s);
    if (!shape) {
        return std::nullopt;
    }
    const float sign = shape->negative ? -1.0f : 1.0f;
    if (shape->word) {
        if (shape->nan) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        return sign * std::numeric_limits<float>::infinity();
    }
    // from_chars takes no "+".
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    float value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
        return value;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives an infinity, too small a zero, as correct rounding would.
        return shape->magnitude > 0 ? sign * std::numeric_limits<float>::infinity() : sign * 0.0f;
    }
    return std::nullopt;
}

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
        return std::string(*value);
    }
    return Err{"glyphs, the prefix of the frames, is missing"};
}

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

Result<settings::OptionValue> parse_option_value_text(std::string_view name, std::string_view value) {
    const std::string_view trimmed = text::trim(value);
    if (trimmed == "false") {
        return settings::OptionValue::boolean(false);
    }
    if (trimmed == "true") {
        return settings::OptionValue::boolean(true);
    }
    if (text::starts_with(trimmed, "#")) {
        if (const auto c = settings::parse_hex_color(trimmed)) {
            return settings::OptionValue::color(*c);
        }
    }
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
