// Digit glyphs: a set of glyphs per prefix, each cut to its own group and drawn
// at whole window pixels with its ink centred on a marker; a change of digit may
// fade the old glyph into the new one with the Fade Pipeline.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element {

using core::svg::Pixmap;
using metadata::Duration;
using metadata::GlyphPlacement;
using metadata::formula::ValueExpression;

// Built as CPU data by the first renderer of a pass that asks for the prefix;
// uploaded once, on the main thread, by the first of them to upload.
struct GlyphSet {
    // One digit's picture. It moves from image to texture on upload, while the metrics stay for
    // placing it.
    struct Glyph {
        GlyphMetrics metrics;
        Pixmap image;  // freed once uploaded
        std::optional<pipelines::GpuTexture> texture;
    };
    std::string prefix;
    std::vector<Glyph> glyphs;
    // The scale is needed before the glyphs are cut; centre_y is known only after all of them have
    // been.
    GlyphFrame frame;
    bool uploaded = false;  // main thread only, as the textures
};

namespace {

// The glyph cut to its box at the set's scale, or smaller when the GPU takes no
// texture that large or the picture would pass what one picture may take; the
// metrics keep the size it is drawn at.
Result<GlyphSet::Glyph> rasterize_glyph(const PrepareContext& context, const std::string& id, float scale) {
    // A little under, as the isolated group's box may differ from the tree's.
    const auto fitting = [&](float at, double width, double height) {
        // A factor of 1 hands the scale back untouched, so the exact float comparisons below
        // reliably mean "not reduced". A glyph 4000 pixels wide against a limit of 2048 gives
        // 0.512, and a scale of 2 then becomes 2 * 0.512 * 0.99, about 1.01.
        const double k = glyph_picture_factor(width, height, context.max_texture_side);
        return k < 1 ? static_cast<float>(at * k * 0.99) : at;
    };
    float texture_scale = scale;
    // Estimating from the tree's bounds avoids first making a picture that is too large. Without
    // bounds the full scale is tried, and the check after rasterizing still applies.
    if (const auto bounds = context.tree.layer_bounds(id)) {
        texture_scale = fitting(scale, std::ceil(bounds->width * scale), std::ceil(bounds->height * scale));
    }
    TRY_ASSIGN(auto cropped, core::svg::rasterize_element_cropped(context.tree, id, texture_scale));
    // The real picture can come out larger than the estimate, so its own size is tested and, if it
    // is over a limit, the glyph is cut once more at a smaller scale.
    if (const float again = fitting(texture_scale, cropped.pixmap.width(), cropped.pixmap.height());
        again != texture_scale) {
        texture_scale = again;
        TRY_ASSIGN(cropped, core::svg::rasterize_element_cropped(context.tree, id, texture_scale));
    }
    GlyphSet::Glyph glyph;
    // Ink and origin are in drawing units, so a reduced texture scale needs no correction here,
    // unlike width and height.
    glyph.metrics.ink = cropped.ink;
    glyph.metrics.origin = cropped.origin;
    glyph.metrics.width = cropped.pixmap.width();
    glyph.metrics.height = cropped.pixmap.height();
    // Width and height go back to the size on screen: a picture of 300 by 500 made at scale 1 for
    // a set at scale 2 is recorded as 600 by 1000, and the quad stretches the texture to that.
    if (texture_scale != scale) {
        const float k = scale / texture_scale;
        glyph.metrics.width = round_to_u32(static_cast<float>(cropped.pixmap.width()) * k);
        glyph.metrics.height = round_to_u32(static_cast<float>(cropped.pixmap.height()) * k);
        const PixelSize drawn{glyph.metrics.width, glyph.metrics.height};
        // The drawn size tells which limit was met: a side too long for the GPU, or else the size
        // allowed for one picture.
        if (std::max(drawn.width, drawn.height) > context.max_texture_side) {
            warn_texture_capped(drawn, context.max_texture_side);
        } else {
            warn_picture_capped(drawn);
        }
    }
    glyph.image = std::move(cropped.pixmap);
    return glyph;
}

// Cuts the glyphs of a prefix at one common scale and then centres the set on the ink of all of
// them. Any glyph that fails makes the whole set fail, and prepare then leaves nothing in the
// cache for this prefix.
Result<std::shared_ptr<GlyphSet>> build_glyph_set(const PrepareContext& context, const std::string& prefix) {
    auto set = std::make_shared<GlyphSet>();
    set->prefix = prefix;
    set->frame = glyph_frame(context.surface_size, context.area_size, context.drawn_size, context.tree.width(),
                             context.tree.height(), 0.0f);
    // Success guarantees at least one frame and numbers from 0 without gaps, so the ids formed in
    // the loop exist and the infinities below get replaced.
    TRY_ASSIGN(const std::uint32_t count, count_frames(context.svg_text, prefix));
    float top = std::numeric_limits<float>::infinity();
    float bottom = -std::numeric_limits<float>::infinity();
    set->glyphs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY_ASSIGN(auto glyph, rasterize_glyph(context, fmt::format("{}_{}", prefix, i), set->frame.scale));
        top = std::min(top, glyph.metrics.ink.top());
        bottom = std::max(bottom, glyph.metrics.ink.bottom());
        set->glyphs.push_back(std::move(glyph));
    }
    // One centre for the whole set keeps digits of different heights in line instead of centring
    // each by itself. Ink from 10 to 50 in one glyph and 12 to 54 in another gives (10 + 54) / 2 =
    // 32.
    set->frame.centre_y = (top + bottom) / 2.0f;
    return set;
}

