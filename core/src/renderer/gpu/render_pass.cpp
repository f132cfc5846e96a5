// Recording: the command encoder and the render pass, which issues its GL at
// once and applies the whole pipeline and its bind groups before every draw.

#include <algorithm>
#include <utility>

#include "renderer/gpu/gl.h"
#include "window/pixel_rect.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::misuse;

namespace {

// Turns passes and copies into direct GL calls. The RenderPass constructor checks the target,
// binds it, sets the scissor and clears if asked; the setters make no GL calls, and each draw has
// apply check what they stored and put it into GL. end, which the destructor also runs, resets the
// colour mask, scissor and framebuffer binding. active_ guards all this: it is false after a
// failed start, a move or an end, and draws are then skipped.
GLenum blend_factor(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    }
    return GL_ONE;
}

}  // namespace

CommandEncoder::CommandEncoder(std::shared_ptr<Context> context, std::string label)
    : context_(std::move(context)), label_(std::move(label)) {}

RenderPass CommandEncoder::begin_render_pass(std::string label, RenderPassColorAttachment attachment,
                                             std::optional<window::PixelRect> region) {
    return RenderPass(context_, std::move(label), std::move(attachment), region);
}

namespace {

// A view without a texture maps to framebuffer 0, GL's default framebuffer.
GLuint target_framebuffer(const TextureView& view) { return view.texture() ? view.texture()->framebuffer_name() : 0; }

void bind_target(const TextureView& view) {
    glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer(view));
    glViewport(0, 0, static_cast<GLsizei>(view.size().width), static_cast<GLsizei>(view.size().height));
}

// GL's rectangles count rows from the bottom of a target `height` rows high.
struct GlRect {
    GLint x, y;
    GLsizei width, height;
};
// In a target 100 rows high, a rectangle whose bottom is 30 gets y = 100 - 30 = 70, its lower edge
// in GL. The height is widened to a signed type first, so a rectangle reaching below the target
// gives a negative y, not a wrapped one.
GlRect gl_rect(const window::PixelRect& rect, std::uint32_t height) {
    return {static_cast<GLint>(rect.x), static_cast<GLint>(static_cast<std::int64_t>(height) - rect.bottom()),
            static_cast<GLsizei>(rect.width), static_cast<GLsizei>(rect.height)};
}

}  // namespace

void CommandEncoder::copy_texture_region(const Texture& source, const TextureView& destination,
                                         const window::PixelRect& rect) {
    if (!detail::on_owner_thread(*context_, "copy", label_)) return;
    if (source.framebuffer_name() == 0) {
        misuse(label_, fmt::format("texture '{}' is no render attachment", source.label()));
        return;
    }
    const PixelSize to = destination.size();
    // One rectangle serves both sides, so it is clipped to both sizes: the blit then stays inside
    // each and does not scale.
    const window::PixelRect shown = window::clipped(window::clipped(rect, source.size()), to);
    if (shown.empty()) return;
    // Each side is flipped with its own height: for a bottom of 30, a source 100 high is read from
    // y 70 while a destination 80 high is written from y 50.
    const GlRect from_gl = gl_rect(shown, source.size().height);
    const GlRect to_gl = gl_rect(shown, to.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer_name());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_framebuffer(destination));
    // The scissor test also cuts blits, so one still enabled would drop part of the copy.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(from_gl.x, from_gl.y, from_gl.x + from_gl.width, from_gl.y + from_gl.height, to_gl.x, to_gl.y,
                      to_gl.x + to_gl.width, to_gl.y + to_gl.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

