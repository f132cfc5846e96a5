// A rotating part: its group rasterised once where it lies in the drawing, then
// cut to its ink and drawn on a quad of its own that the turn places, by the
// Static Pipeline; or, for the reference frames, kept whole and drawn on the
// shared quad by the Dynamic Pipeline, turned each frame by a uniform.

#include <fmt/format.h>

#include <bit>
#include <cstdint>

#include "renderer/svg/element/cut_quad.h"
#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

namespace {

using core::svg::InkCut;
using core::svg::Pixmap;
using metadata::formula::ValueExpression;

// The part passes through four steps: prepare rasterises into prepared_, upload moves that to the
// GPU fields, update places the current angle and draw records it. Whether layout_ is set selects
// the path in the last three: a vertex buffer rebuilt on the CPU for the cut, or a uniform for the
// whole picture. An upload must be followed by an update before the part is drawn.
class RotateRenderer final : public ElementRenderer {
public:
    explicit RotateRenderer(ClockElement element) : element_(std::move(element)) {
        // Read from element_, since the parameter has been moved from. std::get throws if the
        // transform is not a Rotate, hence the precondition on the maker.
        const auto& rotate = std::get<metadata::Rotate>(element_.transform);
        angle_ = rotate.angle_expr;
        center_ = rotate.center;
    }

    // Everything is gathered in a local and stored at the end, so a failed rasterisation leaves
    // both an earlier prepared_ and the uploaded picture as they were.
    Status prepare(const PrepareContext& context) override {
        const PixelSize box = in_place_box(context);
        Prepared prepared;
        if (context.crop_to_ink) {
            TRY_ASSIGN(InkCut cut,
                       core::svg::rasterize_element_cut(context.tree, element_.id, box.width, box.height));
            // The cut's box is paired with the picture size reported by the rasteriser, not with
            // the box asked for, so both are in the same pixels.
            prepared.layout = CutLayout{context.surface_size,
                                        context.drawn_size,
                                        {cut.picture_width, cut.picture_height},
                                        cut.box};
            prepared.image = std::move(cut.pixmap);
        } else {
            TRY_ASSIGN(prepared.image,
                       core::svg::rasterize_element_in_place(context.tree, element_.id, box.width, box.height));
            // Width over height of the picture, for the uniform: 400x200 gives 2.0. The cut path
            // leaves the default of 1.0, as turned_cut does not take it.
            prepared.aspect = static_cast<float>(prepared.image.width()) / static_cast<float>(prepared.image.height());
        }
        if (center_) {
            // The pivot is stored as a fraction of the drawing, which makes it independent of the
            // raster size: a centre at (100, 50) in a 400x200 drawing becomes (0.25, 0.25).
            // Without a centre the part turns about the middle, (0.5, 0.5).
            prepared.pivot_uv = {center_->x / context.tree.width(), center_->y / context.tree.height()};
        }
        prepared.whole = drawn_rect(context.drawn_size, context.surface_size);
        prepared_ = std::move(prepared);
        return {};
    }

