// A frame sequence: every frame rasterised where it lies in the drawing and cut
// to its ink, the one the formula picks drawn on a quad of its own where the
// shared quad showed it, by the Static Pipeline; for the reference frames each
// frame is kept whole and drawn on the shared quad.

#include <fmt/format.h>

#include "log/log.h"
#include "renderer/svg/element/cut_quad.h"
#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

namespace {

using core::svg::Pixmap;
using metadata::formula::ValueExpression;

constexpr std::string_view SPRITE_TARGET = "morvelant_core::renderer::svg::element::sprite";

// prepare rasterises the whole sequence, upload turns it into frames_shown_, update picks an index
// and draw shows that entry. A frame's place does not depend on the time, so its polygon is
// computed once in prepare and update writes nothing to the GPU.
class SpriteRenderer final : public ElementRenderer {
public:
    explicit SpriteRenderer(ClockElement element) : element_(std::move(element)) {
        // std::get throws if the transform is not a Sprite; the maker's caller must have matched
        // the two.
        const auto& sprite = std::get<metadata::Sprite>(element_.transform);
        frame_value_ = sprite.value_expr;
        frames_ = sprite.frames;
    }

    Status prepare(const PrepareContext& context) override {
        log::debug(SPRITE_TARGET, "Preparing sprite textures for element '{}'...", element_.id);
        // Counted before prepared_ is replaced, so a failure here leaves the frames of an earlier
        // prepare untouched.
        TRY_ASSIGN(const std::uint32_t count, count_frames(context.svg_text, frames_));
        const PixelSize box = in_place_box(context);
        // From here on the old frames are gone: a failure keeps the frames made before it.
        prepared_.emplace();
        prepared_->whole = drawn_rect(context.drawn_size, context.surface_size);
        for (std::uint32_t i = 0; i < count; ++i) {
            log::debug(SPRITE_TARGET, "  Rendering sprite texture for digit {}", i);
            // Frames are found by numbered ids starting at 0: with frames_ as "digit" and a count
            // of 3 they are digit_0, digit_1 and digit_2. The loop order makes the position in the
            // vector equal to that number.
            const std::string id = fmt::format("{}_{}", frames_, i);
            Frame frame;
            if (context.crop_to_ink) {
                auto cut = core::svg::rasterize_element_cut(context.tree, id, box.width, box.height);
                if (!cut) return failed(i, cut.error());
                // Only a cut frame gets a polygon. Its presence later tells upload, draw and
                // footprint that the frame has a quad of its own.
                frame.polygon = placed_cut(
                    {context.surface_size, context.drawn_size, {cut->picture_width, cut->picture_height}, cut->box});
                frame.image = std::move(cut->pixmap);
            } else {
                auto image = core::svg::rasterize_element_in_place(context.tree, id, box.width, box.height);
                if (!image) return failed(i, image.error());
                frame.image = std::move(image).value();
            }
            prepared_->frames.push_back(std::move(frame));
        }
        log::debug(SPRITE_TARGET, "  All sprite textures created successfully");
        return {};
    }

    Status upload(const UploadContext& context) override {
        if (!prepared_) return {};
        const Prepared prepared = std::move(*prepared_);
        prepared_.reset();
        // Collected aside, so that an error at any frame leaves the frames now shown in place. The
        // prepared ones are spent by then, and another try needs a new prepare.
        std::vector<Shown> frames;
        frames.reserve(prepared.frames.size());
        for (std::size_t i = 0; i < prepared.frames.size(); ++i) {
            const Frame& frame = prepared.frames[i];
            Shown shown;
            // A blank frame gets no texture but still takes its place in the list; leaving it out
            // would shift the later frames onto wrong indices.
            TRY_ASSIGN(shown.texture,
                       upload_pixmap(context, frame.image, fmt::format("{} Sprite {} Texture", element_.id, i)));
            if (frame.polygon) {
                shown.polygon = frame.polygon;
                // No buffer is made for an empty polygon; draw takes the missing buffer as nothing
                // to draw.
                if (shown.polygon->vertex_count > 0) {
                    // Filled at creation and without CopyDst, since these vertices are not
                    // rewritten afterwards.
                    shown.vertices =
                        context.device.create_buffer_init(fmt::format("{} Sprite {} Vertices", element_.id, i),
                                                          gpu::BufferUsage::Vertex, shown.polygon->bytes());
                }
            }
            frames.push_back(std::move(shown));
        }
        // frame_index_ still belongs to the former list, which may have been longer. The next
        // update picks again, and until then draw and footprint check the range themselves.
        frames_shown_ = std::move(frames);
        whole_ = prepared.whole;
        return {};
    }

