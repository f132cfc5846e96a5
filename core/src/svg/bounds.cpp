/*
 * Turns a rect element into four 32-bit floats, and puts such floats back into a root start tag as
 * text. Both directions parse the text afresh with parse_svg_document; the crop then edits the
 * source by byte offsets instead of writing the tree out again. Numbers are read strictly and
 * printed in the shortest form that reads back the same, so a rectangle passes through unchanged.
 * Nothing is kept between calls, and failures come back as an Err.
 */
#include "svg/bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/text.h"

namespace morvelant::core::svg {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The only white space XML allows inside a tag.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Optional sign, digits with an optional fraction (at least one digit in all),
// optional exponent; nothing else, so no "inf", "nan", hexadecimal or units.
bool is_plain_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++digits;
        }
    }
    // ".5" and "5." pass; "." and a lone sign do not.
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        // "1e" and "1e+" are refused, as an exponent needs a digit.
        if (i == s.size() || !is_digit(s[i])) {
            return false;
        }
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
    }
    // Anything left over, such as the "px" of "12px", refuses the whole text.
    return i == s.size();
}

// The power of ten of the first non-zero digit of a plain decimal (0 for zero).
long long decimal_magnitude(std::string_view s) {
    const std::size_t exponent_at = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view e = s.substr(exponent_at + 1);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) {
            e.remove_prefix(1);
        }
        for (char c : e) {
            // Capped at each digit, so that a very long exponent cannot overflow. The caller looks
            // only at the sign of the result.
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    // A mantissa without a point counts as having one after its last digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return 0;
    }
    // In "250" the point counts as 3 and the first digit is at 0, which gives 2. In "0.004" the
    // point is at 1 and the 4 at index 4, which gives -3.
    const long long place = first < point ? static_cast<long long>(point - first - 1)
                                          : -static_cast<long long>(first - point);
    return exponent + place;
}