RenderPass::RenderPass(std::shared_ptr<Context> context, std::string label, RenderPassColorAttachment attachment,
                       std::optional<window::PixelRect> region)
    : context_(std::move(context)), label_(std::move(label)), target_(std::move(attachment.view)) {
    // A failed check leaves active_ false: the pass object still exists, but its draws do nothing
    // and end has nothing to undo.
    if (!detail::on_owner_thread(*context_, "render pass", label_)) {
        return;
    }
    if (!target_) {
        misuse(label_, "no target");
        return;
    }
    if (target_.texture() && target_.texture()->framebuffer_name() == 0) {
        misuse(label_, fmt::format("texture '{}' is no render attachment", target_.texture()->label()));
        return;
    }
    active_ = true;
    if (context_->khr_debug) {
        const std::string cut = cut_label(label_, context_->max_label_length);
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(cut.size()), cut.data());
    }
    bind_target(target_);
    // Set before the clear, which honours the scissor.
    if (region) {
        // glScissor rejects negative sizes, hence the max below. An empty region gives a scissor
        // of zero size, under which neither the clear nor the draws touch a pixel.
        const GlRect r = gl_rect(window::clipped(*region, target_.size()), target_.size().height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (attachment.load == LoadOp::Clear) {
        // A clear fills the whole region, whatever mask the last pass left.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const Color& c = attachment.clear_value;
        glClearColor(static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                     static_cast<GLfloat>(c.a));
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

// Taking active_ with exchange leaves the source inactive, so its destructor does not end the pass
// a second time and pop a debug group too many.
RenderPass::RenderPass(RenderPass&& other) noexcept
    : context_(std::move(other.context_)),
      label_(std::move(other.label_)),
      target_(std::move(other.target_)),
      pipeline_(std::move(other.pipeline_)),
      vertex_buffer_(std::move(other.vertex_buffer_)),
      index_buffer_(std::move(other.index_buffer_)),
      bind_groups_(std::move(other.bind_groups_)),
      blend_constant_(other.blend_constant_),
      active_(std::exchange(other.active_, false)) {}

RenderPass::~RenderPass() { end(); }

void RenderPass::end() {
    if (!active_) {
        return;
    }
    // Cleared first, so a second call, such as the destructor's after an explicit end, returns at
    // once.
    active_ = false;
    if (!detail::on_owner_thread(*context_, "render pass end", label_)) {
        return;
    }
    // glClear honours the colour mask and the scissor: leave neither for the next clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (context_->khr_debug) {
        glPopDebugGroup();
    }
}

// Like the other setters this only stores: they may come in any order, and a value serves later
// draws until it is replaced.
void RenderPass::set_pipeline(std::shared_ptr<const RenderPipeline> pipeline) { pipeline_ = std::move(pipeline); }

void RenderPass::set_vertex_buffer(std::uint32_t slot, std::shared_ptr<const Buffer> buffer) {
    if (slot != 0) {
        misuse(label_, fmt::format("vertex buffer slot {} does not exist", slot));
        return;
    }
    vertex_buffer_ = std::move(buffer);
}

void RenderPass::set_index_buffer(std::shared_ptr<const Buffer> buffer, IndexFormat) {
    index_buffer_ = std::move(buffer);
}

// Setting index 2 first grows the list to three, with 0 and 1 empty until set; apply refuses a
// draw whose layouts need an empty one. The offsets are copied, so the span need not outlive the
// call.
void RenderPass::set_bind_group(std::uint32_t index, std::shared_ptr<const BindGroup> group,
                                std::span<const std::uint32_t> dynamic_offsets) {
    if (bind_groups_.size() <= index) {
        bind_groups_.resize(index + 1);
    }
    bind_groups_[index] = Bound{std::move(group), {dynamic_offsets.begin(), dynamic_offsets.end()}};
}

void RenderPass::set_blend_constant(Color color) { blend_constant_ = color; }

void RenderPass::draw(std::uint32_t vertex_count) {
    if (apply(false)) {
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count));
    }
}

void RenderPass::draw_indexed(std::uint32_t index_count) {
    if (apply(true)) {
        // With an index buffer bound, the null pointer is a byte offset of 0 into it; the indices
        // are read as 16-bit values.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_SHORT, nullptr);
    }
}

