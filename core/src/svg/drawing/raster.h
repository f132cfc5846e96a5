#pragma once
// The drawing calls a face's text goes through: parse it into a render tree,
// measure its nodes, rasterise whole drawings or single groups into pixmaps
// (svg/pixmap.h).
//
// A face comes from anyone, and the SVG library can abort, take gigabytes or
// work for minutes on a few hundred bytes of it, or be taken over by it. So the
// library reads a face's text in drawing processes of their own, confined and
// under limits (svg/drawing/limits.h): every call here is a request to one, and
// the pixmaps come back in sealed memory files that both processes map. A
// drawing process that dies, passes a limit, misses its deadline or breaks the
// protocol fails the call with a message that says which; this process goes on
// and believes nothing else it sent. svg/in_process.h draws in this process,
// for the program's own drawings.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "svg/drawn.h"
#include "svg/pixmap.h"
#include "svg/threads.h"
#include "util/result.h"

namespace morvelant::core::svg {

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

// Keeps descriptors 0 to 2 taken, on /dev/null where they are closed: a program
// started without them (as a session manager may start one) would otherwise
// hand the next files it opens to its drawing service as standard input or
// output. First thing in main, before any file is opened.
void keep_standard_descriptors();

// Bytes of a face's pictures that this process holds while the hold lives (a
// style on screen, a style in the making): the drawing processes share what is
// left of FACE_MEMORY_BYTES (svg/drawing/limits.h). Holds nothing once moved from.
class PictureHold {
public:
    PictureHold() = default;
    explicit PictureHold(std::uint64_t bytes);
    PictureHold(PictureHold&& other) noexcept;
    PictureHold& operator=(PictureHold&& other) noexcept;
    ~PictureHold();
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
};

// Whether a call failed for a reason that is not the face's: the drawing
// service ended, or a drawing process was ended from outside. Such a drawing
// may well succeed when asked for again; a face's own failure (a limit, the
// library's end) would not.
bool failed_outside_the_face(std::string_view message);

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
Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads = Threads::Shared);

// rasterize_element_in_place for every id, the groups drawn at once on the shared
// threads (the heaviest first, each in bands when big enough): the moving parts
// of one style. One result per id, in order.
std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height);

// The group alone, cropped to its box (stroke included) at `scale` pixels per
// unit; always drawn on the calling thread.
Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale);

}  // namespace morvelant::core::svg