// Nothing for a text that is no plain decimal or whose value lies beyond the
// 32-bit range (it would read as an infinity).
std::optional<float> parse_plain_f32(std::string_view s) {
    if (!is_plain_decimal(s)) {
        return std::nullopt;
    }
    // The check above has refused an empty text, so there is a first character.
    if (s.front() == '+') {
        s.remove_prefix(1);  // from_chars takes no plus sign
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    // from_chars has one code for too large and too small and leaves value untouched, so the text
    // must tell them apart: "1e-60" has magnitude -60 and reads as zero, "1e60" has magnitude 60
    // and gives nothing.
    if (ec == std::errc::result_out_of_range) {
        // Too small for a 32-bit float reads as zero; too large has no value.
        if (decimal_magnitude(s) < 0) {
            return s.front() == '-' ? -0.0f : 0.0f;
        }
        return std::nullopt;
    }
    if (ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Shortest decimal that reads back as the same 32-bit float, never with an
// exponent: the shortest significant digits, then the point put in place.
std::string format_f32(float v) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    if (ec != std::errc()) {
        return fmt::format("{}", v);
    }
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));  // "-1.25e+02"
    // Finite values always have an "e" here. Infinities and NaN do not, so they must be kept out
    // before the call, as crop_to_bounds does.
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) {
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    std::string_view exponent_text = sci.substr(e + 1);
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The value is 0.digits times ten to the power point.
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    // 0.05 comes as "5e-02": digits "5", point -1, so one zero goes between "0." and the digit.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 10 comes as "1e+01": one digit, point 2, so one zero is added. Zero itself comes as
        // "0e+00" and gives "0".
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 12.5 comes as "1.25e+01": digits "125", point 2, split after the second digit.
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

// `optional` forgives only absence: an x of "5px" is an error like a missing width.
Result<float> read_bounds_number(const Node& element, std::string_view id, std::string_view attribute,
                                 bool optional) {
    const Attribute* a = element.attribute(attribute);
    if (a == nullptr && optional) {
        return 0.0f;
    }
    if (a != nullptr) {
        if (const std::optional<float> value = parse_plain_f32(text::trim(a->value))) {
            return *value;
        }
    }
    return Err{fmt::format("bounds {} needs {} as a plain number", text::debug_quoted(id), attribute)};
}

// The checks run in a fixed order (id, element name, transforms, numbers, size), and the first to
// fail decides the message.
Result<BoundsRect> find_bounds_rect(std::string_view text, std::string_view id) {
    auto parsed = parse_svg_document(text);
    if (!parsed.ok()) {
        return Err{std::move(parsed).error()};
    }
    const Document& doc = *parsed;
    const std::string quoted = text::debug_quoted(id);
    std::optional<std::size_t> found;
    // Stops at the first match, so a later element with the same id does not count, even if the
    // first is no rect.
    for (std::size_t i = 0; i < doc.nodes.size() && !found; ++i) {
        if (doc.nodes[i].is_element() && doc.nodes[i].id() == id) {
            found = i;
        }
    }
    if (!found) {
        return Err{fmt::format("bounds {}: there is no element with this id", quoted)};
    }
    const Node& rect = doc.nodes[*found];
    if (rect.local_name != "rect") {
        return Err{fmt::format("bounds {} must be a <rect>", quoted)};
    }
    // Climbs from the rect itself to the root, since a transform on any ancestor would also move
    // the rect away from the numbers read below. The attribute's presence is enough, whatever its
    // value.
    for (std::optional<std::size_t> at = found; at; at = doc.nodes[*at].parent) {
        if (doc.nodes[*at].attribute("transform") != nullptr) {
            return Err{fmt::format("bounds {} must not be transformed", quoted)};
        }
    }
    BoundsRect bounds;
    struct Field {
        std::string_view name;
        bool optional;
        float* out;
    };
    const Field fields[] = {{"x", true, &bounds.x},
                            {"y", true, &bounds.y},
                            {"width", false, &bounds.width},
                            {"height", false, &bounds.height}};
    for (const Field& field : fields) {
        auto value = read_bounds_number(rect, id, field.name, field.optional);
        if (!value.ok()) {
            return Err{std::move(value).error()};
        }
        *field.out = *value;
    }
    // Written so that a NaN fails too.
    if (!(bounds.width > 0) || !(bounds.height > 0)) {
        return Err{fmt::format("bounds {} must have a width and a height", quoted)};
    }
    return bounds;
}

// The new attributes go right behind the tag's name and the old ones are cut from what follows.
// For bounds 0 0 10 20, a root tag with width="5" id="a" comes out with viewBox="0 0 10 20"
// width="10" height="20" id="a".
Result<std::string> crop_to_bounds(std::string_view text, const BoundsRect& bounds) {
    // A rectangle from elsewhere than find_bounds_rect could hold values no
    // viewBox can take.
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height)) {
        return Err{fmt::format("Cannot crop to bounds {} {} {} {}: not a finite rectangle", bounds.x, bounds.y,
                               bounds.width, bounds.height)};
    }
    auto parsed = parse_svg_document(text);
    if (!parsed.ok()) {
        return Err{std::move(parsed).error()};
    }
    const Node& root = parsed->root_element();
    if (!root.has_range) {
        return Err{std::string("Cannot crop to bounds: the root element has no position in the text")};
    }
    std::vector<ByteRange> cuts;
    for (const Attribute& a : root.attributes) {
        if (!a.has_range || (a.local_name != "viewBox" && a.local_name != "width" && a.local_name != "height")) {
            continue;
        }
        // The cut takes the white space before the attribute along. The next attribute keeps its
        // own, which XML requires between attributes.
        std::size_t start = a.name_start;
        while (start > root.range.start && is_xml_space(text[start - 1])) {
            --start;
        }
        cuts.push_back(ByteRange{start, a.end});
    }
    std::sort(cuts.begin(), cuts.end(), [](const ByteRange& l, const ByteRange& r) { return l.start < r.start; });

    // Steps past the "<" and over the name, prefix included, up to white space, "/" or ">", so
    // that a root without attributes works too.
    std::size_t insert_at = root.range.start + 1;
    while (insert_at < text.size() && !is_xml_space(text[insert_at]) &&
           text[insert_at] != '/' && text[insert_at] != '>') {
        ++insert_at;
    }
    // Width and height repeat the viewBox's size, so the drawing's units keep a scale of one.
    const std::string insertion =
        fmt::format(" viewBox=\"{} {} {} {}\" width=\"{}\" height=\"{}\"", format_f32(bounds.x),
                    format_f32(bounds.y), format_f32(bounds.width), format_f32(bounds.height),
                    format_f32(bounds.width), format_f32(bounds.height));
    std::string out;
    out.reserve(text.size() + insertion.size());
    out.append(text.substr(0, insert_at));
    out.append(insertion);
    // Only the text behind insert_at is searched for cuts, so their offsets are shifted to match.
    // White space parts the name from the first attribute, so no cut starts before insert_at and
    // the subtraction cannot wrap: with the tag at offset 0 and "svg" as its name, insert_at is 4
    // and a first cut at 4 becomes 0.
    out.append(remove_ranges(text.substr(insert_at), [&] {
        std::vector<ByteRange> shifted;
        for (const ByteRange& cut : cuts) {
            shifted.push_back(ByteRange{cut.start - insert_at, cut.end - insert_at});
        }
        return shifted;
    }()));
    return out;
}

}  // namespace morvelant::core::svg