// Main thread: the set's textures, made the first time a renderer of it uploads.
Status upload_glyph_set(const UploadContext& context, GlyphSet& set) {
    // Renderers with the same prefix share the set, and the images are gone after the first
    // upload, so later callers must stop here.
    if (set.uploaded) return {};
    // Collected apart from the set, so that a failure halfway leaves it with all its images and no
    // textures.
    std::vector<std::optional<pipelines::GpuTexture>> textures;
    for (std::size_t i = 0; i < set.glyphs.size(); ++i) {
        TRY_ASSIGN(auto texture,
                   upload_pixmap(context, set.glyphs[i].image, fmt::format("Glyph {} {} Texture", set.prefix, i)));
        textures.push_back(std::move(texture));
    }
    for (std::size_t i = 0; i < set.glyphs.size(); ++i) {
        set.glyphs[i].texture = std::move(textures[i]);
        // An empty pixmap in its place releases the pixels, which the texture now replaces.
        set.glyphs[i].image = Pixmap{};
    }
    set.uploaded = true;
    return {};
}

// Shows one digit of a set, chosen by a formula. The calls go prepare, upload, update, draw:
// prepare only fills prepared_, so the renderer goes on showing its earlier upload until upload
// swaps in the new data. After that, update settles the digit and the fade, and draw and footprint
// only read what it left.
class GlyphRenderer final : public ElementRenderer {
public:
    // Needs a sprite with glyphs and a resolved position, which make_glyph_renderer checks.
    // marker_position_ reads placement_ and so has to be declared after it, as members are
    // initialised in order of declaration. An empty time source falls back on the clock itself.
    GlyphRenderer(ClockElement element, const metadata::Sprite& sprite, Now now)
        : element_(std::move(element)),
          digit_value_(sprite.value_expr),
          placement_(*sprite.glyphs),
          marker_position_(*placement_.position),
          now_(now ? std::move(now) : Now([] { return Clock::now(); })) {}

    Status prepare(const PrepareContext& context) override {
        std::shared_ptr<GlyphSet> set;
        {
            // Held while the set is built, so that another renderer asking for the same prefix
            // waits and then finds the finished set. The inner block gives the lock up before the
            // rectangles are worked out.
            TRY_ASSIGN(auto lock, context.glyph_sets.lock());
            auto& sets = lock.sets();
            if (const auto found = sets.find(placement_.prefix); found != sets.end()) {
                set = found->second;
            } else {
                TRY_ASSIGN(set, build_glyph_set(context, placement_.prefix));
                sets.emplace(placement_.prefix, set);
            }
        }
        Prepared prepared;
        prepared.rects.reserve(set->glyphs.size());
        // Rectangles belong to this renderer and not to the set: two elements may share the glyphs
        // but have different markers.
        for (const auto& glyph : set->glyphs) {
            prepared.rects.push_back(place_glyph(marker_position_, glyph.metrics, set->frame));
        }
        prepared.set = std::move(set);
        prepared.surface_size = context.surface_size;
        prepared_ = std::move(prepared);
        return {};
    }

