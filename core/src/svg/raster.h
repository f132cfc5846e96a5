#pragma once
// The adapter over the SVG library: parses drawings into render trees, measures
// their nodes, and rasterises whole drawings or single groups into pixmaps
// (svg/pixmap.h). Nothing else in the program sees librsvg, cairo or fontconfig.
//
// A face comes from anyone, and the library can abort, take gigabytes or work
// for minutes on a few hundred bytes of it. So the library reads a face's text
// in a drawing process of its own, under limits (svg/drawing_limits.h): every
// call here is a request to one, and the pixmaps come back in memory both
// processes map. A drawing process that dies, passes a limit or misses its
// deadline fails the call with a message that says which; this process goes on.
// svg/in_process.h draws in this process, for the program's own drawings.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "svg/pixmap.h"
#include "svg/threads.h"
#include "util/geometry.h"
#include "util/result.h"

namespace morvelant::core::svg {

using geometry::Point;
// A rectangle in the drawing's canvas units (the units of its width and height).
using geometry::Rect;

// A drawing parsed by the SVG library, held by a drawing process of its own for
// as long as the tree lives. Use one tree on one thread at a time: rasterising
// a group from it reads the text with the XML access once and keeps, per parent
// of a group, the text and the library handle in which the parent's groups draw
// alone.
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
    // The pixels of the pictures embedded in data URLs that the library decodes
    // for this drawing, each once, read from their headers.
    std::uint64_t picture_pixels() const;

    bool has_node(std::string_view id) const;
    // The node's box after all transforms, in canvas units. Without stroke
    // (marker positions), or with stroke (what the node draws over). None when
    // no node has the id or it covers no area.
    std::optional<Rect> logical_bounds(std::string_view id) const;
    std::optional<Rect> layer_bounds(std::string_view id) const;

    // Why the tree's drawing process is gone (it died, passed a limit or missed
    // its deadline), once it is: every later call fails with this, and the
    // answers above that cannot fail read as no node and no box.
    std::optional<std::string> failure() const;

private:
    friend struct RenderTreeAccess;
    std::unique_ptr<Impl> impl_;
};

// Starts the drawing service now, so that its start overlaps the caller's own
// work; the first call that needs it starts it otherwise.
void start_drawing_service();

// Parses with the system fonts attached when the text contains "<text" or
// "<tspan" anywhere. Error: the library's description.
Result<RenderTree> parse_svg(std::string_view text);
// Parses without attaching the system fonts (for measuring markers).
Result<RenderTree> parse_svg_without_fonts(std::string_view text);

// The whole drawing fitted into the box, its top left corner at the pixmap's.
// Blank when it has nothing that could draw (no shape outside definitions and
// no filter), or the library measures no ink in it and nothing in it draws past
// that measure (no filter, no marker, no picture). Error: the text, or a pixmap of the
// fitted size that cannot be made.
Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads = Threads::Shared);

// One entry per layer, absent where the layer is, each as rasterize_fit makes it;
// the layers are drawn at once. The first failure in layer order ends the list.
Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads = Threads::Shared);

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
// Groups with the same parent share what that takes, once per tree: nothing
// when no ancestor has an effect to drop, else one rewritten text.
Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads = Threads::Shared);

// The group as rasterize_element_in_place draws it, kept only over its ink
// (alpha above 0) and one transparent pixel round it, cut at whole pixels of
// the fitted picture. Where the library's measure of the group covers all it
// draws, only a box round that measure is drawn, at the same whole-pixel
// placement, so the pixels are the same; the whole picture is drawn when the
// ink reaches a side of that box inside the picture.
struct InkCut {
    Pixmap pixmap;                   // the cut; 0 by 0 when the group draws no ink
    PixelBox box;                    // where it lies in the picture
    std::uint32_t picture_width = 0;  // the fitted picture's size
    std::uint32_t picture_height = 0;
    bool whole_picture_drawn = false;  // the box did not hold the ink, or could not be trusted to
};
Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads = Threads::Shared);

// rasterize_element_in_place for every id, the groups drawn at once on the shared
// threads (the heaviest first, each in bands when big enough): the moving parts
// of one style. One result per id, in order.
std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height);

struct CroppedElement {
    Pixmap pixmap;  // the group over its whole box, at the scale
    Point origin;   // the box's left and top
    Rect ink;       // the pixels with alpha of 16 or more, back in canvas units
};

// The group alone, cropped to its box (stroke included) at `scale` pixels per
// unit; always drawn on the calling thread.
Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale);

}  // namespace morvelant::core::svg
