// The GL object wrappers, the device and queue that make and fill them, and the
// render pass that draws with them.

#include <cassert>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "renderer/gpu/gl.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::LOG_TARGET;

namespace detail {

Context::~Context() {
    if (std::this_thread::get_id() != owner) {
        // Deleting the context here would run GL on a thread without it.
        log::error(LOG_TARGET, "The GL context was released off the thread that owns it: it is left alive");
        assert(!"GL context released off the thread that owns the context");
        (void)gl.release();
    }
}

bool on_owner_thread(const Context& context, std::string_view action, std::string_view label) {
    if (std::this_thread::get_id() == context.owner) {
        // Several contexts may live in one process (tests): GL calls go to ours.
        context.gl->make_current();
        return true;
    }
    log::error(LOG_TARGET, "GL {} of '{}' off the thread that owns the context: left undone", action, label);
    assert(!"GL object touched off the thread that owns the context");
    return false;
}

void set_label(const Context& context, GLenum identifier, GLuint name, std::string_view label) {
    if (!context.khr_debug || name == 0) {
        return;
    }
    const std::string cut = cut_label(label, context.max_label_length);
    glObjectLabel(identifier, name, static_cast<GLsizei>(cut.size()), cut.data());
}

}  // namespace detail

namespace {

GLenum blend_factor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::Zero:
            return GL_ZERO;
        case BlendFactor::One:
            return GL_ONE;
        case BlendFactor::OneMinusSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Constant:
            return GL_CONSTANT_COLOR;
    }
    return GL_ONE;
}

GLenum internal_format(TextureFormat format) { return is_srgb(format) ? GL_SRGB8_ALPHA8 : GL_RGBA8; }

// A fault in the engine's own use of the layer: loud in debug builds, logged and
// skipped in release builds.
void misuse(std::string_view where, std::string_view what) {
    log::error(LOG_TARGET, "{}: {}", where, what);
    assert(!"GPU layer misused");
}

