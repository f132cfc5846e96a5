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

std::string tag_of(const Node& node) {
    if (const auto id = node.id()) {
        return fmt::format("<{} id={}>", node.local_name.view(), text::debug_quoted(*id));
    }
    return fmt::format("<{}>", node.local_name.view());
}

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

// The inputs a filter primitive may take that are no other primitive's result.
bool is_standard_input(std::string_view in) {
    constexpr std::array<std::string_view, 6> KEYWORDS = {"sourcegraphic",   "sourcealpha", "backgroundimage",
                                                          "backgroundalpha", "fillpaint",   "strokepaint"};
    css::Tokenizer tokenizer(in);
    css::Token token = tokenizer.next();
    while (token.type == TokenType::Whitespace) token = tokenizer.next();
    if (token.type != TokenType::Ident) {
        return false;
    }
    const std::string name = text::ascii_lower(token.value);
    return std::find(KEYWORDS.begin(), KEYWORDS.end(), name) != KEYWORDS.end();
}

// feTile repeats its input's region; when that input is another primitive's
// result whose region came out empty (outside the filter region, off the
// surface, under a pixel), the library asserts and ends the program. Where a
// result lands depends on the size it is drawn at, so only the standard inputs
// are safe to tile.
Status check_tile(const Document& doc, std::size_t index) {
    const Node& node = doc.nodes[index];
    const Attribute* in = node.attribute("in");
    if (in != nullptr && !text::trim(in->value).empty()) {
        if (is_standard_input(in->value)) {
            return {};
        }
    } else if (node.parent) {
        // Without an input it takes the previous primitive's result, if any.
        bool first = true;
        for (const std::size_t sibling : doc.nodes[*node.parent].children) {
            if (sibling == index) {
                break;
            }
            const Node& other = doc.nodes[sibling];
            if (other.is_element() && other.local_name.view().starts_with("fe")) {
                first = false;
            }
        }
        if (first) {
            return {};
        }
    }
    return Err{
        fmt::format("{} tiles the result of another filter primitive: the SVG library ends the program when "
                    "that result covers no pixel, so only SourceGraphic, SourceAlpha, BackgroundImage, "
                    "BackgroundAlpha, FillPaint or StrokePaint may be tiled",
                    tag_of(node))};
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

Status check_library_aborts(const Document& doc) {
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        if (!node.is_element()) {
            continue;
        }
        if (node.local_name == "feConvolveMatrix") {
            TRY(check_convolve_matrix(node));
        } else if (node.local_name == "feTile") {
            TRY(check_tile(doc, i));
        }
    }
    return {};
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
