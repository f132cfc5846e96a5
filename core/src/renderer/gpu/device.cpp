// The device: it makes buffers, textures, samplers, shaders, pipelines and bind
// groups, checking each against the GPU's limits and the layouts.

#include <algorithm>
#include <utility>

#include "log/log.h"
#include "renderer/gpu/gl.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::LOG_TARGET;
using detail::misuse;

namespace {

// Both channel orders share one internal format, so only the sRGB encoding changes the choice
// here.
GLenum internal_format(TextureFormat format) { return is_srgb(format) ? GL_SRGB8_ALPHA8 : GL_RGBA8; }

// Serves shaders and programs alike. GL's length counts the terminator, but written does not: the
// log "err\n" has length 5 and written 4, and trimming leaves "err". An object without a log
// reports 0; the one byte kept then is cut away by the resize.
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

Device::Device(std::shared_ptr<Context> context) : context_(std::move(context)) {}

const Limits& Device::limits() const { return context_->limits; }

const std::string& Device::adapter_name() const { return context_->adapter_name; }

// Compares with the thread that ran create_gpu_context, and unlike the creation methods makes no
// GL call.
bool Device::on_context_thread() const { return std::this_thread::get_id() == context_->owner; }

std::shared_ptr<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) const {
    // glBufferData given no data leaves the contents undefined; sending zeros gives a new buffer
    // known contents at the cost of one temporary copy.
    const std::vector<std::byte> zeros(descriptor.size);
    return create_buffer_init(descriptor.label, descriptor.usage, zeros);
}

std::shared_ptr<Buffer> Device::create_buffer_init(std::string label, BufferUsage usage,
                                                   std::span<const std::byte> contents) const {
    // Off the owner thread the name stays 0, and a Buffer is still returned with the size and
    // usage asked for. This method has no error result, so a caller gets no null pointer to test.
    GLuint name = 0;
    if (detail::on_owner_thread(*context_, "buffer creation", label)) {
        glGenBuffers(1, &name);
        // The copy target touches no vertex array state.
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        // glGenBuffers only reserves a name; the object exists once bound, so a label can be set
        // only after the bind.
        detail::set_label(*context_, GL_BUFFER, name, label);
        // Only a usage hint for the driver: a buffer that will be a copy destination is expected
        // to change, the others to be filled once.
        const bool rewritten = contains(usage, BufferUsage::CopyDst);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(contents.size()), contents.data(),
                     rewritten ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    return std::make_shared<Buffer>(context_, std::move(label), name, contents.size(), usage);
}

// Refuses an empty or oversized texture before touching GL, then makes the storage and, if it is
// to be drawn into, a framebuffer around it. Each failure after a name was made deletes what
// exists so far, so an error leaves no GL object behind.
Result<std::shared_ptr<Texture>> Device::create_texture(const TextureDescriptor& descriptor) const {
    const auto [width, height] = descriptor.size;
    if (width == 0 || height == 0) {
        return Err{fmt::format("Texture '{}' of {}x{} pixels has no area", descriptor.label, width, height)};
    }
    // This is the GPU's own limit: with 16384, a side of 10000 is accepted though required_limits
    // asks for only 8192. A side equal to the limit passes.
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
    // GL's default minifying filter expects mipmaps. These settings apply when no sampler object
    // is bound to the unit; a bound one overrides them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer reserves storage without filling it, so the pixels are undefined until
    // something writes them. The format and type must still be a valid pair even though no data is
    // read.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format(descriptor.format)), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    const GLenum error = glGetError();
    // glGetError can return an error left by an earlier call, so a code other than out of memory
    // is logged and the texture is kept.
    if (error != GL_NO_ERROR && error != GL_OUT_OF_MEMORY) {
        log::error(LOG_TARGET, "GL error 0x{:x} pending when texture '{}' was made", error, descriptor.label);
    }
    if (error == GL_OUT_OF_MEMORY) {
        glDeleteTextures(1, &name);
        return Err{fmt::format("Texture '{}' of {}x{} pixels does not fit in the GPU's memory", descriptor.label, width,
                               height)};
    }
    // Stays 0 for a texture without RenderAttachment usage, which then has no framebuffer of its
    // own.
    GLuint framebuffer = 0;
    if (contains(descriptor.usage, TextureUsage::RenderAttachment)) {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        detail::set_label(*context_, GL_FRAMEBUFFER, framebuffer, descriptor.label);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Unbinding before the status is tested leaves the window's framebuffer bound on both the
        // good and the failing path.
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
        // Binding to unit 0 brings the reserved name to life so that it can be labelled; the unit
        // is then left with no sampler, whatever it had before.
        glBindSampler(0, name);
        detail::set_label(*context_, GL_SAMPLER, name, descriptor.label);
        glBindSampler(0, 0);
        const auto filter = [](FilterMode mode) { return mode == FilterMode::Linear ? GL_LINEAR : GL_NEAREST; };
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, filter(descriptor.mag_filter));
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, filter(descriptor.min_filter));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        // Textures from create_texture have a single level, so these clamps cannot select another;
        // they still bound the value by which GL chooses between the minifying and magnifying
        // filter.
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
        glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
    }
    return std::make_shared<Sampler>(context_, descriptor.label, name);
}