std::string info_log(GLuint object, bool program) {
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    program ? glGetProgramInfoLog(object, length, &written, text.data())
            : glGetShaderInfoLog(object, length, &written, text.data());
    text.resize(static_cast<std::size_t>(written));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrappers

GlObject::GlObject(std::shared_ptr<Context> context, std::string label, std::uint32_t name)
    : context_(std::move(context)), label_(std::move(label)), name_(name) {}

GlObject::~GlObject() = default;

bool GlObject::may_release() const { return name_ != 0 && detail::on_owner_thread(*context_, "release", label_); }

Buffer::Buffer(std::shared_ptr<Context> context, std::string label, std::uint32_t name, std::uint64_t size,
               BufferUsage usage)
    : GlObject(std::move(context), std::move(label), name), size_(size), usage_(usage) {}

Buffer::~Buffer() {
    if (may_release()) {
        glDeleteBuffers(1, &name_);
    }
}

Texture::Texture(std::shared_ptr<Context> context, const TextureDescriptor& descriptor, std::uint32_t name,
                 std::uint32_t framebuffer)
    : GlObject(std::move(context), descriptor.label, name),
      size_(descriptor.size),
      format_(descriptor.format),
      usage_(descriptor.usage),
      framebuffer_(framebuffer) {}

Texture::~Texture() {
    if (may_release()) {
        if (framebuffer_ != 0) {
            glDeleteFramebuffers(1, &framebuffer_);
        }
        glDeleteTextures(1, &name_);
    }
}

TextureView Texture::create_view() const {
    TextureView view;
    view.texture_ = shared_from_this();
    view.size_ = size_;
    return view;
}

Sampler::Sampler(std::shared_ptr<Context> context, std::string label, std::uint32_t name)
    : GlObject(std::move(context), std::move(label), name) {}

Sampler::~Sampler() {
    if (may_release()) {
        glDeleteSamplers(1, &name_);
    }
}

ShaderModule::ShaderModule(std::shared_ptr<Context> context, std::string label, std::uint32_t vertex,
                           std::uint32_t fragment)
    : GlObject(std::move(context), std::move(label), vertex), fragment_(fragment) {}

ShaderModule::~ShaderModule() {
    if (may_release()) {
        glDeleteShader(name_);
        glDeleteShader(fragment_);
    }
}

RenderPipeline::RenderPipeline(std::shared_ptr<Context> context, RenderPipelineDescriptor descriptor,
                               std::uint32_t program, std::uint32_t vertex_array)
    : GlObject(std::move(context), descriptor.label, program),
      descriptor_(std::move(descriptor)),
      vertex_array_(vertex_array) {
    descriptor_.shader.reset();
}

RenderPipeline::~RenderPipeline() {
    if (may_release()) {
        glDeleteVertexArrays(1, &vertex_array_);
        glDeleteProgram(name_);
    }
}

const BindingResource* BindGroup::find(std::uint32_t binding) const {
    for (const auto& entry : entries) {
        if (entry.binding == binding) {
            return &entry.resource;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Device

Device::Device(std::shared_ptr<Context> context) : context_(std::move(context)) {}

const Limits& Device::limits() const { return context_->limits; }

const std::string& Device::adapter_name() const { return context_->adapter_name; }

bool Device::on_context_thread() const { return std::this_thread::get_id() == context_->owner; }

std::shared_ptr<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) const {
    const std::vector<std::byte> zeros(descriptor.size);
    return create_buffer_init(descriptor.label, descriptor.usage, zeros);
}

std::shared_ptr<Buffer> Device::create_buffer_init(std::string label, BufferUsage usage,
                                                   std::span<const std::byte> contents) const {
    GLuint name = 0;
    if (detail::on_owner_thread(*context_, "buffer creation", label)) {
        glGenBuffers(1, &name);
        // The copy target touches no vertex array state.
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        detail::set_label(*context_, GL_BUFFER, name, label);
        const bool rewritten = contains(usage, BufferUsage::CopyDst);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(contents.size()), contents.data(),
                     rewritten ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    return std::make_shared<Buffer>(context_, std::move(label), name, contents.size(), usage);
}

Result<std::shared_ptr<Texture>> Device::create_texture(const TextureDescriptor& descriptor) const {
    const auto [width, height] = descriptor.size;
    if (width == 0 || height == 0) {
        return Err{fmt::format("Texture '{}' of {}x{} pixels has no area", descriptor.label, width, height)};
    }
    const std::uint32_t largest = context_->limits.max_texture_dimension_2d;
    if (width > largest || height > largest) {
        return Err{
            fmt::format("Texture '{}' of {}x{} pixels is larger than the GPU's largest texture side of {} pixels",
                        descriptor.label, width, height, largest)};
    }
    if (!detail::on_owner_thread(*context_, "texture creation", descriptor.label)) {
        return Err{fmt::format("Texture '{}' made off the thread that owns the GL context", descriptor.label)};
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    detail::set_label(*context_, GL_TEXTURE, name, descriptor.label);
    // One level: complete without mipmaps, whatever sampler is bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format(descriptor.format)), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR && error != GL_OUT_OF_MEMORY) {
        log::error(LOG_TARGET, "GL error 0x{:x} pending when texture '{}' was made", error, descriptor.label);
    }
    if (error == GL_OUT_OF_MEMORY) {
        glDeleteTextures(1, &name);
        return Err{fmt::format("Texture '{}' of {}x{} pixels does not fit in the GPU's memory", descriptor.label, width,
                               height)};
    }
    GLuint framebuffer = 0;
    if (contains(descriptor.usage, TextureUsage::RenderAttachment)) {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        detail::set_label(*context_, GL_FRAMEBUFFER, framebuffer, descriptor.label);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &name);
            return Err{
                fmt::format("Texture '{}' cannot be drawn into (framebuffer status 0x{:x})", descriptor.label, status)};
        }
    }
    return std::make_shared<Texture>(context_, descriptor, name, framebuffer);
}

std::shared_ptr<Sampler> Device::create_sampler(const SamplerDescriptor& descriptor) const {
    GLuint name = 0;
    if (detail::on_owner_thread(*context_, "sampler creation", descriptor.label)) {
        glGenSamplers(1, &name);
        glBindSampler(0, name);
        detail::set_label(*context_, GL_SAMPLER, name, descriptor.label);
        glBindSampler(0, 0);
        const auto filter = [](FilterMode mode) { return mode == FilterMode::Linear ? GL_LINEAR : GL_NEAREST; };
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, filter(descriptor.mag_filter));
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, filter(descriptor.min_filter));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
        glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
    }
    return std::make_shared<Sampler>(context_, descriptor.label, name);
}

