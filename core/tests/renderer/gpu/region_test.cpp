// Frames drawn in part: a pass confined to a rectangle, a rectangle copied from a
// kept picture, and a window that shows a rectangle of its back buffer alone.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gl_harness.h"
#include "platform/sdl_window.h"
#include "platform/x11.h"
#include "platform/xlib.h"

namespace morvelant::core::renderer::gpu {
namespace {

using namespace gpu::testing;
using window::PixelRect;

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};

Color color_of(Rgba c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

bool inside(const PixelRect& r, std::uint32_t x, std::uint32_t y) {
    return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

// Every pixel: `in` inside the rectangle, `out` outside it.
::testing::AssertionResult split(const Readback& frame, const PixelRect& rect, Rgba in, Rgba out) {
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const Rgba want = inside(rect, x, y) ? in : out;
            if (!(frame.at(x, y) == want)) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << frame.at(x, y) << ", not " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class Region : public GpuTest {};

TEST_F(Region, APassConfinedToARectangleClearsAndDrawsThereAlone) {
    auto target = gl().target(40, 30);
    const struct {
        const char* name;
        PixelRect region;
        PixelRect seen;  // the part of it inside the target
    } cases[] = {
        {"inside", {3, 2, 10, 5}, {3, 2, 10, 5}},
        {"over the bottom right corner", {35, 26, 20, 20}, {35, 26, 5, 4}},
        {"over the top left corner", {-4, -3, 6, 5}, {0, 0, 2, 2}},
        {"outside", {50, 50, 4, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        encoder.begin_render_pass("Whole", {target->create_view(), LoadOp::Clear, color_of(RED)}).end();
        // The draw covers the whole target: only the region takes it.
        auto pass = encoder.begin_render_pass("Part", {target->create_view(), LoadOp::Clear, color_of(BLUE)}, c.region);
        pass.end();
        EXPECT_TRUE(split(gl().read(*target), c.seen, BLUE, RED));
        // The next pass without a region is whole again.
        encoder.begin_render_pass("Whole", {target->create_view(), LoadOp::Clear, color_of(BLUE)}).end();
        EXPECT_TRUE(split(gl().read(*target), {}, RED, BLUE));
    }
    EXPECT_EQ(gl().gl_error(), GL_NO_ERROR);
}

TEST_F(Region, ARectangleIsCopiedPixelForPixelAndNothingElse) {
    // Every pixel different, so a copy off by a row or a column shows.
    Argb32Image pattern(24, 16);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 24; ++x) {
            pattern.set(x, y, {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 77, 255});
        }
    }
    auto source = gl().target(24, 16);
    auto texture = gl().upload(pattern);
    write_quad(gl().queue(), gl().pipelines(), 24, 16, 24, 16);
    {
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        auto pass = gl().quad_pass(encoder, source->create_view(), {});
        pass.set_pipeline(gl().pipelines().static_pipeline);
        pass.set_bind_group(0, texture.bind_group);
        pass.draw_indexed(6);
    }
    const Readback drawn = gl().read(*source);

    for (const PixelRect rect : {PixelRect{5, 3, 7, 9}, PixelRect{20, 12, 10, 10}, PixelRect{0, 0, 24, 16}}) {
        auto destination = gl().target(24, 16);
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        encoder.begin_render_pass("Clear", {destination->create_view(), LoadOp::Clear, color_of(BLUE)}).end();
        encoder.copy_texture_region(*source, destination->create_view(), rect);
        const Readback copied = gl().read(*destination);
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 24; ++x) {
                ASSERT_EQ(copied.at(x, y), inside(rect, x, y) ? drawn.at(x, y) : BLUE) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(gl().gl_error(), GL_NO_ERROR);
}

// What the server shows of a window, read on a connection of the test's own;
// empty while the window cannot be read (not mapped yet).
Readback read_shown(Display* display, ::Window window, PixelSize size) {
    platform::x11::ErrorTrap trap(display);
    XImage* image = XGetImage(display, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    const bool failed = !trap.finish().empty();
    if (failed || !image) {
        if (image) XDestroyImage(image);
        return {};
    }
    Readback out{size.width, size.height, {}};
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            out.pixels.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                  static_cast<std::uint8_t>(p), 255});
        }
    }
    XDestroyImage(image);
    return out;
}

TEST_F(Region, AWindowShowsTheRectangleOfItsBackBufferAndKeepsTheRest) {
    const PixelSize size{48, 32};
    auto made = platform::SdlWindow::create(gl().video(), {.size = size});
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = std::move(made).value();
    window->show();
    auto surface = window->create_gl_surface();
    ASSERT_TRUE(surface.ok()) << surface.error().message;
    window::GlSurface& gl_surface = **surface;
    if (!gl_surface.can_present_region()) GTEST_SKIP() << "this GL shows no part of a back buffer alone";
    platform::x11::DisplayPtr display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display);
    const auto x_window = static_cast<::Window>(window->native_handle());

    const auto fill = [](Rgba c) {
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    // The window is shown once the server has mapped it: until then its front
    // buffer reads nothing.
    const auto shows = [&](auto&& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!wanted(read_shown(display.get(), x_window, size))) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            fill(RED);
            gl_surface.swap_buffers();
            std::this_thread::yield();
        }
        return true;
    };
    fill(RED);
    gl_surface.swap_buffers();
    ASSERT_TRUE(shows([&](const Readback& f) { return !f.pixels.empty() && split(f, {}, BLUE, RED); }));

    const PixelRect rect{7, 5, 20, 11};
    fill(BLUE);
    gl_surface.present_region(rect);
    EXPECT_TRUE(split(read_shown(display.get(), x_window, size), rect, BLUE, RED));
    // An empty rectangle shows nothing.
    gl_surface.present_region({});
    EXPECT_TRUE(split(read_shown(display.get(), x_window, size), rect, BLUE, RED));
    surface->reset();
}

}  // namespace
}  // namespace morvelant::core::renderer::gpu
