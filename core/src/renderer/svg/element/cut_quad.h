#pragma once
// Where a part's picture, cut to its ink, is drawn: at the window pixels where
// the shared quad showed those texels, turned as the Dynamic Pipeline turned
// them, and cut to the shared quad as that quad cut them. Pure arithmetic.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "renderer/pipelines/vertices.h"
#include "svg/pixmap.h"
#include "util/geometry.h"
#include "window/pixel_rect.h"

namespace morvelant::core::renderer::svg::element {

using window::PixelSize;

struct CutLayout {
    PixelSize surface;        // the window the quads are in; a side of 0 counts as 1
    PixelSize drawn;          // the shared quad, centred in it on whole pixels
    PixelSize picture;        // what the cut was taken from: the drawn size, or smaller when capped
    core::svg::PixelBox box;  // the cut's texels within the picture
};

// The cut's quad, cut to the shared quad, as triangles for the Static Pipeline:
// at most an octagon, fanned.
struct CutPolygon {
    static constexpr std::size_t MOST_VERTICES = 18;
    std::array<pipelines::VertexInput, MOST_VERTICES> vertices{};
    std::uint32_t vertex_count = 0;
    // The window pixels it may cover, rounded out; none when it covers nothing.
    std::optional<window::PixelRect> bounds;

    std::span<const std::byte> bytes() const {
        return std::as_bytes(std::span(vertices.data(), vertex_count));
    }
};

// The cut turned by `degrees` (clockwise on screen) about `pivot_uv`, in texture
// coordinates of the whole picture: each window pixel samples the picture where
// the Dynamic Pipeline would sample it on the shared quad.
CutPolygon turned_cut(const CutLayout& layout, float degrees, geometry::Point pivot_uv);
// The cut where it lies: turned_cut by 0.
CutPolygon placed_cut(const CutLayout& layout);

// The shared quad's pixels: the drawn size centred in the surface.
window::PixelRect drawn_rect(PixelSize drawn, PixelSize surface);

}  // namespace morvelant::core::renderer::svg::element