    void update(const gpu::Queue&, const ClockTime& time) override {
        const float value = metadata::formula::evaluate_number(frame_value_, time);
        // With 10 frames a value of 12.0 shows frame 9, and a negative or NaN value shows frame 0.
        // With no frames the index is also 0, which draw rejects because 0 is not below the size.
        frame_index_ = pick_index(value, static_cast<std::uint32_t>(frames_shown_.size()));
    }

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        if (frame_index_ >= frames_shown_.size() || !frames_shown_[frame_index_].texture) return;
        const Shown& shown = frames_shown_[frame_index_];
        if (shown.polygon) {
            if (!shown.vertices) return;
            // The frame's own quad takes over slot 0, and the caller must bind the shared one
            // again before the next user of it.
            pass.set_vertex_buffer(0, shown.vertices);
            pass.set_bind_group(0, shown.texture->bind_group);
            pass.draw(shown.polygon->vertex_count);
            return;
        }
        pass.set_bind_group(0, shown.texture->bind_group);
        // A whole frame relies on the shared vertex and index buffers already being bound.
        pass.draw_indexed(6);
    }

    // A sprite does not ask for continuous frames, whatever its formula reads; it changes when a
    // frame is rendered for another reason.
    bool is_animating() const override { return false; }
    bool uses_dynamic_pipeline() const override { return false; }

    Footprint footprint() const override {
        if (frame_index_ >= frames_shown_.size() || !frames_shown_[frame_index_].texture) {
            // The index is reported even when nothing is drawn, so a blank frame can still be told
            // from another one.
            return {std::nullopt, frame_index_, 0.0f, true};
        }
        const Shown& shown = frames_shown_[frame_index_];
        return {shown.polygon ? shown.polygon->bounds : whole_, frame_index_, 0.0f, true};
    }

private:
    struct Frame {
        Pixmap image;                       // the cut, or the whole picture
        std::optional<CutPolygon> polygon;  // where the cut is drawn; none: on the shared quad
    };
    struct Prepared {
        std::vector<Frame> frames;
        std::optional<window::PixelRect> whole;
    };
    struct Shown {
        std::optional<pipelines::GpuTexture> texture;  // none: the frame draws nothing
        std::optional<CutPolygon> polygon;
        // Null for a whole frame and for a cut without vertices; polygon tells the two apart.
        std::shared_ptr<const gpu::Buffer> vertices;
    };

    // Gives both rasterising paths the same error text, naming the frame that failed.
    Status failed(std::uint32_t frame, const std::string& error) const {
        return Err{fmt::format("Failed to create sprite texture for digit {}: {}", frame, error)};
    }

    ClockElement element_;
    ValueExpression frame_value_;
    std::string frames_;
    std::optional<Prepared> prepared_;  // made by the last prepare, not yet uploaded
    std::vector<Shown> frames_shown_;
    std::optional<window::PixelRect> whole_;
    std::uint32_t frame_index_ = 0;
};

}  // namespace

std::unique_ptr<ElementRenderer> make_sprite_renderer(ClockElement element) {
    return std::make_unique<SpriteRenderer>(std::move(element));
}

}  // namespace morvelant::core::renderer::svg::element
