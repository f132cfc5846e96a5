// The root's size as the SVG library will read it, checked beforehand so a face
// without a usable size is refused with what is wrong with it, not with the
// library's "neither width and height nor a viewBox".
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "svg/xml/library_check.h"
#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

struct Length {
    double value = 0;
    bool percent = false;
};

std::optional<Length> read_length(std::string_view written) {
    std::string_view number = text::trim(written);
    bool percent = false;
    for (std::string_view unit : {"px", "pt", "pc", "mm", "cm", "in", "em", "ex", "%"}) {
        if (number.size() > unit.size() && text::ascii_lower(number.substr(number.size() - unit.size())) == unit) {
            number.remove_suffix(unit.size());
            percent = unit == "%";
            break;
        }
    }
    const std::optional<double> value = numbers::parse_f64(number);
    if (!value) {
        return std::nullopt;
    }
    return Length{*value, percent};
}

// What is wrong with a width or height the library will not take as a size;
// nothing when it is fine or when the library is better placed to say.
std::optional<std::string_view> size_fault(std::string_view written) {
    const std::optional<Length> length = read_length(written);
    if (!length) {
        return std::nullopt;
    }
    if (std::isnan(length->value)) {
        return "is not a number";
    }
    if (std::isinf(length->value)) {
        return "is infinite";
    }
    if (length->value < 0) {
        return "is negative";
    }
    // The library reads numbers as 32-bit floats: past their range is infinite to it.
    if (length->value > std::numeric_limits<float>::max()) {
        return "is out of range";
    }
    return std::nullopt;
}

bool is_usable_view_box(std::string_view written) {
    std::vector<double> values;
    std::string_view rest = written;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\n\r,");
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(rest.find_first_of(" \t\n\r,", start), rest.size());
        const auto value = numbers::parse_f64(rest.substr(start, end - start), {.sign = true, .words = false});
        if (!value || !(std::abs(*value) <= std::numeric_limits<float>::max())) {
            return false;
        }
        values.push_back(*value);
        rest.remove_prefix(end);
    }
    return values.size() == 4 && values[2] > 0 && values[3] > 0;
}

// Whether width and height give the size without the viewBox.
bool has_absolute_size(const Node& root) {
    for (std::string_view side : {"width", "height"}) {
        const Attribute* a = root.attribute(side);
        const std::optional<Length> length = a == nullptr ? std::nullopt : read_length(a->value);
        if (!length || length->percent) {
            return false;
        }
    }
    return true;
}

}  // namespace

Status check_root_size(const Node& root) {
    const Attribute* view_box = root.attribute("viewBox");
    if (view_box != nullptr && is_usable_view_box(view_box->value)) {
        return {};
    }
    for (std::string_view side : {"width", "height"}) {
        if (const Attribute* a = root.attribute(side)) {
            if (const auto fault = size_fault(a->value)) {
                return Err{fmt::format("the drawing has no size: its root's {} {} {}", side,
                                       text::debug_quoted(a->value), *fault)};
            }
        }
    }
    if (view_box != nullptr && !has_absolute_size(root)) {
        return Err{
            fmt::format("the drawing has no size: its root's viewBox {} is invalid (it takes four numbers, "
                        "the last two above 0)",
                        text::debug_quoted(view_box->value))};
    }
    return {};
}

}  // namespace morvelant::core::svg