    Status upload(const UploadContext& context) override {
        // With nothing newly prepared the call succeeds and the present picture stays in use.
        if (!prepared_) return {};
        Prepared prepared = std::move(*prepared_);
        // Cleared before the texture is made, so a failed upload needs a new prepare. The members
        // are replaced only after that step has succeeded, and until then the old picture can
        // still be drawn.
        prepared_.reset();
        TRY_ASSIGN(auto texture, upload_pixmap(context, prepared.image, fmt::format("{} Texture", element_.id)));
        std::shared_ptr<gpu::Buffer> buffer;
        std::shared_ptr<const gpu::BindGroup> bind_group;
        std::shared_ptr<gpu::Buffer> vertices;
        if (prepared.layout) {
            // Sized for the largest polygon a cut can become, because the vertex count changes
            // with the angle and update rewrites this same buffer without allocating.
            vertices = context.device.create_buffer({fmt::format("{} Vertices", element_.id),
                                                     CutPolygon::MOST_VERTICES * pipelines::VERTEX_STRIDE,
                                                     gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        } else {
            // The 80 bytes match the array that rotate_uniform returns; the two must change
            // together.
            buffer = context.device.create_buffer({fmt::format("{} Transform Buffer", element_.id), 80,
                                                   gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
            bind_group = context.device.create_bind_group(fmt::format("{} Transform Bind Group", element_.id),
                                                          context.pipelines.transform_layout,
                                                          {{0, gpu::BufferBinding(buffer)}});
        }
        texture_ = std::move(texture);
        transform_buffer_ = std::move(buffer);
        transform_bind_group_ = std::move(bind_group);
        vertex_buffer_ = std::move(vertices);
        layout_ = prepared.layout;
        // The new vertex buffer has no contents yet. Keeping the old polygon would let update take
        // an unchanged angle as already written, and draw would then read an unfilled buffer.
        polygon_.reset();
        pivot_uv_ = prepared.pivot_uv;
        aspect_ = prepared.aspect;
        whole_ = prepared.whole;
        return {};
    }

    void update(const gpu::Queue& queue, const ClockTime& time) override {
        const float degrees = metadata::formula::evaluate_number(angle_, time);
        if (layout_) {
            if (!vertex_buffer_) return;
            // Same angle, same quad: the buffer already holds it.
            if (polygon_ && std::bit_cast<std::uint32_t>(degrees) == std::bit_cast<std::uint32_t>(angle_built_)) {
                return;
            }
            polygon_ = turned_cut(*layout_, degrees, pivot_uv_);
            angle_built_ = degrees;
            // An empty polygon is still remembered, so that draw and footprint know there is
            // nothing to show, but there are no bytes to write.
            if (polygon_->vertex_count > 0) queue.write_buffer(*vertex_buffer_, 0, polygon_->bytes());
            return;
        }
        if (!transform_buffer_) return;
        angle_built_ = degrees;
        // Unlike the cut, the uniform is written on each update, even for an unchanged angle.
        queue.write_buffer(*transform_buffer_, 0, rotate_uniform(degrees, pivot_uv_, aspect_));
    }

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        if (!texture_) return;
        if (layout_) {
            // Until the first update after an upload there is no polygon, and a cut with no
            // vertices has nothing to draw.
            if (!vertex_buffer_ || !polygon_ || polygon_->vertex_count == 0) return;
            // This replaces the shared quad in slot 0 and is not undone here;
            // draw_layers_and_elements binds the shared buffer again before each element.
            pass.set_vertex_buffer(0, vertex_buffer_);
            pass.set_bind_group(0, texture_->bind_group);
            pass.draw(polygon_->vertex_count);
            return;
        }
        if (!transform_bind_group_) return;
        // The buffer holds a single transform, so its offset is 0.
        const std::uint32_t offsets[] = {0};
        pass.set_bind_group(0, texture_->bind_group);
        pass.set_bind_group(1, transform_bind_group_, offsets);
        // Six indices make the two triangles of the shared quad, whose vertex and index buffers
        // the caller must have bound.
        pass.draw_indexed(6);
    }

    // Only an angle that depends on the millisecond asks for continuous frames through
    // next_deadline. A constant angle, or one that follows just the larger units, does not.
    bool is_animating() const override { return angle_.formula && angle_.formula->uses_variable("millisecond"); }
    // Only the reference frames turn the texture; the cut is turned with its quad.
    bool uses_dynamic_pipeline() const override { return !layout_; }

    Footprint footprint() const override {
        if (!texture_) return {std::nullopt, 0, 0.0f, true};
        if (layout_) {
            // The one case that gives false in the last field: a cut has been uploaded but no
            // update has placed it, so its area cannot be told yet.
            if (!polygon_) return {std::nullopt, 0, 0.0f, false};
            return {polygon_->bounds, 0, angle_built_, true};
        }
        if (!transform_bind_group_) return {std::nullopt, 0, 0.0f, true};
        // The area stays the whole drawn rectangle at each angle, as the shared quad is not cut to
        // the ink.
        return {whole_, 0, angle_built_, true};
    }

private:
    struct Prepared {
        Pixmap image;                     // the cut, or the whole picture
        std::optional<CutLayout> layout;  // none: the whole picture, turned by the Dynamic Pipeline
        Point pivot_uv{0.5f, 0.5f};
        float aspect = 1.0f;
        window::PixelRect whole;
    };

    ClockElement element_;
    ValueExpression angle_;
    std::optional<Point> center_;
    std::optional<Prepared> prepared_;  // made by the last prepare, not yet uploaded
    std::optional<pipelines::GpuTexture> texture_;
    std::shared_ptr<gpu::Buffer> transform_buffer_;
    std::shared_ptr<const gpu::BindGroup> transform_bind_group_;
    std::shared_ptr<gpu::Buffer> vertex_buffer_;  // the cut's turned quad
    std::optional<CutLayout> layout_;
    std::optional<CutPolygon> polygon_;  // what the vertex buffer holds
    float angle_built_ = 0.0f;           // the angle of the last update
    Point pivot_uv_{0.5f, 0.5f};
    float aspect_ = 1.0f;
    window::PixelRect whole_;
};

}  // namespace

std::unique_ptr<ElementRenderer> make_rotate_renderer(ClockElement element) {
    return std::make_unique<RotateRenderer>(std::move(element));
}

}  // namespace morvelant::core::renderer::svg::element
