// Elements the SVG library aborts on or never finishes with, found before it
// reads them. Numbers and names are read with the CSS tokenizer, as the library
// reads these attributes.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

#include "svg/css/css.h"
#include "svg/xml/library_check.h"
#include "svg/xml/library_guards.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

using css::TokenType;

// The library keeps the first 400 numbers of a kernel matrix and, when there
// are 400, builds a matrix of the order's size from them: any other size stops
// the program.
constexpr std::size_t KERNEL_NUMBERS_KEPT = 400;

// How many numbers a list starts with, separated by white space or commas,
// counted up to `cap`.
std::size_t leading_numbers(std::string_view list, std::size_t cap) {
    css::Tokenizer tokenizer(list);
    std::size_t count = 0;
    while (count < cap) {
        const css::Token token = tokenizer.next();
        if (token.type == TokenType::Whitespace || token.type == TokenType::Comma) {
            continue;
        }
        if (token.type != TokenType::Number) {
            break;
        }
        ++count;
    }
    return count;
}

// The numbers of an attribute, as far as they read.
std::vector<double> numbers_of(std::string_view list) {
    std::vector<double> out;
    css::Tokenizer tokenizer(list);
    while (true) {
        const css::Token token = tokenizer.next();
        if (token.type == TokenType::Whitespace || token.type == TokenType::Comma) {
            continue;
        }
        if (token.type != TokenType::Number) {
            return out;
        }
        out.push_back(token.number);
    }
}

Status check_convolve_matrix(const Node& node) {
    const Attribute* kernel = node.attribute("kernelMatrix");
    if (kernel == nullptr || leading_numbers(kernel->value, KERNEL_NUMBERS_KEPT) < KERNEL_NUMBERS_KEPT) {
        return {};
    }
    double x = 3;
    double y = 3;
    if (const Attribute* order = node.attribute("order")) {
        const std::vector<double> sides = numbers_of(order->value);
        x = sides.empty() ? 0 : sides[0];
        y = sides.size() > 1 ? sides[1] : x;
    }
    if (x * y == static_cast<double>(KERNEL_NUMBERS_KEPT)) {
        return {};
    }
    return Err{
        fmt::format("{} has a kernelMatrix of {} numbers or more for an order of {} by {}: the SVG library "
                    "ends the program on a matrix whose size does not match its order",
                    tag_of(node), KERNEL_NUMBERS_KEPT, x, y)};
}

// The integer the library reads from numOctaves, when it reads one.
std::optional<double> octaves_of(std::string_view value) {
    css::Tokenizer tokenizer(value);
    css::Token token = tokenizer.next();
    while (token.type == TokenType::Whitespace) token = tokenizer.next();
    if (token.type != TokenType::Number) {
        return std::nullopt;
    }
    const std::string_view written = value.substr(token.range.start, token.range.end - token.range.start);
    if (written.find_first_of(".eE") != std::string_view::npos) {
        return std::nullopt;  // not an integer: the library refuses it
    }
    return token.number;
}

}  // namespace

std::string tag_of(const Node& node) {
    if (const auto id = node.id()) {
        return fmt::format("<{} id={}>", node.local_name.view(), text::debug_quoted(*id));
    }
    return fmt::format("<{}>", node.local_name.view());
}

Status check_library_aborts(const Document& doc, Canvas canvas) {
    for (const Node& node : doc.nodes) {
        if (node.is_element() && node.local_name == "feConvolveMatrix") {
            TRY(check_convolve_matrix(node));
        }
    }
    return check_tiles(doc, canvas);
}

Result<std::vector<std::pair<ByteRange, std::string>>> octave_clamps(const Document& doc) {
    std::vector<std::pair<ByteRange, std::string>> out;
    for (const Node& node : doc.nodes) {
        if (!node.is_element() || node.local_name != "feTurbulence") {
            continue;
        }
        const Attribute* octaves = node.attribute("numOctaves");
        if (octaves == nullptr) {
            continue;
        }
        const std::optional<double> count = octaves_of(octaves->value);
        if (!count || *count <= static_cast<double>(MAX_OCTAVES)) {
            continue;
        }
        if (!octaves->has_range) {
            return Err{
                fmt::format("{} asks for {} octaves of noise, more than the {} that 8-bit colour can show, "
                            "in a value that cannot be rewritten",
                            tag_of(node), *count, MAX_OCTAVES)};
        }
        out.emplace_back(octaves->value_range, std::to_string(MAX_OCTAVES));
    }
    return out;
}

}  // namespace morvelant::core::svg
