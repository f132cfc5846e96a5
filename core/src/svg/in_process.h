#pragma once
// The SVG library at work in this process: what svg/drawing/raster.h does, without the
// drawing process. The drawing process serves the program's requests with these;
// the program calls them itself only for drawings of its own making (the
// loading emblem, the message screen), never for a face's text. Each does what
// its namesake in svg/drawing/raster.h says.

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

namespace morvelant::core::svg::in_process {

// A drawing parsed by the SVG library, with the text it came from. Use one tree
// on one thread at a time: rasterising a group from it reads the text with the
// XML access once and keeps, per parent of a group, the text and the library
// handle in which the parent's groups draw alone.
class RenderTree {
public:
    struct Impl;
    explicit RenderTree(std::unique_ptr<Impl> impl);
    RenderTree(RenderTree&&) noexcept;
    RenderTree& operator=(RenderTree&&) noexcept;
    ~RenderTree();

    float width() const;
    float height() const;
    std::uint64_t picture_pixels() const;
    bool has_node(std::string_view id) const;
    std::optional<Rect> logical_bounds(std::string_view id) const;
    std::optional<Rect> layer_bounds(std::string_view id) const;

private:
    friend struct RenderTreeAccess;
    std::unique_ptr<Impl> impl_;
};

Result<RenderTree> parse_svg(std::string_view text);
Result<RenderTree> parse_svg_without_fonts(std::string_view text);

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads = Threads::Shared);
Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads = Threads::Shared);
Result<DrawnSize> drawn_size(const std::vector<std::optional<std::string>>& layers, std::uint32_t box_width,
                             std::uint32_t box_height);

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads = Threads::Shared);
Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads = Threads::Shared);
std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height);
Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale);

}  // namespace morvelant::core::svg::in_process
