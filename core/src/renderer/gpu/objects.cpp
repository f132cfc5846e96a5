// The GL object wrappers and what each of them leans on: the check of the thread
// that owns the context, labels, and the word on a misuse of the layer.

#include <cassert>
#include <utility>

#include "log/log.h"
#include "renderer/gpu/gl.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::LOG_TARGET;

namespace detail {

// Ties GL names to C++ objects and keeps their release on the thread that owns the context. Each
// GlObject holds a share of the Context, so the context outlives the names made in it. A wrapper's
// destructor asks may_release, which goes through on_owner_thread and so makes the context
// current, and only then deletes its names; off that thread they stay undeleted. Misuse is logged
// and then asserts, so a build with NDEBUG carries on after the log line.
Context::~Context() {
    if (std::this_thread::get_id() != owner) {
        // Deleting the context here would run GL on a thread without it.
        log::error(LOG_TARGET, "The GL context was released off the thread that owns it: it is left alive");
        assert(!"GL context released off the thread that owns the context");
        (void)gl.release();
    }
}

// A true result also means that the context is current, so callers can issue GL right after it; on
// false they must skip their GL work.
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
    // GL rejects labels over its length limit, hence the cut. The length is passed explicitly, so
    // the text needs no terminator.
    const std::string cut = cut_label(label, context.max_label_length);
    glObjectLabel(identifier, name, static_cast<GLsizei>(cut.size()), cut.data());
}

void misuse(std::string_view where, std::string_view what) {
    log::error(LOG_TARGET, "{}: {}", where, what);
    assert(!"GPU layer misused");
}

}  // namespace detail

GlObject::GlObject(std::shared_ptr<Context> context, std::string label, std::uint32_t name)
    : context_(std::move(context)), label_(std::move(label)), name_(name) {}

GlObject::~GlObject() = default;

// The name test comes first: an object that holds no GL name can be destroyed on any thread
// without an error.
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
    // shared_from_this needs a texture already held by a shared_ptr; without one it throws
    // std::bad_weak_ptr.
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
    // A linked program no longer needs its shader objects: giving up this reference lets the
    // module go once nobody else holds it.
    descriptor_.shader.reset();
}

RenderPipeline::~RenderPipeline() {
    if (may_release()) {
        glDeleteVertexArrays(1, &vertex_array_);
        glDeleteProgram(name_);
    }
}

// The first entry with the number wins. Null for an absent binding is a normal answer:
// RenderPass::apply hands it to std::get_if, which takes null and gives null back. The pointer
// aims into entries, so changing them can invalidate it.
const BindingResource* BindGroup::find(std::uint32_t binding) const {
    for (const auto& entry : entries) {
        if (entry.binding == binding) {
            return &entry.resource;
        }
    }
    return nullptr;
}

}  // namespace morvelant::core::renderer::gpu