// GL keeps bindings per unit and binding point, not per pipeline: every draw sets
// the whole state it depends on.
bool RenderPass::apply(bool indexed) {
    if (!active_ || !detail::on_owner_thread(*context_, "draw", label_)) {
        return false;
    }
    if (!pipeline_) {
        misuse(label_, "draw without a pipeline");
        return false;
    }
    const RenderPipelineDescriptor& d = pipeline_->descriptor();
    const auto fail = [&](std::string what) {
        misuse(label_, fmt::format("draw with '{}' skipped: {}", d.label, what));
        return false;
    };
    // These checks come before any binding is changed, so a draw refused here leaves the pipeline
    // state as it was.
    if (d.vertex_buffer && !vertex_buffer_) {
        return fail("no vertex buffer");
    }
    if (indexed && !index_buffer_) {
        return fail("no index buffer");
    }
    for (std::size_t g = 0; g < d.bind_group_layouts.size(); ++g) {
        const auto& layout = d.bind_group_layouts[g];
        if (g >= bind_groups_.size() || !bind_groups_[g].group) {
            return fail(fmt::format("bind group {} not set", g));
        }
        if (!bind_groups_[g].group->layout.compatible_with(layout)) {
            return fail(fmt::format("bind group '{}' does not fit '{}'", bind_groups_[g].group->label, layout.label));
        }
        // The exact count matters: the uniform loop below indexes dynamic_offsets by position
        // without a check of its own.
        const auto dynamic = std::count_if(layout.entries.begin(), layout.entries.end(),
                                           [](const BindGroupLayoutEntry& e) { return e.has_dynamic_offset; });
        if (static_cast<std::size_t>(dynamic) != bind_groups_[g].dynamic_offsets.size()) {
            return fail(fmt::format("bind group {} needs {} dynamic offsets", g, dynamic));
        }
    }

    bind_target(target_);
    glUseProgram(pipeline_->gl_name());
    glBindVertexArray(pipeline_->vertex_array_name());
    if (d.vertex_buffer) {
        // A vertex array binds attribute formats and buffer together: set both again.
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_->gl_name());
        for (const auto& attribute : d.vertex_buffer->attributes) {
            glVertexAttribPointer(attribute.location, static_cast<GLint>(attribute.components), GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(d.vertex_buffer->stride),
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute.offset)));
        }
        // glVertexAttribPointer has already recorded the buffer in the vertex array, so this
        // binding can go.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (indexed) {
        // The index buffer binding belongs to the vertex array, so this must follow
        // glBindVertexArray.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_->gl_name());
    }

    // slot.group has to lie within the layouts tested above, as it is not checked here. A missing
    // binding gives null, which std::get_if passes on as null, just as it answers a resource of
    // another kind.
    const auto resource = [&](BindingSlot slot) { return bind_groups_[slot.group].group->find(slot.binding); };
    // The position in d.textures is the texture unit, so the program's sampler uniforms have to
    // use the same numbering. Where no sampler is found, 0 is bound and the texture's own filter
    // and wrap settings apply.
    for (std::size_t unit = 0; unit < d.textures.size(); ++unit) {
        const auto* view = std::get_if<TextureView>(resource(d.textures[unit].texture));
        GLuint sampler = 0;
        if (d.textures[unit].sampler) {
            if (const auto* s = std::get_if<std::shared_ptr<const Sampler>>(resource(*d.textures[unit].sampler))) {
                sampler = (*s)->gl_name();
            }
        }
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, view ? view->texture()->gl_name() : 0);
        glBindSampler(static_cast<GLuint>(unit), sampler);
    }
    // Later glBindTexture calls, such as those of texture writes, act on the active unit: go back
    // to the first.
    glActiveTexture(GL_TEXTURE0);
    for (std::size_t point = 0; point < d.uniform_blocks.size(); ++point) {
        const BindingSlot slot = d.uniform_blocks[point].buffer;
        const auto* binding = std::get_if<BufferBinding>(resource(slot));
        if (!binding) {
            continue;
        }
        // Dynamic offsets come in the order of the layout's dynamic entries.
        std::uint64_t dynamic = 0;
        std::size_t k = 0;
        // k counts the dynamic entries passed so far. With bindings 0 (dynamic), 1 (plain) and 2
        // (dynamic) and offsets {256, 512}, binding 2 is reached with k = 1 and takes 512.
        for (const auto& entry : d.bind_group_layouts[slot.group].entries) {
            if (entry.binding == slot.binding && entry.has_dynamic_offset) {
                dynamic = bind_groups_[slot.group].dynamic_offsets[k];
            }
            k += entry.has_dynamic_offset ? 1 : 0;
        }
        const std::uint64_t offset = binding->offset + dynamic;
        const std::uint64_t whole = binding->buffer->size();
        // Without a given size the range is what remains after the static offset, ignoring the
        // dynamic one. In 1024 bytes with offset 256 that is 768; a dynamic offset of 256 would
        // then end at 512 + 768 = 1280 and is refused below, so such a binding needs an explicit
        // size.
        const std::uint64_t size = binding->size.value_or(whole > binding->offset ? whole - binding->offset : 0);
        // GL demands this alignment of uniform ranges: at 256, an offset of 384 is refused. State
        // set so far stays in GL, and the next apply that gets through sets it anew.
        if (offset % context_->uniform_offset_alignment != 0 || offset + size > whole) {
            return fail(fmt::format("uniform range {}+{} of '{}' is out of bounds or unaligned", offset, size,
                                    binding->buffer->label()));
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(point), binding->buffer->gl_name(),
                          static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
    }

    if (d.blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(blend_factor(d.blend->color.src), blend_factor(d.blend->color.dst),
                            blend_factor(d.blend->alpha.src), blend_factor(d.blend->alpha.dst));
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    } else {
        glDisable(GL_BLEND);
    }
    const Color& k = blend_constant_;
    glBlendColor(static_cast<GLfloat>(k.r), static_cast<GLfloat>(k.g), static_cast<GLfloat>(k.b),
                 static_cast<GLfloat>(k.a));
    glColorMask(contains(d.write_mask, ColorWrites::Red), contains(d.write_mask, ColorWrites::Green),
                contains(d.write_mask, ColorWrites::Blue), contains(d.write_mask, ColorWrites::Alpha));
    if (d.cull_mode == CullMode::Back) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glFrontFace(d.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    return true;
}

}  // namespace morvelant::core::renderer::gpu
