/*
 * Builds a window, a GL context and the pipelines for tests, and turns what was drawn back into
 * pixels they can compare. A test packs a picture into ARGB words, uploads it, draws through a
 * pass that has the shared quad bound, and reads the target or the window back with the rows
 * flipped. The harness's own reads and error checks first make its context current, as GL calls
 * act on whichever context is current. Construction goes from video to window to context to
 * pipelines, and teardown runs the other way.
 */
#include "gl_harness.h"

#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <cstdlib>
#include <string_view>

namespace morvelant::core::renderer::gpu::testing {

// Without the casts the stream would print the 8-bit channels as characters.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
    // Widened to int so the difference can go below zero. The tolerance is inclusive: with 2, a
    // channel of 10 matches 8 to 12.
    const auto off = [&](std::uint8_t a, std::uint8_t e) { return std::abs(int(a) - int(e)) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a)) {
        return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
    }
    return ::testing::AssertionSuccess();
}

Argb32Image::Argb32Image(std::uint32_t width, std::uint32_t height, Rgba fill)
    : width_(width), height_(height), pixels_(std::size_t{width} * height) {
    fill_rect(0, 0, width, height, fill);
}

void Argb32Image::set(std::uint32_t x, std::uint32_t y, Rgba c) {
    // Alpha goes in the top byte, so {1, 2, 3, 255} becomes 0xFF010203. Each channel is widened
    // before its shift because 255 << 24 does not fit in an int. x must be below width_, as at()
    // checks the combined index alone.
    pixels_.at(std::size_t{y} * width_ + x) =
        std::uint32_t{c.a} << 24 | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
}

// right and bottom are exclusive; a rectangle with left >= right or top >= bottom draws nothing.
void Argb32Image::fill_rect(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom,
                            Rgba color) {
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = left; x < right; ++x) {
            set(x, y, color);
        }
    }
}

Argb32View Argb32Image::view() const {
    // The pointer leads into pixels_, so the image must outlive the view. The length is in bytes,
    // 4 to a pixel.
    return {width_, height_, {reinterpret_cast<const std::uint8_t*>(pixels_.data()), pixels_.size() * 4}};
}

namespace {

// Mesa unloads its GL driver when the display closes, and LeakSanitizer then takes
// the caches the driver keeps in its globals for leaks of ours: keep every loaded
// DRI driver for the life of the process.
void pin_gl_drivers() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) {
                static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            }
            // Returning 0 keeps the walk going; any other value would end it at this object.
            return 0;
        },
        &drivers);
    // Opened after the walk, from copied names. RTLD_NOLOAD finds a library that is already loaded
    // and loads nothing new; RTLD_NODELETE then keeps it mapped whatever is closed later.
    for (const auto& driver : drivers) {
        (void)dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

}  // namespace

GlHarness::GlHarness(PixelSize window_size) {
    if (!std::getenv("DISPLAY")) {
        ADD_FAILURE() << "The GL tests need an X server: run them under xvfb-run";
    }
    auto video = platform::SdlVideo::start();
    if (!video.ok()) {
        ADD_FAILURE() << video.error();
        // ADD_FAILURE records the message and carries on, and a constructor has no result to
        // return, so the process ends here before the next step uses a missing value.
        std::abort();
    }
    video_ = std::move(video).value();
    auto window = platform::SdlWindow::create(*video_, {.size = window_size});
    if (!window.ok()) {
        ADD_FAILURE() << window.error();
        std::abort();
    }
    window_ = std::move(window).value();
    auto context = create_gpu_context(window_);
    if (!context.ok()) {
        ADD_FAILURE() << context.error().message;
        std::abort();
    }
    context_ = std::move(context).value();
    // Has to follow the context's creation: the walk sees loaded libraries only, and the GL driver
    // is loaded by then.
    pin_gl_drivers();
    auto pipelines = pipelines::create_pipelines(*context_.device, context_.surface_config.format);
    if (!pipelines.ok()) {
        ADD_FAILURE() << pipelines.error();
        std::abort();
    }
    pipelines_ = std::move(pipelines).value();
}