    Status upload(const UploadContext& context) override {
        // Without a new prepare there is nothing to replace, and the current data stays in use.
        if (!prepared_) return {};
        Prepared prepared = std::move(*prepared_);
        // Moving out of an optional leaves it engaged, so the reset is what marks the data as
        // taken.
        prepared_.reset();
        TRY(upload_glyph_set(context, *prepared.set));
        std::vector<std::shared_ptr<const gpu::Buffer>> buffers;
        buffers.reserve(prepared.rects.size());
        // Each glyph's quad is fixed until the next upload, so changing the digit is only a matter
        // of binding another buffer.
        for (std::size_t i = 0; i < prepared.rects.size(); ++i) {
            const auto vertices = rect_vertices(edges_of(prepared.rects[i]), prepared.surface_size);
            buffers.push_back(context.device.create_buffer_init(fmt::format("{} Glyph {} Vertices", element_.id, i),
                                                                gpu::BufferUsage::Vertex,
                                                                pipelines::vertex_bytes(vertices)));
        }
        std::optional<FadeObjects> fade;
        if (placement_.fade) {
            fade.emplace();
            const auto& p = context.pipelines;
            fade->pipeline = p.fade_pipeline;
            fade->digits_layout = p.fade_digits_layout;
            fade->sampler = p.fade_sampler;
            // Both fade buffers are rewritten by update while a fade runs, hence CopyDst; the
            // glyph buffers above get their content once, on creation.
            fade->vertices = context.device.create_buffer({fmt::format("{} Fade Vertices", element_.id), 80,
                                                           gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
            fade->uniform = context.device.create_buffer({fmt::format("{} Fade Uniform", element_.id), 48,
                                                          gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
            fade->bind_group = context.device.create_bind_group(
                fmt::format("{} Fade", element_.id), p.fade_uniform_layout, {{0, gpu::BufferBinding(fade->uniform)}});
        }
        // The members change only after all steps that can return an error, and together, so that
        // the rectangles, buffers and glyphs always match in number.
        glyph_rects_ = std::move(prepared.rects);
        glyph_vertex_buffers_ = std::move(buffers);
        fade_objects_ = std::move(fade);
        glyph_set_ = std::move(prepared.set);
        surface_size_ = prepared.surface_size;
        // A running fade ends here: its bind group holds textures of the old set, and its starting
        // digit need not exist in the new one.
        fade_start_.reset();
        fade_digits_.reset();
        return {};
    }

    void update(const gpu::Queue& queue, const ClockTime& time) override {
        const auto count = static_cast<std::uint32_t>(glyph_set_ ? glyph_set_->glyphs.size() : 0);
        const std::uint32_t digit = pick_index(metadata::formula::evaluate_number(digit_value_, time), count);
        const Clock::time_point now = now_();
        if (placement_.fade) {
            // On the first update there is no current digit, so the first glyph appears without a
            // fade. While 3 fades into 4, a change to 5 begins a new fade from 4 at progress 0.
            if (current_digit_ && *current_digit_ != digit) {
                // A change during a fade starts over from the glyph that was current.
                fade_start_ = now;
                fade_from_ = *current_digit_;
                // Made once per fade, and null when one of the two glyphs is not available.
                fade_digits_ = fade_digits(fade_from_, digit);
            } else if (fade_start_ && fade_finished(now - *fade_start_, *placement_.fade)) {
                // Clearing the start sends draw back to the plain glyph and makes is_animating
                // false.
                fade_start_.reset();
                fade_digits_.reset();
            }
        }
        // Stored only after the comparison above, which needs the previous digit.
        current_digit_ = digit;

        // Runs on each update of a fade, as the progress moves on even when the digit does not.
        // The bounds are tested here because the rectangles are indexed directly.
        if (fade_start_ && fade_objects_ && fade_from_ < glyph_rects_.size() && digit < glyph_rects_.size()) {
            const GlyphRect& from = glyph_rects_[fade_from_];
            const GlyphRect& to = glyph_rects_[digit];
            pipelines::FadeUniform uniform;
            uniform.from_rect = rect_floats(from);
            uniform.to_rect = rect_floats(to);
            uniform.progress = fade_progress(now - *fade_start_, *placement_.fade);
            // Kept so that footprint reports the very value sent to the GPU instead of reading the
            // clock again.
            fade_progress_ = uniform.progress;
            queue.write_buffer(*fade_objects_->uniform, 0, pipelines::fade_uniform_bytes(uniform));
            // One quad covers both glyphs, since they may differ in size and place; the uniform
            // carries their separate rectangles.
            queue.write_buffer(*fade_objects_->vertices, 0,
                               pipelines::vertex_bytes(rect_vertices(union_of(from, to), surface_size_)));
        }
    }

    void draw(gpu::RenderPass& pass, const ClockTime&) override {
        // Nothing is drawn before the first upload and the first update.
        if (!glyph_set_ || !current_digit_) return;
        const std::uint32_t digit = *current_digit_;
        if (fade_start_ && fade_objects_) {
            if (!fade_digits_) return;
            const std::uint32_t offsets[] = {0};
            // The fade sets its own pipeline. The plain path below sets none and relies on the one
            // already bound in the pass, and both rely on its index buffer.
            pass.set_pipeline(fade_objects_->pipeline);
            pass.set_vertex_buffer(0, fade_objects_->vertices);
            pass.set_bind_group(0, fade_digits_);
            pass.set_bind_group(1, fade_objects_->bind_group, offsets);
            pass.draw_indexed(6);
            return;
        }
        // The digit outlives an upload, so until the next update it may lie beyond the end of a
        // smaller new set.
        if (digit >= glyph_set_->glyphs.size() || digit >= glyph_vertex_buffers_.size()) return;
        const auto& texture = glyph_set_->glyphs[digit].texture;
        if (!texture) return;
        pass.set_vertex_buffer(0, glyph_vertex_buffers_[digit]);
        pass.set_bind_group(0, texture->bind_group);
        // Six indices make two triangles over the four corners of the quad.
        pass.draw_indexed(6);
    }

    // Stays true from the change of digit until an update finds the fade finished; time passing
    // does not clear it by itself.
    bool is_animating() const override { return fade_start_.has_value(); }
    bool uses_dynamic_pipeline() const override { return false; }

    // Follows the branches of draw and gives no rectangle where draw would draw nothing, so a
    // change to one has to be made in the other.
    Footprint footprint() const override {
        if (!glyph_set_ || !current_digit_) return {std::nullopt, 0, 0.0f, true};
        const std::uint32_t digit = *current_digit_;
        if (fade_start_ && fade_objects_) {
            // Drawn over both glyphs' rectangles, mixed by the progress.
            if (!fade_digits_) return {std::nullopt, digit, 0.0f, true};
            // A bind group exists only when both digits lie within the set, and there is one
            // rectangle per glyph, so both lookups are in range.
            return {on_surface(union_of(glyph_rects_[fade_from_], glyph_rects_[digit])), digit, fade_progress_, true};
        }
        if (digit >= glyph_set_->glyphs.size() || digit >= glyph_rects_.size() ||
            !glyph_set_->glyphs[digit].texture) {
            return {std::nullopt, digit, 0.0f, true};
        }
        return {on_surface(edges_of(glyph_rects_[digit])), digit, 0.0f, true};
    }

private:
    // What prepare hands to upload. The surface size travels with the rectangles because the
    // vertices must be computed for the same surface.
    struct Prepared {
        std::shared_ptr<GlyphSet> set;
        std::vector<GlyphRect> rects;
        PixelSize surface_size;
    };

    struct FadeObjects {
        std::shared_ptr<const gpu::RenderPipeline> pipeline;
        gpu::BindGroupLayout digits_layout;
        std::shared_ptr<const gpu::Sampler> sampler;
        std::shared_ptr<const gpu::Buffer> vertices;       // "{} Fade Vertices"
        std::shared_ptr<const gpu::Buffer> uniform;        // "{} Fade Uniform"
        std::shared_ptr<const gpu::BindGroup> bind_group;  // "{} Fade"
    };

    // The part of the rectangle on the surface; none when it is off it.
    std::optional<window::PixelRect> on_surface(const PixelEdges& edges) const {
        const window::PixelRect rect =
            window::clipped({edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top}, surface_size_);
        if (rect.empty()) return std::nullopt;
        return rect;
    }

    static std::array<float, 4> rect_floats(const GlyphRect& r) {
        return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                static_cast<float>(r.height)};
    }

    // The two glyphs' textures for the Fade Pipeline, made when a fade starts:
    // only the pairs that fade are ever bound, never every pair of the set.
    std::shared_ptr<const gpu::BindGroup> fade_digits(std::uint32_t from, std::uint32_t to) const {
        // The caller gets null for a missing set, index or texture; draw then skips the glyph and
        // footprint reports no rectangle.
        if (!fade_objects_ || !glyph_set_ || from >= glyph_set_->glyphs.size() || to >= glyph_set_->glyphs.size()) {
            return nullptr;
        }
        const auto& from_texture = glyph_set_->glyphs[from].texture;
        const auto& to_texture = glyph_set_->glyphs[to].texture;
        if (!from_texture || !to_texture) return nullptr;
        return std::make_shared<const gpu::BindGroup>(gpu::BindGroup{
            fmt::format("{} Fade {} to {}", glyph_set_->prefix, from, to),
            fade_objects_->digits_layout,
            {{0, from_texture->texture_view}, {1, to_texture->texture_view}, {2, fade_objects_->sampler}}});
    }

    ClockElement element_;
    ValueExpression digit_value_;
    GlyphPlacement placement_;
    Point marker_position_;
    Now now_;
    std::optional<Prepared> prepared_;  // made by the last prepare, not yet uploaded
    std::vector<GlyphRect> glyph_rects_;
    std::vector<std::shared_ptr<const gpu::Buffer>> glyph_vertex_buffers_;
    // Empty until the first update, which keeps 0 distinct from "not known yet".
    std::optional<std::uint32_t> current_digit_;
    // Doubles as the flag for a running fade; fade_from_ and fade_progress_ mean something only
    // while it is set.
    std::optional<Clock::time_point> fade_start_;
    std::uint32_t fade_from_ = 0;
    float fade_progress_ = 0.0f;  // as the last update wrote it
    std::shared_ptr<const gpu::BindGroup> fade_digits_;
    std::shared_ptr<GlyphSet> glyph_set_;
    std::optional<FadeObjects> fade_objects_;
    PixelSize surface_size_;
};

}  // namespace

Result<std::unique_ptr<ElementRenderer>> make_glyph_renderer(ClockElement element, Now now) {
    const auto* sprite = std::get_if<metadata::Sprite>(&element.transform);
    if (!sprite || !sprite->glyphs) {
        return Err{fmt::format("GlyphRenderer requires Sprite transform with glyphs, got {}",
                               metadata::debug_text(element.transform))};
    }
    // The marker's position has to be filled in before the renderer is made, as the constructor
    // dereferences it.
    if (!sprite->glyphs->position) {
        return Err{fmt::format("Marker '{}' of element '{}' was not resolved", sprite->glyphs->marker, element.id)};
    }
    // Copied because sprite points into element, which is moved in the same call.
    const metadata::Sprite copy = *sprite;
    return std::unique_ptr<ElementRenderer>(std::make_unique<GlyphRenderer>(std::move(element), copy, std::move(now)));
}

}  // namespace morvelant::core::renderer::svg::element
