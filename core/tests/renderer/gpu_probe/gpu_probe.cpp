// A process of its own for what a test cannot do in-process:
//   gpu_probe context        runs create_gpu_context on a hidden window and prints
//                            "ok <renderer>" or "<NoGpu|Other>: <message>"; the caller
//                            sets the environment (LIBGL_DRIVERS_PATH, MESA_GL_VERSION_OVERRIDE)
//                            before the GL library is ever loaded.
//   gpu_probe show <ms> [b]  draws a small clock-like scene through the pipelines into a
//                            visible window for <ms> milliseconds, for a screenshot, dimmed
//                            to brightness b (default 1).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "platform/sdl_window.h"
#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/dim.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "renderer/pipelines/uniforms.h"

namespace {

using namespace morvelant::core;
using namespace morvelant::core::renderer::gpu;
using namespace morvelant::core::renderer::pipelines;

// Runs the GPU setup in a separate process, in one of two modes picked by main from the first
// argument. Both start SDL video, make a window and pass it to create_gpu_context. The context
// mode reports the outcome as text and exits. The show mode goes on to paint a dial and two hands
// on the CPU, uploads them as textures, and draws them in layers frame after frame, dimming each
// frame before it is presented.
int probe_context() {
    auto video = platform::SdlVideo::start();
    if (!video.ok()) {
        std::printf("video: %s\n", video.error().c_str());
        // Without video or a window the question cannot be put at all, so the status is non-zero
        // and run_probe's check of it fails.
        return 2;
    }
    auto window = platform::SdlWindow::create(**video, {.size = {64, 64}});
    if (!window.ok()) {
        std::printf("window: %s\n", window.error().c_str());
        return 2;
    }
    auto context = create_gpu_context(*window);
    if (!context.ok()) {
        const auto& error = context.error();
        std::printf("%s: %s\n", error.kind == renderer::RendererError::Kind::NoGpu ? "NoGpu" : "Other",
                    error.message.c_str());
        // A refused context is a valid answer, so the status stays 0 and the caller judges the
        // text.
        return 0;
    }
    std::printf("ok %s\n", context->device->adapter_name().c_str());
    return 0;
}

// Premultiplied ARGB32 in native order: one uint32 0xAARRGGBB per pixel.
struct Picture {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> pixels;

    // The width is widened before multiplying, so the product cannot wrap at 32 bits. Zeroed
    // pixels are fully transparent.
    Picture(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h, 0) {}
    // Coverage `a` of a straight colour, premultiplied and laid over what is there.
    void blend(std::uint32_t x, std::uint32_t y, float r, float g, float b, float a) {
        std::uint32_t& p = pixels[std::size_t{y} * width + x];
        // Computes one channel and shifts it into place. Inputs from 0 to 1 keep the result within
        // 0 to 255, so it cannot spill into the next channel. Red 0.8 at coverage 0.5 over an
        // empty pixel gives alpha 128 and red 102.
        const auto channel = [&](int shift, float value) {
            const float below = static_cast<float>((p >> shift) & 0xff) / 255.0f;
            return static_cast<std::uint32_t>(std::lround((value * a + below * (1 - a)) * 255.0f)) << shift;
        };
        // Alpha is blended as a colour of 1.0, which makes it a plus what was below times (1 - a).
        // All four channels read the old pixel before it is replaced.
        p = channel(24, 1.0f) | channel(16, r) | channel(8, g) | channel(0, b);
    }
    // Passes on the address of the pixels and their size in bytes, so the Picture must live as
    // long as the view is in use. The temporaries in show last until their upload call has
    // returned.
    Argb32View view() const {
        return {width, height, {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4}};
    }
};

float coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// A dial: a ring with twelve marks, soft edges, transparent outside.
Picture dial(std::uint32_t size) {
    Picture picture(size, size);
    // For a size of 480 the centre is 240, the outer radius 236 and the inner one 216.8.
    const float c = size / 2.0f;
    const float outer = c - 4;
    const float inner = outer - size * 0.04f;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const float dx = x + 0.5f - c;
            const float dy = y + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            picture.blend(x, y, 0.08f, 0.1f, 0.12f, coverage(d - outer));
            // The smaller of two coverages is the overlap of two shapes: inside the outer circle
            // and outside the inner one.
            picture.blend(x, y, 0.1f, 0.8f, 0.45f, std::min(coverage(d - outer), coverage(inner - d)));
            const float angle = std::atan2(dy, dx);
            const float step = 3.14159265f / 6;
            // The remainder is the signed angle to the nearest multiple of 30 degrees, so 40
            // degrees gives 10. Multiplying by the radius makes it a length in pixels, which keeps
            // a mark equally wide along its length.
            const float off = std::fabs(std::remainder(angle, step)) * d;
            if (d < inner - size * 0.02f && d > inner - size * 0.1f) {
                picture.blend(x, y, 0.85f, 0.9f, 0.85f, coverage(off - size * 0.006f));
            }
        }
    }
    return picture;
}

// A hand pointing up from the centre, the dial's size.
Picture hand(std::uint32_t size, float length, float half_width, float r, float g, float b) {
    Picture picture(size, size);
    const float c = size / 2.0f;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const float px = x + 0.5f - c;
            // Rows count downwards, so y is flipped to make positive values point up.
            const float py = c - (y + 0.5f);
            const float tail = static_cast<float>(size) * 0.05f;
            // The larger of the distances past the two ends, negative between them. At size 480
            // with length 115.2 the hand runs from 24 pixels below the centre to 115.2 above it.
            const float along = std::max(py - length, -tail - py);
            const float across = std::fabs(px) - half_width;
            picture.blend(x, y, r, g, b, std::min(coverage(along), coverage(across)));
        }
    }
    return picture;
}

