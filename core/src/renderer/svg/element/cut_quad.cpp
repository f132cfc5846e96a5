#include "renderer/svg/element/cut_quad.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "renderer/pipelines/uniforms.h"

namespace morvelant::core::renderer::svg::element {

namespace {

struct Vec {
    double x = 0;
    double y = 0;
};

double side_of(std::uint32_t side) { return side == 0 ? 1.0 : static_cast<double>(side); }

// One side of the shared quad: points with `coordinate` on the kept side of `edge`.
template <typename Inside>
std::vector<Vec> clip(const std::vector<Vec>& polygon, bool vertical, double edge, Inside inside) {
    std::vector<Vec> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec& a = polygon[i];
        const Vec& b = polygon[(i + 1) % polygon.size()];
        const bool a_in = inside(a);
        const bool b_in = inside(b);
        if (a_in) out.push_back(a);
        if (a_in != b_in) {
            // The crossing lies on the edge exactly, so it meets the shared quad's side.
            if (vertical) {
                const double t = (edge - a.x) / (b.x - a.x);
                out.push_back({edge, a.y + t * (b.y - a.y)});
            } else {
                const double t = (edge - a.y) / (b.y - a.y);
                out.push_back({a.x + t * (b.x - a.x), edge});
            }
        }
    }
    return out;
}

}  // namespace

window::PixelRect drawn_rect(PixelSize drawn, PixelSize surface) {
    const pipelines::PixelOffset o = pipelines::centred_offset(drawn, surface);
    return {o.x, o.y, drawn.width, drawn.height};
}

CutPolygon turned_cut(const CutLayout& layout, float degrees, geometry::Point pivot_uv) {
    CutPolygon out;
    const core::svg::PixelBox& box = layout.box;
    if (box.right <= box.left || box.bottom <= box.top) return out;
    const window::PixelRect quad = drawn_rect(layout.drawn, layout.surface);
    const double left = static_cast<double>(quad.x);
    const double top = static_cast<double>(quad.y);
    const double right = static_cast<double>(quad.right());
    const double bottom = static_cast<double>(quad.bottom());
    // Texels per window pixel: 1 unless the picture was capped.
    const double kx = side_of(layout.picture.width) / side_of(layout.drawn.width);
    const double ky = side_of(layout.picture.height) / side_of(layout.drawn.height);
    const Vec pivot{pivot_uv.x * side_of(layout.picture.width), pivot_uv.y * side_of(layout.picture.height)};
    // The shader's own cos and sin, as 32-bit floats.
    const pipelines::Transform turn = pipelines::turn_transform(degrees, 0.0f, 0.0f, 1.0f);
    const double c = turn.matrix[0];
    const double s = turn.matrix[4];

    // Window pixel to the texel sampled there, and back; in texels the turn is
    // true whatever the picture's aspect.
    const auto sampled = [&](Vec p) {
        const Vec d{(p.x - left) * kx - pivot.x, (p.y - top) * ky - pivot.y};
        return Vec{pivot.x + c * d.x - s * d.y, pivot.y + s * d.x + c * d.y};
    };
    const auto shown_at = [&](Vec texel) {
        const Vec d{texel.x - pivot.x, texel.y - pivot.y};
        return Vec{left + (pivot.x + c * d.x + s * d.y) / kx, top + (pivot.y - s * d.x + c * d.y) / ky};
    };

    const double x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
    // The shared quad's order: its two triangles and every fan of it wind counter-clockwise.
    std::vector<Vec> polygon{shown_at({x0, y1}), shown_at({x1, y1}), shown_at({x1, y0}), shown_at({x0, y0})};
    polygon = clip(polygon, true, left, [&](Vec p) { return p.x >= left; });
    polygon = clip(polygon, true, right, [&](Vec p) { return p.x <= right; });
    polygon = clip(polygon, false, top, [&](Vec p) { return p.y >= top; });
    polygon = clip(polygon, false, bottom, [&](Vec p) { return p.y <= bottom; });
    if (polygon.size() < 3) return out;

    double min_x = polygon[0].x, max_x = polygon[0].x, min_y = polygon[0].y, max_y = polygon[0].y;
    for (const Vec& p : polygon) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const window::PixelRect bounds{static_cast<std::int64_t>(std::floor(min_x)),
                                   static_cast<std::int64_t>(std::floor(min_y)),
                                   static_cast<std::int64_t>(std::ceil(max_x) - std::floor(min_x)),
                                   static_cast<std::int64_t>(std::ceil(max_y) - std::floor(min_y))};
    if (bounds.empty()) return out;
    out.bounds = bounds;

    // Positions as the shared quad's are computed, so that its sides land on the same floats.
    const float w = static_cast<float>(side_of(layout.surface.width));
    const float h = static_cast<float>(side_of(layout.surface.height));
    const double qw = x1 - x0;
    const double qh = y1 - y0;
    const auto vertex = [&](Vec p) {
        const Vec t = sampled(p);
        const float px = static_cast<float>(p.x);
        const float py = static_cast<float>(p.y);
        return pipelines::VertexInput{{2.0f * px / w - 1.0f, 1.0f - 2.0f * py / h, 0.0f},
                                      {static_cast<float>((t.x - x0) / qw), static_cast<float>((t.y - y0) / qh)}};
    };
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        out.vertices[out.vertex_count++] = vertex(polygon[0]);
        out.vertices[out.vertex_count++] = vertex(polygon[i]);
        out.vertices[out.vertex_count++] = vertex(polygon[i + 1]);
    }
    return out;
}

CutPolygon placed_cut(const CutLayout& layout) { return turned_cut(layout, 0.0f, {0.5f, 0.5f}); }

}  // namespace morvelant::core::renderer::svg::element
