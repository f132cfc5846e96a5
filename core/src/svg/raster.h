#pragma once
// The adapter over the SVG library: parses drawings into render trees, measures
// their nodes, and rasterises whole drawings or single groups into premultiplied
// RGBA pixmaps. Nothing else in the program sees librsvg, cairo or fontconfig.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "svg/pixmap.h"
#include "util/geometry.h"
#include "util/result.h"

namespace morvelant::core::svg {

using geometry::Point;
// A rectangle in the drawing's canvas units (the units of its width and height).
using geometry::Rect;

// A drawing parsed by the SVG library, with the text it came from. Use one tree
// on one thread at a time: rasterising a group from it opens a library handle of
// its own, and the first one reads the text with the XML access and keeps it.
class RenderTree {
public:
    struct Impl;
    explicit RenderTree(std::unique_ptr<Impl> impl);
    RenderTree(RenderTree&&) noexcept;
    RenderTree& operator=(RenderTree&&) noexcept;
    ~RenderTree();

    // The canvas size: the root's width and height (its viewBox size when it
    // states none), in canvas units.
    float width() const;
    float height() const;

    bool has_node(std::string_view id) const;
    // The node's box after all transforms, in canvas units. Without stroke
    // (marker positions), or with stroke (what the node draws over). None when
    // no node has the id or it covers no area.
    std::optional<Rect> logical_bounds(std::string_view id) const;
    std::optional<Rect> layer_bounds(std::string_view id) const;

private:
    friend struct RenderTreeAccess;
    std::unique_ptr<Impl> impl_;
};

// Parses with the system fonts attached when the text contains "<text" or
// "<tspan" anywhere. Error: the library's description.
Result<RenderTree> parse_svg(std::string_view text);
// Parses without attaching the system fonts (for measuring markers).
Result<RenderTree> parse_svg_without_fonts(std::string_view text);

// The whole drawing fitted into the box, its top left corner at the pixmap's.
Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height);

// One entry per layer, absent where the layer is; the first failure ends the list.
Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height);

struct DrawnSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DrawnSize&, const DrawnSize&) = default;
};

// The pixel size of layer 0 fitted into the box, the size the layer pixmaps
// get. Error: layer 0 is missing or the SVG library rejects it.
Result<DrawnSize> drawn_size(const std::vector<std::optional<std::string>>& layers, std::uint32_t box_width,
                             std::uint32_t box_height);

// A pixmap of the fitted drawing's size with only the group drawn, where it lies
// in the fitted drawing: its ancestors' transforms apply, nothing else of theirs.
Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height);

struct CroppedElement {
    Pixmap pixmap;  // the group over its whole box, at the scale
    Point origin;   // the box's left and top
    Rect ink;       // the pixels with alpha of 16 or more, back in canvas units
};

// The group alone, cropped to its box (stroke included) at `scale` pixels per unit.
Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale);

}  // namespace morvelant::core::svg