int show(int milliseconds, float brightness) {
    auto video = platform::SdlVideo::start();
    if (!video.ok()) {
        return 2;
    }
    auto made = platform::SdlWindow::create(**video, {.title = "gpu probe", .size = {800, 600}});
    if (!made.ok()) {
        return 2;
    }
    auto window = *made;
    auto context = create_gpu_context(window);
    if (!context.ok()) {
        std::printf("%s\n", context.error().message.c_str());
        return 1;
    }
    auto& device = *context->device;
    auto& queue = *context->queue;
    // The pipelines draw straight into the window's frame, so they are built for the surface's
    // format.
    auto pipelines = create_pipelines(device, context->surface_config.format);
    if (!pipelines.ok()) {
        std::printf("%s\n", pipelines.error().c_str());
        return 1;
    }
    const std::uint32_t side = 480;
    auto face = create_texture_bind_group(device, queue, dial(side).view(), "Dial");
    auto hour = create_texture_bind_group(device, queue, hand(side, side * 0.24f, 6, 0.9f, 0.95f, 0.9f).view(), "Hour");
    auto minute =
        create_texture_bind_group(device, queue, hand(side, side * 0.36f, 4, 0.4f, 0.9f, 0.6f).view(), "Minute");
    if (!face.ok() || !hour.ok() || !minute.ok()) {
        return 1;
    }
    struct Turned {
        // Borrowed from `hour` and `minute`, which must outlive the list. The buffer and group
        // start null and are filled by the loop below.
        const GpuTexture* texture;
        float degrees;
        std::shared_ptr<Buffer> buffer;
        std::shared_ptr<const BindGroup> group;
    };
    std::vector<Turned> hands{{&*hour, 300.0f, nullptr, nullptr}, {&*minute, 50.0f, nullptr, nullptr}};
    for (auto& h : hands) {
        h.buffer = device.create_buffer({"Hand Transform", 80, BufferUsage::Uniform | BufferUsage::CopyDst});
        h.group = device.create_bind_group("Hand Transform Bind Group", (*pipelines)->transform_layout,
                                           {{0, BufferBinding{h.buffer}}});
        queue.write_buffer(*h.buffer, 0, transform_bytes(turn_transform(h.degrees, 0.5f, 0.5f, 1.0f)));
    }
    auto dim = create_dim_pipeline(device, context->surface_config.format);
    if (!dim.ok()) {
        return 1;
    }

    const auto frame = [&](float level) {
        // A refused frame is skipped without ending the program; the loop simply tries again.
        auto texture = context->surface->get_current_texture();
        if (!texture.ok()) {
            return;
        }
        const auto size = texture->view.size();
        // Written anew for each frame, since the window may have changed size while the pictures
        // stay 480 pixels wide.
        write_quad(queue, **pipelines, side, side, size.width, size.height);
        auto encoder = device.create_command_encoder("Probe Encoder");
        {
            // The pass lives in its own block, so it is gone before draw_dim records into the same
            // encoder. The face is drawn first because the hands blend over it.
            auto pass = encoder.begin_render_pass("Probe Pass",
                                                  {texture->create_view(), LoadOp::Clear, {0.02, 0.03, 0.05, 1.0}});
            pass.set_vertex_buffer(0, (*pipelines)->vertex_buffer);
            pass.set_index_buffer((*pipelines)->index_buffer, IndexFormat::Uint16);
            pass.set_pipeline((*pipelines)->static_pipeline);
            pass.set_bind_group(0, face->bind_group);
            pass.draw_indexed(6);
            pass.set_pipeline((*pipelines)->dynamic_pipeline);
            for (const auto& h : hands) {
                // Each hand has a buffer of its own, so its transform starts at offset 0.
                const std::uint32_t offsets[] = {0};
                pass.set_bind_group(0, h.texture->bind_group);
                pass.set_bind_group(1, h.group, offsets);
                pass.draw_indexed(6);
            }
        }
        draw_dim(*dim, encoder, texture->create_view(), level);
        context->surface->present();
    };
    // A frame drawn while hidden is undefined once the window shows: draw after.
    frame(brightness);
    window->show();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        frame(brightness);
        // Limits the loop to about 60 frames a second even where presenting does not wait for the
        // display.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The log goes to stderr because run_probe reads stdout and expects the result at its very
    // start.
    morvelant::log::install(morvelant::log::parse_filter("info"), morvelant::log::ColorStyle::Never,
                            morvelant::log::stderr_sink());
    if (argc >= 2 && std::strcmp(argv[1], "context") == 0) {
        return probe_context();
    }
    if (argc >= 3 && std::strcmp(argv[1], "show") == 0) {
        // Text that is no number becomes 0 here: the window then closes at once, or the brightness
        // is 0.
        return show(std::atoi(argv[2]), argc >= 4 ? std::strtof(argv[3], nullptr) : 1.0f);
    }
    std::fprintf(stderr, "usage: %s context | show <ms> [brightness]\n", argv[0]);
    return 2;
}
