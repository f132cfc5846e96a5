#include "platform/sdl_window.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace morvelant::core::platform