Result<std::shared_ptr<ShaderModule>> Device::create_shader_module(std::string label, std::string_view vertex_glsl,
                                                                   std::string_view fragment_glsl) const {
    if (!detail::on_owner_thread(*context_, "shader creation", label)) {
        return Err{fmt::format("Shader '{}' made off the thread that owns the GL context", label)};
    }
    GLuint names[2] = {0, 0};
    const std::string_view sources[2] = {vertex_glsl, fragment_glsl};
    const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 2; ++i) {
        names[i] = glCreateShader(stages[i]);
        detail::set_label(*context_, GL_SHADER, names[i], label);
        const GLchar* text = sources[i].data();
        const auto length = static_cast<GLint>(sources[i].size());
        glShaderSource(names[i], 1, &text, &length);
        glCompileShader(names[i]);
        GLint compiled = GL_FALSE;
        glGetShaderiv(names[i], GL_COMPILE_STATUS, &compiled);
        if (compiled != GL_TRUE) {
            const std::string reason = info_log(names[i], false);
            glDeleteShader(names[0]);
            glDeleteShader(names[1]);
            return Err{fmt::format("Shader '{}' ({} stage) does not compile: {}", label, i == 0 ? "vertex" : "fragment",
                                   reason)};
        }
    }
    return std::make_shared<ShaderModule>(context_, std::move(label), names[0], names[1]);
}

Result<std::shared_ptr<RenderPipeline>> Device::create_render_pipeline(RenderPipelineDescriptor descriptor) const {
    if (!detail::on_owner_thread(*context_, "pipeline creation", descriptor.label)) {
        return Err{fmt::format("Pipeline '{}' made off the thread that owns the GL context", descriptor.label)};
    }
    if (!descriptor.shader) {
        return Err{fmt::format("Pipeline '{}' has no shader", descriptor.label)};
    }
    const GLuint program = glCreateProgram();
    detail::set_label(*context_, GL_PROGRAM, program, descriptor.label);
    glAttachShader(program, descriptor.shader->vertex_name());
    glAttachShader(program, descriptor.shader->fragment_name());
    glLinkProgram(program);
    glDetachShader(program, descriptor.shader->vertex_name());
    glDetachShader(program, descriptor.shader->fragment_name());
    const auto fail = [&](std::string reason) -> Result<std::shared_ptr<RenderPipeline>> {
        glUseProgram(0);
        glDeleteProgram(program);
        return Err{fmt::format("Pipeline '{}': {}", descriptor.label, reason)};
    };
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        return fail("does not link: " + info_log(program, true));
    }
    glUseProgram(program);
    for (std::size_t unit = 0; unit < descriptor.textures.size(); ++unit) {
        const auto& texture = descriptor.textures[unit];
        const GLint location = glGetUniformLocation(program, texture.uniform.c_str());
        if (location < 0) {
            return fail(fmt::format("no sampler uniform {}", texture.uniform));
        }
        glUniform1i(location, static_cast<GLint>(unit));
    }
    for (std::size_t point = 0; point < descriptor.uniform_blocks.size(); ++point) {
        const auto& block = descriptor.uniform_blocks[point];
        const GLuint index = glGetUniformBlockIndex(program, block.block.c_str());
        if (index == GL_INVALID_INDEX) {
            return fail(fmt::format("no uniform block {}", block.block));
        }
        GLint size = 0;
        glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        if (size != static_cast<GLint>(block.size)) {
            return fail(fmt::format("uniform block {} is {} bytes, not {}", block.block, size, block.size));
        }
        glUniformBlockBinding(program, index, static_cast<GLuint>(point));
    }
    glUseProgram(0);

    // Core profile draws need a vertex array even without vertex input.
    GLuint vertex_array = 0;
    glGenVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);
    detail::set_label(*context_, GL_VERTEX_ARRAY, vertex_array, descriptor.label);
    if (descriptor.vertex_buffer) {
        for (const auto& attribute : descriptor.vertex_buffer->attributes) {
            glEnableVertexAttribArray(attribute.location);
        }
    }
    glBindVertexArray(0);
    return std::make_shared<RenderPipeline>(context_, std::move(descriptor), program, vertex_array);
}

