#pragma once
// The GL test harness: a hidden SDL window with the engine's context (Mesa llvmpipe
// under Xvfb), offscreen targets to draw into, and the pixels read back top row
// first, so tests compare what a viewer would see.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "renderer/pipelines/uniforms.h"

namespace morvelant::core::renderer::gpu::testing {

using pipelines::GpuTexture;
using pipelines::Pipelines;
using pipelines::Transform;

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

// Whether every channel is within `tolerance` of the expected value.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2);

// A picture in the rasteriser's layout (premultiplied ARGB32, native order, rows
// top first), filled pixel by pixel with premultiplied colours.
class Argb32Image {
public:
    Argb32Image(std::uint32_t width, std::uint32_t height, Rgba fill = {});
    void set(std::uint32_t x, std::uint32_t y, Rgba premultiplied);
    void fill_rect(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom, Rgba color);
    Argb32View view() const;
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint32_t> pixels_;
};

// Pixels read back from GL, top row first.
struct Readback {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgba> pixels;
    Rgba at(std::uint32_t x, std::uint32_t y) const { return pixels.at(std::size_t{y} * width + x); }
};

// The back buffer of the window whose context is current, `size` pixels from its
// bottom left corner, rows flipped to top first.
Readback read_back_buffer(PixelSize size);

class GlHarness {
public:
    explicit GlHarness(PixelSize window_size = {64, 48});
    ~GlHarness();

    Device& device() { return *context_.device; }
    Queue& queue() { return *context_.queue; }
    Surface& surface() { return *context_.surface; }
    const GpuContext& context() const { return context_; }
    const Pipelines& pipelines() const { return *pipelines_; }
    std::shared_ptr<platform::SdlWindow> window() const { return window_; }
    const platform::SdlVideo& video() const { return *video_; }

    // An RGBA8 texture to draw into and to sample.
    std::shared_ptr<Texture> target(std::uint32_t width, std::uint32_t height);
    GpuTexture upload(const Argb32Image& image, std::string label = "Test Texture");
    // A 80-byte transform buffer and its bind group for the Dynamic Pipeline.
    std::shared_ptr<const BindGroup> transform_group(const Transform& transform);

    // glReadPixels of a render target, or of the window's back buffer, rows flipped
    // to top first.
    Readback read(const Texture& texture);
    Readback read_window();
    // The oldest GL error since the last call (GL_NO_ERROR when none).
    unsigned gl_error();

    // A pass into `target` cleared to `clear`, with the shared quad and index buffer
    // bound, as the frame pass binds them.
    RenderPass quad_pass(CommandEncoder& encoder, const TextureView& target, Color clear);

private:
    // The layer makes its context current before each call; the harness's own GL
    // calls need that too once a test has made a second context.
    void make_current();

    std::unique_ptr<platform::SdlVideo> video_;
    std::shared_ptr<platform::SdlWindow> window_;
    GpuContext context_;
    std::shared_ptr<const Pipelines> pipelines_;
};

// One harness per test process (ctest runs each test alone).
class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static GlHarness& gl() { return *harness_; }

private:
    static std::unique_ptr<GlHarness> harness_;
};

}  // namespace morvelant::core::renderer::gpu::testing
