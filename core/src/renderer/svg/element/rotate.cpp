// A rotating part: its group rasterised once where it lies in the drawing, drawn
// on the shared quad by the Dynamic Pipeline, turned each frame by a uniform.

#include <fmt/format.h>

#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

namespace {

using core::svg::Pixmap;
using metadata::formula::ValueExpression;

class RotateRenderer final : public ElementRenderer {
public:
    explicit RotateRenderer(ClockElement element) : element_(std::move(element)) {
        const auto& rotate = std::get<metadata::Rotate>(element_.transform);
        angle_ = rotate.angle_expr;
        center_ = rotate.center;
    }

    Status prepare(const PrepareContext& context) override {
        const PixelSize box = in_place_box(context);
        TRY_ASSIGN(Pixmap image,
                   core::svg::rasterize_element_in_place(context.tree, element_.id, box.width, box.height));
        Prepared prepared;
        if (center_) {
            prepared.pivot_uv = {center_->x / context.tree.width(), center_->y / context.tree.height()};
        }
        prepared.aspect = static_cast<float>(image.width()) / static_cast<float>(image.height());
        prepared.image = std::move(image);
        prepared_ = std::move(prepared);
        return {};
    }

    Status upload(const UploadContext& context) override {
        if (!prepared_) return {};
        const Prepared prepared = std::move(*prepared_);
        prepared_.reset();
        TRY_ASSIGN(auto texture, upload_pixmap(context, prepared.image, fmt::format("{} Texture", element_.id)));
        auto buffer = context.device.create_buffer({fmt::format("{} Transform Buffer", element_.id), 80,
                                                    gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        auto bind_group =
            context.device.create_bind_group(fmt::format("{} Transform Bind Group", element_.id),
                                             context.pipelines.transform_layout, {{0, gpu::BufferBinding(buffer)}});
        texture_ = std::move(texture);
        transform_buffer_ = std::move(buffer);
        transform_bind_group_ = std::move(bind_group);
        pivot_uv_ = prepared.pivot_uv;
        aspect_ = prepared.aspect;
        return {};
    }

    void update(const gpu::Queue& queue, const ClockTime& time) override {
        if (!transform_buffer_) return;
        const float degrees = metadata::formula::evaluate_number(angle_, time);
        queue.write_buffer(*transform_buffer_, 0, rotate_uniform(degrees, pivot_uv_, aspect_));
    }

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        if (!texture_ || !transform_bind_group_) return;
        const std::uint32_t offsets[] = {0};
        pass.set_bind_group(0, texture_->bind_group);
        pass.set_bind_group(1, transform_bind_group_, offsets);
        pass.draw_indexed(6);
    }

    bool is_animating() const override { return angle_.formula && angle_.formula->uses_variable("millisecond"); }
    bool uses_dynamic_pipeline() const override { return true; }

private:
    struct Prepared {
        Pixmap image;
        Point pivot_uv{0.5f, 0.5f};
        float aspect = 1.0f;
    };

    ClockElement element_;
    ValueExpression angle_;
    std::optional<Point> center_;
    std::optional<Prepared> prepared_;  // made by the last prepare, not yet uploaded
    std::optional<pipelines::GpuTexture> texture_;
    std::shared_ptr<gpu::Buffer> transform_buffer_;
    std::shared_ptr<const gpu::BindGroup> transform_bind_group_;
    Point pivot_uv_{0.5f, 0.5f};
    float aspect_ = 1.0f;
};

}  // namespace

std::unique_ptr<ElementRenderer> make_rotate_renderer(ClockElement element) {
    return std::make_unique<RotateRenderer>(std::move(element));
}

}  // namespace morvelant::core::renderer::svg::element
