#include "platform/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#undef Status

#include "e2e_support.h"

namespace morvelant::core::platform {
namespace {

TEST(SdlWindow, HiddenWindowTakesAGlContextAndACpuSurface) {
    auto video = SdlVideo::start();
    ASSERT_TRUE(video.ok()) << video.error();
    auto made = SdlWindow::create(**video, WindowAttributes{.size = {320, 200}});
    ASSERT_TRUE(made.ok()) << made.error();
    auto& window = **made;
    EXPECT_EQ(window.inner_size(), (window::PixelSize{320, 200}));
    EXPECT_DOUBLE_EQ(window.scale_factor(), 1.0);
    {
        auto gl = window.create_gl_surface();
        ASSERT_TRUE(gl.ok()) << gl.error().message;
        EXPECT_EQ((*gl)->drawable_size(), (window::PixelSize{320, 200}));
    }
    auto cpu = window.create_cpu_surface();
    ASSERT_TRUE(cpu.ok()) << cpu.error();
    EXPECT_EQ(window.inner_size(), (window::PixelSize{320, 200}));
    std::vector<std::uint32_t> pixels(320 * 200, 0x00ff8000u);
    EXPECT_TRUE((*cpu)->present(pixels, 320, 200).ok());
    // A picture larger than the window is cut to the window, never overrun.
    std::vector<std::uint32_t> large(640 * 400, 0x000080ffu);
    EXPECT_TRUE((*cpu)->present(large, 640, 400).ok());
    // A picture shorter than its stated size is refused, never read past its end.
    EXPECT_FALSE((*cpu)->present(std::span(pixels).first(100), 320, 200).ok());
}

TEST(SdlWindow, TheCpuSurfaceWaitsUntilTheGlContextIsGone) {
    auto video = SdlVideo::start();
    ASSERT_TRUE(video.ok()) << video.error();
    auto made = SdlWindow::create(**video, WindowAttributes{.size = {64, 48}});
    ASSERT_TRUE(made.ok()) << made.error();
    auto gl = (*made)->create_gl_surface();
    ASSERT_TRUE(gl.ok()) << gl.error().message;
    const auto refused = (*made)->create_cpu_surface();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the window still has an OpenGL context; release it first");
    (*gl).reset();
    auto cpu = (*made)->create_cpu_surface();
    ASSERT_TRUE(cpu.ok()) << cpu.error();
    std::vector<std::uint32_t> pixels(64 * 48, 0x00336699u);
    EXPECT_TRUE((*cpu)->present(pixels, 64, 48).ok());
}

// Only GLX is asked for a part of the back buffer; SDL on EGL (asked for here, taken
// by itself in some set-ups) gives a window shown whole, and draws.
TEST(SdlWindow, OnlyAGlxContextShowsPartOfItsBackBuffer) {
    struct Case {
        const char* force_egl;
        bool regions;  // Mesa's GLX offers GLX_MESA_copy_sub_buffer
    };
    for (const Case c : {Case{"0", true}, Case{"1", false}, Case{"0", true}}) {
        SCOPED_TRACE(c.force_egl);
        // SDL forgets its hints when it quits: set again for each start.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, c.force_egl);
        auto video = SdlVideo::start();
        ASSERT_TRUE(video.ok()) << video.error();
        auto made = SdlWindow::create(**video, WindowAttributes{.size = {64, 48}});
        ASSERT_TRUE(made.ok()) << made.error();
        auto gl = (*made)->create_gl_surface();
        ASSERT_TRUE(gl.ok()) << gl.error().message;
        EXPECT_EQ((*gl)->can_present_region(), c.regions);
        (*gl)->present_region({0, 0, 16, 16});
        (*gl)->swap_buffers();
    }
}

// A preview's window dies with its foreign parent whenever that goes; the GL
// driver must never size a frame from a geometry request that failed.
TEST(SdlWindow, APreviewWhoseParentIsGoneHasNoAreaAndAFailedGeometryIsOnePixel) {
    Display* x = testing::open_test_display();
    ASSERT_NE(x, nullptr);
    auto video = SdlVideo::start();
    ASSERT_TRUE(video.ok()) << video.error();
    const ::Window parent = testing::make_window(x, 0, 0, 320, 200);
    auto made =
        SdlWindow::create(**video, WindowAttributes{.size = {320, 200}, .physical_size = true, .parent = parent});
    ASSERT_TRUE(made.ok()) << made.error();
    auto gl = (*made)->create_gl_surface();
    ASSERT_TRUE(gl.ok()) << gl.error().message;
    EXPECT_EQ((*gl)->drawable_size(), (window::PixelSize{320, 200}));

    XDestroyWindow(x, parent);
    XSync(x, False);
    // Asked before a frame: the frame is not drawn.
    EXPECT_EQ((*gl)->drawable_size(), (window::PixelSize{0, 0}));

    // A library loaded at run time (the GL driver) finds the function the way
    // dlsym does, and may read the sizes of a failed request.
    using Function = int (*)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    const auto geometry = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
    ASSERT_NE(geometry, nullptr);
    ::Window root = 0;
    int at_x = -7;
    int at_y = -7;
    unsigned width = 0xdeadbeef;
    unsigned height = 0xdeadbeef;
    unsigned border = 0;
    unsigned depth = 0;
    EXPECT_EQ(geometry(x, static_cast<Drawable>((*made)->native_handle()), &root, &at_x, &at_y, &width, &height,
                       &border, &depth),
              0);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(at_x, 0);
    EXPECT_EQ(at_y, 0);
    // A window that exists is answered as Xlib answers.
    ASSERT_NE(geometry(x, DefaultRootWindow(x), &root, &at_x, &at_y, &width, &height, &border, &depth), 0);
    EXPECT_EQ(width, static_cast<unsigned>(DisplayWidth(x, DefaultScreen(x))));
    EXPECT_EQ(height, static_cast<unsigned>(DisplayHeight(x, DefaultScreen(x))));
    (*gl).reset();
    (*made).reset();
    XCloseDisplay(x);
}

}  // namespace
}  // namespace morvelant::core::platform