GlHarness::~GlHarness() {
    // Users go before what they use: pipelines, context, window, video. Each reset of a shared
    // pointer drops the harness's share alone, so a test must let go of its copy from window()
    // before this runs.
    pipelines_.reset();
    context_ = {};
    window_.reset();
    video_.reset();
}

std::shared_ptr<Texture> GlHarness::target(std::uint32_t width, std::uint32_t height) {
    auto texture = device().create_texture({"Test Target",
                                            {width, height},
                                            TextureFormat::Rgba8Unorm,
                                            TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
    // The message, and with it error(), is evaluated only when the check fails.
    EXPECT_TRUE(texture.ok()) << texture.error();
    return std::move(texture).value();
}

GpuTexture GlHarness::upload(const Argb32Image& image, std::string label) {
    auto texture = pipelines::create_texture_bind_group(device(), queue(), image.view(), std::move(label));
    EXPECT_TRUE(texture.ok()) << texture.error();
    return std::move(texture).value();
}

std::shared_ptr<const BindGroup> GlHarness::transform_group(const Transform& transform) {
    // 80 bytes are 20 floats: 16 for the matrix, then pivot u, v, aspect and a zero. CopyDst is
    // there for the write that follows.
    auto buffer = device().create_buffer({"Test Transform", 80, BufferUsage::Uniform | BufferUsage::CopyDst});
    queue().write_buffer(*buffer, 0, pipelines::transform_bytes(transform));
    return device().create_bind_group("Test Transform Bind Group", pipelines().transform_layout,
                                      {{0, BufferBinding(buffer)}});
}

namespace {

Readback read_bound(std::uint32_t width, std::uint32_t height) {
    Readback out{width, height, std::vector<Rgba>(std::size_t{width} * height)};
    std::vector<Rgba> rows(out.pixels.size());
    // Rows must be packed without gaps to match the vector; 4, set again afterwards, is GL's
    // default.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL's rows come bottom first.
    for (std::uint32_t y = 0; y < height; ++y) {
        // With a height of 3, output row 0 comes from GL's row 2 and row 2 from GL's row 0.
        std::copy_n(rows.begin() + std::ptrdiff_t{height - 1 - y} * width, width,
                    out.pixels.begin() + std::ptrdiff_t{y} * width);
    }
    return out;
}

}  // namespace

// Called for its side effect of making the context current; the texture is not used.
void GlHarness::make_current() { (void)surface().get_current_texture(); }

Readback GlHarness::read(const Texture& texture) {
    make_current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, texture.framebuffer_name());
    Readback out = read_bound(texture.size().width, texture.size().height);
    // Leaves the window's framebuffer bound for reading, not the texture's.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

Readback read_back_buffer(PixelSize size) {
    // Bound before glReadBuffer, which sets the read buffer of the bound framebuffer; GL_BACK is
    // not valid for a texture's framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return read_bound(size.width, size.height);
}

Readback GlHarness::read_window() {
    make_current();
    return read_back_buffer(window_->inner_size());
}

unsigned GlHarness::gl_error() {
    // Each context keeps its own errors, so another current context would answer for itself.
    make_current();
    return glGetError();
}

// The caller still sets the pipeline and its bind groups before drawing.
RenderPass GlHarness::quad_pass(CommandEncoder& encoder, const TextureView& target, Color clear) {
    auto pass = encoder.begin_render_pass("Test Pass", {target, LoadOp::Clear, clear});
    pass.set_vertex_buffer(0, pipelines().vertex_buffer);
    pass.set_index_buffer(pipelines().index_buffer, IndexFormat::Uint16);
    return pass;
}

std::unique_ptr<GlHarness> GpuTest::harness_;

void GpuTest::SetUpTestSuite() {
    // Static, so suites derived from GpuTest share this pointer; it is reset after each suite, and
    // a later one in the same process builds a new harness.
    if (!harness_) {
        harness_ = std::make_unique<GlHarness>();
    }
}

void GpuTest::TearDownTestSuite() { harness_.reset(); }

}  // namespace morvelant::core::renderer::gpu::testing
