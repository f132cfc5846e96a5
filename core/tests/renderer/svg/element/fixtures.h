/*
 * Builds what the element tests feed to a renderer: a formula text is compiled into a clock
 * element, `make` turns that element into a renderer, and a Scene supplies the context to prepare
 * it with. A Scene parses its drawing once and fits it to the area, and its contexts all come from
 * that one text, tree and glyph set cache. A formula or element that is refused fails the running
 * test and leaves a null behind, while a drawing that does not parse ends the whole test program.
 */
#pragma once
// Small drawings, moving parts and preparation contexts for the element
// renderers' tests.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "renderer/svg/element/element.h"
#include "svg/pixmap.h"

namespace morvelant::core::renderer::svg::element::testing {

inline metadata::formula::ValueExpression expr(std::string_view text) {
    auto formula = metadata::formula::compile_formula(text, {});
    // EXPECT does not leave the function, so a text that fails to compile is still returned, with
    // a null formula beside it.
    EXPECT_TRUE(formula.ok()) << text << ": " << formula.error();
    return {std::string(text), formula.ok() ? *formula : nullptr};
}

inline ClockElement rotate(std::string id, std::string_view angle, std::optional<geometry::Point> center = {}) {
    return {std::move(id), metadata::Rotate{expr(angle), center, std::nullopt}};
}

inline ClockElement sprite(std::string id, std::string_view value, std::string frames) {
    return {std::move(id), metadata::Sprite{expr(value), std::move(frames), std::nullopt}};
}

inline ClockElement glyphs(std::string id, std::string_view value, std::string prefix,
                           std::optional<geometry::Point> position, std::optional<std::uint64_t> fade_ms = {}) {
    metadata::GlyphPlacement placement{prefix, "marker", position, std::nullopt};
    // This asks whether a fade was given, not how long it is: a fade of 0 ms is set too.
    if (fade_ms) placement.fade = metadata::Duration::from_millis(*fade_ms);
    return {std::move(id), metadata::Sprite{expr(value), std::move(prefix), std::move(placement)}};
}

// An SVG drawing of width by height units with the given content.
inline std::string drawing(std::uint32_t width, std::uint32_t height, std::string_view body) {
    return fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}">{2}</svg>)", width,
        height, body);
}

// A drawing parsed for one preparation pass, with its sizes.
class Scene {
public:
    // The area is the whole surface unless given.
    Scene(std::string text, PixelSize surface, std::optional<PixelSize> area = {})
        : text_(std::move(text)), tree_(parse(text_)), surface_(surface), area_(area.value_or(surface)) {
        // The drawing is fitted to the area, which may be smaller than the surface.
        const auto fitted = core::svg::fit_size(tree_.width(), tree_.height(), area_.width, area_.height);
        drawn_ = {fitted.width, fitted.height};
    }

    PrepareContext context(std::uint32_t max_texture_side = 8192) {
        return {text_, tree_, glyph_sets_, surface_, area_, drawn_, max_texture_side};
    }
    std::string_view text() const { return text_; }
    PixelSize surface() const { return surface_; }
    PixelSize area() const { return area_; }
    PixelSize drawn() const { return drawn_; }
    GlyphSetCache& glyph_sets() { return glyph_sets_; }

private:
    static core::svg::RenderTree parse(std::string_view text) {
        auto tree = core::svg::parse_svg(text);
        if (!tree.ok()) {
            ADD_FAILURE() << tree.error();
            // The constructor needs a tree to go on and an ADD_FAILURE alone would not stop it.
            std::abort();
        }
        return std::move(tree).value();
    }

    // Must stay declared before tree_: members are initialised in this order, and parse reads
    // text_.
    std::string text_;
    core::svg::RenderTree tree_;
    GlyphSetCache glyph_sets_;
    PixelSize surface_;
    PixelSize area_;
    PixelSize drawn_;
};

inline std::unique_ptr<ElementRenderer> make(ClockElement element, Now now = {}) {
    auto renderer = create_element_renderer(std::move(element), std::move(now));
    EXPECT_TRUE(renderer.ok()) << renderer.error();
    // The caller has to check for null, since the failed EXPECT above lets the test run on.
    return renderer.ok() ? std::move(renderer).value() : nullptr;
}

}  // namespace morvelant::core::renderer::svg::element::testing
