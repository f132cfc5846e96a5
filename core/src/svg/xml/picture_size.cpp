// The size the picture loader draws an SVG picture at, as the library sizes a
// drawing for it: the root's computed width and height, a percentage of either
// (or none given) taking the viewBox's proportions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "svg/css/css.h"
#include "svg/xml/picture.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

using css::TokenType;

// The loader's library handle has no resolution set: 90 pixels to the inch.
constexpr double DPI = 90;
// Both the least font size largest_font_px returns and the base for em, ex and percentages within
// a font-size value.
constexpr double DEFAULT_FONT_PX = 12;
// xx-large, the largest keyword: 12 points times 1.2 cubed.
constexpr double LARGEST_KEYWORD_FONT_PX = 12 * 1.728 / 72 * DPI;

// For width and height only the flag of a percentage matters, so 50% and 100% lead to the same
// picture size; for font-size the number counts too.
struct Length {
    double value = 0;  // pixels, or a percentage
    bool percent = false;
};

// A CSS length as the library reads it; "auto", anything it cannot read and a
// negative width are a percentage (the default of 100%). `font_px` sizes em.
Length css_length(std::string_view written, double font_px) {
    const std::vector<css::Token> tokens = css::tokenize(written);
    // These point into `tokens`, which must stay alive and unchanged while they are used.
    std::vector<const css::Token*> kept;
    for (const css::Token& token : tokens) {
        if (token.type != TokenType::Whitespace && token.type != TokenType::End) {
            kept.push_back(&token);
        }
    }
    const Length automatic{100, true};
    // Drops a trailing "!important", which arrives as two more tokens: "40px !important" is read
    // as 40px.
    if (kept.size() == 3 && kept[1]->type == TokenType::Delim && kept[1]->value == "!" &&
        kept[2]->type == TokenType::Ident && text::ascii_lower(kept[2]->value) == "important") {
        kept.resize(1);
    }
    // Only a single token can be a length, so "10 px" with its space falls back to 100%. Numbers
    // beyond a float's range do too.
    if (kept.size() != 1 || !std::isfinite(kept[0]->number) ||
        std::abs(kept[0]->number) > std::numeric_limits<float>::max()) {
        return automatic;
    }
    const css::Token& token = *kept[0];
    double px = 0;
    if (token.type == TokenType::Number) {
        px = token.number;
    } else if (token.type == TokenType::Percentage) {
        return token.number < 0 ? automatic : Length{token.number, true};
    } else if (token.type == TokenType::Dimension) {
        const std::string unit = text::ascii_lower(token.value);
        // em and ex depend on the font and are settled before the absolute units: at a font size
        // of 20, 2em is 40 pixels and 2ex is 20.
        const std::optional<double> per_unit = unit == "em"   ? std::optional<double>(font_px)
                                               : unit == "ex" ? std::optional<double>(font_px / 2)
                                                              : pixels_per_unit(unit, DPI);
        if (!per_unit) {
            return automatic;
        }
        px = token.number * *per_unit;
    } else {
        return automatic;
    }
    // Zero is kept as a real length; only negative values become the automatic 100%.
    return px < 0 ? automatic : Length{px, false};
}

// Every value the root may take for a property: its attribute, its style
// attribute's declarations and the sheets'.
std::vector<std::string_view> values_of(const Node& root, std::string_view name,
                                        const std::vector<SheetDeclaration>& style,
                                        const std::vector<SheetDeclaration>& sheets) {
    // The views borrow from the root, `style` and `sheets`, so those must outlive the result. No
    // cascade is applied: overridden and duplicate declarations all stay in the list. Names are
    // compared exactly, which relies on both lists holding them in lower case.
    std::vector<std::string_view> out;
    if (const Attribute* a = root.attribute(name)) {
        out.push_back(a->value);
    }
    for (const auto* declarations : {&style, &sheets}) {
        for (const SheetDeclaration& d : *declarations) {
            if (d.name == name) {
                out.push_back(d.value);
            }
        }
    }
    return out;
}

// The largest font size the root may have, for em and ex.
double largest_font_px(const std::vector<std::string_view>& values) {
    double largest = DEFAULT_FONT_PX;
    for (const std::string_view value : values) {
        const std::string word = text::ascii_lower(text::trim(value));
        // Matches large, x-large, xx-large and larger alike, and counts each as the biggest
        // keyword, so the estimate errs upwards.
        if (word.find("large") != std::string::npos) {
            largest = std::max(largest, LARGEST_KEYWORD_FONT_PX);
            continue;
        }
        const Length length = css_length(value, DEFAULT_FONT_PX);
        // 150% gives 18 and 2em gives 24. An unreadable value comes back as 100%, which is the
        // default 12 and changes nothing.
        largest = std::max(largest, length.percent ? DEFAULT_FONT_PX * length.value / 100 : length.value);
    }
    return largest;
}