// Compiles the vertex stage, then the fragment stage, and stops at the first that fails with the
// compiler's log in the error. Linking is left to create_render_pipeline, so a mismatch between
// the two stages shows only there.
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
        // A string_view need not end in a null character, so the length is passed explicitly.
        const auto length = static_cast<GLint>(sources[i].size());
        glShaderSource(names[i], 1, &text, &length);
        glCompileShader(names[i]);
        GLint compiled = GL_FALSE;
        glGetShaderiv(names[i], GL_COMPILE_STATUS, &compiled);
        if (compiled != GL_TRUE) {
            const std::string reason = info_log(names[i], false);
            // When the vertex stage fails, names[1] is still 0, which glDeleteShader ignores; both
            // calls are therefore right for either stage.
            glDeleteShader(names[0]);
            glDeleteShader(names[1]);
            return Err{fmt::format("Shader '{}' ({} stage) does not compile: {}", label, i == 0 ? "vertex" : "fragment",
                                   reason)};
        }
    }
    return std::make_shared<ShaderModule>(context_, std::move(label), names[0], names[1]);
}

// Links the shader pair, then ties its samplers and uniform blocks to fixed slots and checks them
// against the descriptor, so a disagreement fails at creation instead of at a draw. The vertex
// array comes last, after the final failing step, so fail has only the program to delete.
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
    // A linked program keeps its own code. Detaching frees the shader objects from it, so the same
    // ShaderModule can serve other pipelines.
    glDetachShader(program, descriptor.shader->vertex_name());
    glDetachShader(program, descriptor.shader->fragment_name());
    const auto fail = [&](std::string reason) -> Result<std::shared_ptr<RenderPipeline>> {
        // Deleting a program in use only marks it for deletion; making none current first lets it
        // go at once.
        glUseProgram(0);
        glDeleteProgram(program);
        return Err{fmt::format("Pipeline '{}': {}", descriptor.label, reason)};
    };
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        return fail("does not link: " + info_log(program, true));
    }
    // glUniform1i writes to the current program, so it must be in use before the sampler loop.
    glUseProgram(program);
    // The position in descriptor.textures is the texture unit: the second entry reads from unit 1.
    // Reordering the list moves the units with it.
    for (std::size_t unit = 0; unit < descriptor.textures.size(); ++unit) {
        const auto& texture = descriptor.textures[unit];
        const GLint location = glGetUniformLocation(program, texture.uniform.c_str());
        // GL also gives -1 for a uniform the linker removed as unused, so a declared sampler that
        // the shader never reads fails here too.
        if (location < 0) {
            return fail(fmt::format("no sampler uniform {}", texture.uniform));
        }
        glUniform1i(location, static_cast<GLint>(unit));
    }
    // As with textures, the position in the list is the binding point: the first block gets 0, the
    // next 1.
    for (std::size_t point = 0; point < descriptor.uniform_blocks.size(); ++point) {
        const auto& block = descriptor.uniform_blocks[point];
        const GLuint index = glGetUniformBlockIndex(program, block.block.c_str());
        if (index == GL_INVALID_INDEX) {
            return fail(fmt::format("no uniform block {}", block.block));
        }
        GLint size = 0;
        glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // Catches a CPU structure that no longer matches the shader's block: a block of 80 bytes
        // described as 64 is refused with both numbers in the message.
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
    // Records only which attributes are enabled; no buffer or data format is set in the vertex
    // array here.
    if (descriptor.vertex_buffer) {
        for (const auto& attribute : descriptor.vertex_buffer->attributes) {
            glEnableVertexAttribArray(attribute.location);
        }
    }
    glBindVertexArray(0);
    return std::make_shared<RenderPipeline>(context_, std::move(descriptor), program, vertex_array);
}

// Checks the entries slot by slot against the layout, by binding number and kind of resource. A
// mismatch is reported through misuse and the group is still returned, so callers get no null
// pointer to signal it.
std::shared_ptr<const BindGroup> Device::create_bind_group(std::string label, const BindGroupLayout& layout,
                                                           std::vector<BindGroupEntry> entries) const {
    auto group = std::make_shared<BindGroup>(BindGroup{std::move(label), layout, std::move(entries)});
    // Equal counts rule out extra entries, which the loop over the layout's slots would not
    // notice. With unequal counts the first pass stops before any lookup.
    bool matches = group->entries.size() == layout.entries.size();
    for (const auto& slot : layout.entries) {
        const BindingResource* resource = matches ? group->find(slot.binding) : nullptr;
        matches = resource != nullptr;
        if (!matches) {
            break;
        }
        switch (slot.type) {
        // Both texture kinds get the same test, a view with a texture behind it; whether the
        // texture can be filtered is not checked here.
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

}  // namespace morvelant::core::renderer::gpu