std::shared_ptr<const BindGroup> Device::create_bind_group(std::string label, const BindGroupLayout& layout,
                                                           std::vector<BindGroupEntry> entries) const {
    auto group = std::make_shared<BindGroup>(BindGroup{std::move(label), layout, std::move(entries)});
    bool matches = group->entries.size() == layout.entries.size();
    for (const auto& slot : layout.entries) {
        const BindingResource* resource = matches ? group->find(slot.binding) : nullptr;
        matches = resource != nullptr;
        if (!matches) {
            break;
        }
        switch (slot.type) {
            case BindingType::FilterableTexture:
            case BindingType::UnfilterableTexture: {
                const auto* view = std::get_if<TextureView>(resource);
                matches = view && view->texture();
                break;
            }
            case BindingType::FilteringSampler:
                matches = std::holds_alternative<std::shared_ptr<const Sampler>>(*resource);
                break;
            case BindingType::UniformBuffer: {
                const auto* buffer = std::get_if<BufferBinding>(resource);
                matches = buffer && buffer->buffer;
                break;
            }
        }
    }
    if (!matches) {
        misuse(group->label, fmt::format("entries do not match the layout '{}'", layout.label));
    }
    return group;
}

CommandEncoder Device::create_command_encoder(std::string label) const {
    return CommandEncoder(context_, std::move(label));
}

// ---------------------------------------------------------------------------
// Queue

Queue::Queue(std::shared_ptr<Context> context) : context_(std::move(context)) {}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    if (offset > buffer.size() || data.size() > buffer.size() - offset) {
        misuse(buffer.label(),
               fmt::format("a write of {} bytes at {} overruns its {} bytes", data.size(), offset, buffer.size()));
        return;
    }
    if (buffer.gl_name() == 0 || !detail::on_owner_thread(*context_, "buffer write", buffer.label())) {
        return;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name());
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                    data.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Queue::write_texture(const Texture& texture, const Argb32View& image) const {
    const PixelSize size = texture.size();
    if (image.width != size.width || image.height != size.height ||
        image.bytes.size() / 4 / std::max(image.width, 1u) < image.height) {
        misuse(texture.label(), fmt::format("an image of {}x{} pixels in {} bytes does not fill {}x{}", image.width,
                                            image.height, image.bytes.size(), size.width, size.height));
        return;
    }
    if (texture.gl_name() == 0 || !detail::on_owner_thread(*context_, "texture write", texture.label())) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture.gl_name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Each pixel read as one native 32-bit 0xAARRGGBB: cairo's ARGB32 on any byte order.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                    GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.bytes.data());
}

// ---------------------------------------------------------------------------
// Recording

CommandEncoder::CommandEncoder(std::shared_ptr<Context> context, std::string label)
    : context_(std::move(context)), label_(std::move(label)) {}

RenderPass CommandEncoder::begin_render_pass(std::string label, RenderPassColorAttachment attachment) {
    return RenderPass(context_, std::move(label), std::move(attachment));
}

namespace {

GLuint target_framebuffer(const TextureView& view) { return view.texture() ? view.texture()->framebuffer_name() : 0; }

void bind_target(const TextureView& view) {
    glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer(view));
    glViewport(0, 0, static_cast<GLsizei>(view.size().width), static_cast<GLsizei>(view.size().height));
}

}  // namespace

RenderPass::RenderPass(std::shared_ptr<Context> context, std::string label, RenderPassColorAttachment attachment)
    : context_(std::move(context)), label_(std::move(label)), target_(std::move(attachment.view)) {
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
    if (attachment.load == LoadOp::Clear) {
        // A clear fills the whole target, whatever mask or scissor the last pass left.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        const Color& c = attachment.clear_value;
        glClearColor(static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                     static_cast<GLfloat>(c.a));
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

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
    active_ = false;
    if (!detail::on_owner_thread(*context_, "render pass end", label_)) {
        return;
    }
    // glClear honours the colour mask: leave the full mask for the next clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (context_->khr_debug) {
        glPopDebugGroup();
    }
}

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
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (indexed) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_->gl_name());
    }

    const auto resource = [&](BindingSlot slot) { return bind_groups_[slot.group].group->find(slot.binding); };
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
        for (const auto& entry : d.bind_group_layouts[slot.group].entries) {
            if (entry.binding == slot.binding && entry.has_dynamic_offset) {
                dynamic = bind_groups_[slot.group].dynamic_offsets[k];
            }
            k += entry.has_dynamic_offset ? 1 : 0;
        }
        const std::uint64_t offset = binding->offset + dynamic;
        const std::uint64_t whole = binding->buffer->size();
        const std::uint64_t size = binding->size.value_or(whole > binding->offset ? whole - binding->offset : 0);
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
