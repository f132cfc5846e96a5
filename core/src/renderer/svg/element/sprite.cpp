// A frame sequence: every frame rasterised where it lies in the drawing, the one
// the formula picks drawn on the shared quad by the Static Pipeline.

#include <fmt/format.h>

#include "log/log.h"
#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

namespace {

using core::svg::Pixmap;
using metadata::formula::ValueExpression;

constexpr std::string_view SPRITE_TARGET = "morvelant_core::renderer::svg::element::sprite";

class SpriteRenderer final : public ElementRenderer {
public:
    explicit SpriteRenderer(ClockElement element) : element_(std::move(element)) {
        const auto& sprite = std::get<metadata::Sprite>(element_.transform);
        frame_value_ = sprite.value_expr;
        frames_ = sprite.frames;
    }

    Status prepare(const PrepareContext& context) override {
        log::debug(SPRITE_TARGET, "Preparing sprite textures for element '{}'...", element_.id);
        TRY_ASSIGN(const std::uint32_t count, count_frames(context.svg_text, frames_));
        const PixelSize box = in_place_box(context);
        // From here on the old frames are gone: a failure keeps the frames made before it.
        prepared_.emplace();
        for (std::uint32_t i = 0; i < count; ++i) {
            log::debug(SPRITE_TARGET, "  Rendering sprite texture for digit {}", i);
            auto image = core::svg::rasterize_element_in_place(context.tree, fmt::format("{}_{}", frames_, i),
                                                               box.width, box.height);
            if (!image) {
                return Err{fmt::format("Failed to create sprite texture for digit {}: {}", i, image.error())};
            }
            prepared_->push_back(std::move(image).value());
        }
        log::debug(SPRITE_TARGET, "  All sprite textures created successfully");
        return {};
    }

    Status upload(const UploadContext& context) override {
        if (!prepared_) return {};
        const std::vector<Pixmap> images = std::move(*prepared_);
        prepared_.reset();
        std::vector<std::optional<pipelines::GpuTexture>> textures;
        textures.reserve(images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            TRY_ASSIGN(auto texture,
                       upload_pixmap(context, images[i], fmt::format("{} Sprite {} Texture", element_.id, i)));
            textures.push_back(std::move(texture));
        }
        frame_textures_ = std::move(textures);
        return {};
    }

    void update(const gpu::Queue&, const ClockTime& time) override {
        const float value = metadata::formula::evaluate_number(frame_value_, time);
        frame_index_ = pick_index(value, static_cast<std::uint32_t>(frame_textures_.size()));
    }

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        if (frame_index_ >= frame_textures_.size() || !frame_textures_[frame_index_]) return;
        pass.set_bind_group(0, frame_textures_[frame_index_]->bind_group);
        pass.draw_indexed(6);
    }

    bool is_animating() const override { return false; }
    bool uses_dynamic_pipeline() const override { return false; }

private:
    ClockElement element_;
    ValueExpression frame_value_;
    std::string frames_;
    std::optional<std::vector<Pixmap>> prepared_;  // made by the last prepare, not yet uploaded
    std::vector<std::optional<pipelines::GpuTexture>> frame_textures_;
    std::uint32_t frame_index_ = 0;
};

}  // namespace

std::unique_ptr<ElementRenderer> make_sprite_renderer(ClockElement element) {
    return std::make_unique<SpriteRenderer>(std::move(element));
}

}  // namespace morvelant::core::renderer::svg::element