struct ViewBox {
    double width = 0;
    double height = 0;
};

// Reads exactly four numbers separated by white space or commas; another kind of token, a
// different count or a negative side means no viewBox. A zero side is still returned, because the
// caller treats it differently from a missing viewBox.
std::optional<ViewBox> view_box_of(const Node& root) {
    const Attribute* a = root.attribute("viewBox");
    if (a == nullptr) {
        return std::nullopt;
    }
    std::vector<double> values;
    css::Tokenizer tokenizer(a->value);
    for (css::Token token = tokenizer.next(); token.type != TokenType::End; token = tokenizer.next()) {
        if (token.type == TokenType::Number) {
            values.push_back(token.number);
        } else if (token.type != TokenType::Whitespace && token.type != TokenType::Comma) {
            return std::nullopt;
        }
    }
    if (values.size() != 4 || values[2] < 0 || values[3] < 0) {
        return std::nullopt;
    }
    return ViewBox{values[2], values[3]};
}

// Gives 0 by 0 when either side rounds to zero or is too large; a width of 0.4 does so. The limit
// also keeps the casts defined and lets the product of both sides fit in 64 bits.
PictureSize rounded(double width, double height) {
    // The loader rounds each side; past what an int holds it draws nothing.
    constexpr double INT_MAX_SIDE = std::numeric_limits<std::int32_t>::max();
    const double w = std::round(width);
    const double h = std::round(height);
    if (!(w > 0 && h > 0) || w > INT_MAX_SIDE || h > INT_MAX_SIDE) {
        return {};
    }
    return PictureSize{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)};
}

}  // namespace

// At 90 pixels to the inch, 1pt is 1.25 pixels and 1pc is 15; px ignores the resolution.
// Font-relative units give nothing, so css_length handles them first.
std::optional<double> pixels_per_unit(std::string_view written, double dpi) {
    const std::string unit = text::ascii_lower(written);
    if (unit == "px") return 1;
    if (unit == "in") return dpi;
    if (unit == "cm") return dpi / 2.54;
    if (unit == "mm") return dpi / 25.4;
    if (unit == "pt") return dpi / 72;
    if (unit == "pc") return dpi / 6;
    return std::nullopt;
}

// Since it is not settled which declaration wins, each candidate width is paired with each
// candidate height and the largest area is kept. Widths 100 and 300 with a height of 50 give 300
// by 50.
std::optional<PictureSize> drawing_picture_size(const Node& root, const std::vector<SheetDeclaration>& sheets) {
    std::vector<SheetDeclaration> style;
    if (const Attribute* a = root.attribute("style")) {
        for (const css::Declaration& d : css::parse_declarations(a->value)) {
            style.push_back(SheetDeclaration{
                text::ascii_lower(d.name),
                std::string(a->value.substr(d.value_range.start, d.value_range.end - d.value_range.start))});
        }
    }
    // The font size has to be known before the lengths below, which may be given in em or ex.
    const double font_px = largest_font_px(values_of(root, "font-size", style, sheets));
    auto lengths = [&](std::string_view name) {
        std::vector<Length> out;
        for (const std::string_view value : values_of(root, name, style, sheets)) {
            out.push_back(css_length(value, font_px));
        }
        if (out.empty()) {
            out.push_back(Length{100, true});
        }
        return out;
    };
    const std::optional<ViewBox> view_box = view_box_of(root);
    PictureSize largest;
    auto keep = [&](PictureSize size) {
        // A 0 by 0 result never replaces anything, and of equal areas the first stays.
        if (size.width * size.height > largest.width * largest.height) {
            largest = size;
        }
    };
    for (const Length& w : lengths("width")) {
        for (const Length& h : lengths("height")) {
            if (!w.percent && !h.percent) {
                keep(rounded(w.value, h.value));
                continue;
            }
            // One pair that needs the viewBox when there is none makes the whole answer nothing,
            // even if an earlier pair gave a size.
            if (!view_box) {
                return std::nullopt;
            }
            // Guards the divisions below; such a pair adds no size.
            if (view_box->width == 0 || view_box->height == 0) {
                continue;
            }
            // With a viewBox of 200 by 100, two percentages give 200 by 100, a width of 50 alone
            // gives 50 by 25, and a height of 50 alone gives 100 by 50.
            if (w.percent && h.percent) {
                keep(rounded(view_box->width, view_box->height));
            } else if (h.percent) {
                keep(rounded(w.value, w.value * view_box->height / view_box->width));
            } else {
                keep(rounded(h.value * view_box->width / view_box->height, h.value));
            }
        }
    }
    // If no pair gave a drawable size this is 0 by 0, which differs from nothing: the size is
    // known and no pixels are drawn.
    return largest;
}

}  // namespace morvelant::core::svg
