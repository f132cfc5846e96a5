// The badge: the program's wordmark under the face, its height tied to the
// window's smaller side, centred in the margin the face leaves below itself.

#include <fmt/format.h>

#include <cmath>

#include "renderer/svg/element/internal.h"
#include "svg/image.h"

namespace morvelant::core::renderer::svg::element {

namespace {

using core::svg::Pixmap;

// Decoded pixels, quad and covered pixels wait in prepared_ between prepare and upload; draw and
// footprint read only what upload stored, so a new prepare does not disturb the badge on screen.
class BadgeRenderer final : public ElementRenderer {
public:
    // Only a view is kept, and each prepare decodes it again, so the PNG bytes must outlive the
    // renderer.
    explicit BadgeRenderer(std::string_view png) : png_(png) {}

    // The errors return before prepared_ is assigned, so a failed prepare leaves an earlier result
    // that is still waiting, and the uploaded objects, as they were.
    Status prepare(const PrepareContext& context) override {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(png_.data()), png_.size());
        auto wordmark = core::svg::decode_png(bytes);
        if (!wordmark) {
            return Err{fmt::format("Badge does not load: {}", wordmark.error())};
        }
        const BadgeGeometry geometry =
            badge_geometry(context.surface_size, context.area_size.height, wordmark->width(), wordmark->height());
        const PixelSize size{geometry.width, geometry.height};
        // Only the texture shrinks to the GPU's limit; the quad below keeps the geometry's size,
        // so a capped picture is stretched back over the same pixels.
        const PixelSize texture_size =
            pipelines::scaled_into(size, pipelines::texture_capped(size, context.max_texture_side));
        if (!(texture_size == size)) {
            warn_texture_capped(size, context.max_texture_side);
        }
        auto image = core::svg::scale_pixmap(*wordmark, texture_size.width, texture_size.height);
        if (!image) {
            return Err{std::string("Badge has no size")};
        }
        const float left = geometry.x;
        const float top = geometry.y;
        const float right = left + static_cast<float>(geometry.width);
        const float bottom = top + static_cast<float>(geometry.height);
        const window::PixelRect covered{static_cast<std::int64_t>(std::floor(left)),
                                        static_cast<std::int64_t>(std::floor(top)),
                                        static_cast<std::int64_t>(std::ceil(right) - std::floor(left)),
                                        static_cast<std::int64_t>(std::ceil(bottom) - std::floor(top))};
        // The badge can reach past the surface when the margin is small. Only the visible pixels
        // count, and none at all becomes nullopt.
        const window::PixelRect seen = window::clipped(covered, context.surface_size);
        prepared_ = Prepared{std::move(image).value(), rect_vertices(left, top, right, bottom, context.surface_size),
                             seen.empty() ? std::nullopt : std::optional<window::PixelRect>(seen)};
        return {};
    }

    Status upload(const UploadContext& context) override {
        if (!prepared_) return {};
        // Taken out before the GPU work, so the pixels are freed when this call ends, even on an
        // error; another upload then does nothing until the next prepare.
        const Prepared prepared = std::move(*prepared_);
        prepared_.reset();
        // An error returns here, before a member is replaced, so the old texture, vertices and
        // covered pixels stay together.
        TRY_ASSIGN(auto texture, upload_pixmap(context, prepared.image, "Badge Texture"));
        texture_ = std::move(texture);
        vertex_buffer_ = context.device.create_buffer_init("Badge Vertices", gpu::BufferUsage::Vertex,
                                                           pipelines::vertex_bytes(prepared.quad));
        covered_ = prepared.covered;
        return {};
    }

    void update(const gpu::Queue&, const ClockTime&) override {}

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        if (!texture_ || !vertex_buffer_) return;
        pass.set_vertex_buffer(0, vertex_buffer_);
        pass.set_bind_group(0, texture_->bind_group);
        // Six indices from the shared index buffer make the two triangles, which works because
        // rect_vertices lists its corners in the shared quad's order.
        pass.draw_indexed(6);
    }

    bool is_animating() const override { return false; }
    bool uses_dynamic_pipeline() const override { return false; }

    // It never changes between prepares.
    Footprint footprint() const override {
        // The same test as in draw: until an upload succeeds nothing is drawn, and no rectangle is
        // reported.
        if (!texture_ || !vertex_buffer_) return {std::nullopt, 0, 0.0f, true};
        return {covered_, 0, 0.0f, true};
    }

private:
    struct Prepared {
        Pixmap image;
        std::array<pipelines::VertexInput, 4> quad;
        std::optional<window::PixelRect> covered;  // its window pixels
    };

    std::string_view png_;
    std::optional<Prepared> prepared_;  // made by the last prepare, not yet uploaded
    std::shared_ptr<const gpu::Buffer> vertex_buffer_;
    std::optional<pipelines::GpuTexture> texture_;
    // Set together with vertex_buffer_, so footprint describes the quad that draw uses.
    std::optional<window::PixelRect> covered_;
};

}  // namespace

std::unique_ptr<ElementRenderer> create_badge_renderer(std::string_view png) {
    return std::make_unique<BadgeRenderer>(png);
}

}  // namespace morvelant::core::renderer::svg::element
