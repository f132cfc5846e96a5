// The GPU layer's pure rules: surface choices, limits and labels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "renderer/gpu/gpu.h"

namespace morvelant::core::renderer::gpu {
namespace {

using F = TextureFormat;

// Checks rules that work on plain values, so no window or GL context is needed: picking a
// surface's format and modes from what it offers, measuring limits and versions against the
// engine's needs, sorting adapters by their strings, and shortening labels. Tables of cases go
// through each chooser or check where there are many inputs. The GL surface's own capability lists
// pass through the same choosers, which ties the rules to what that surface offers.
TEST(SurfaceChoice, FirstNonSrgbFormatElseTheFirst) {
    struct Case {
        std::vector<F> formats;
        std::optional<F> chosen;
    } cases[] = {
        {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, F::Rgba8Unorm},
        {{F::Bgra8UnormSrgb, F::Rgba8UnormSrgb, F::Bgra8Unorm, F::Rgba8Unorm}, F::Bgra8Unorm},
        {{F::Bgra8UnormSrgb, F::Rgba8UnormSrgb}, F::Bgra8UnormSrgb},
        {{F::Rgba8Unorm}, F::Rgba8Unorm},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_surface_format(c.formats), c.chosen);
    }
    // The GL surface lists sRGB first when the visual can encode it; we never take it.
    EXPECT_EQ(choose_surface_format(gl_surface_capabilities(true).formats), F::Rgba8Unorm);
    // Both kinds of visual must end at the same format.
    EXPECT_EQ(choose_surface_format(gl_surface_capabilities(false).formats), F::Rgba8Unorm);
}

TEST(SurfaceChoice, FirstPresentAndAlphaModeWhateverTheyAre) {
    // Fifo is offered too, so this shows that the order of the list decides and not a preference
    // for one mode.
    const PresentMode immediate_first[] = {PresentMode::Immediate, PresentMode::Fifo};
    EXPECT_EQ(choose_present_mode(immediate_first), PresentMode::Immediate);
    // An empty list gives no choice rather than a default.
    EXPECT_EQ(choose_present_mode({}), std::nullopt);
    const CompositeAlphaMode opaque[] = {CompositeAlphaMode::Opaque};
    EXPECT_EQ(choose_alpha_mode(opaque), CompositeAlphaMode::Opaque);
    EXPECT_EQ(choose_alpha_mode({}), std::nullopt);
    // The GL surface's own first mode is FIFO (swap interval 1).
    EXPECT_EQ(choose_present_mode(gl_surface_capabilities(false).present_modes), PresentMode::Fifo);
}

// The first row sits exactly on all three minimums, so the comparisons must accept equality. Each
// failing row falls short in one limit alone, which pins its message to that limit.
TEST(DeviceChecks, OnlyTheLimitsTheEngineUsesAndTheirShortfall) {
    struct Case {
        Limits limits;
        const char* error;  // nullptr: enough
    } cases[] = {
        {{8192, 80, 2}, nullptr},
        {{16384, 65536, 32}, nullptr},
        {{4096, 65536, 32}, "the largest texture is 4096 pixels wide; 8192 are needed"},
        {{8192, 64, 32}, "uniform blocks hold 64 bytes; 80 are needed"},
        {{8192, 16384, 1}, "a fragment shader reads 1 textures; 2 are needed"},
    };
    for (const auto& c : cases) {
        const Status status = check_limits(c.limits);
        if (c.error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), c.error);
        } else {
            EXPECT_TRUE(status.ok()) << status.error();
        }
    }
    // The version is ten times the major number plus the minor, so 33 is 3.3. The flag tells a
    // core profile: 4.5 is refused without it although the number is high enough.
    EXPECT_TRUE(check_gl_version(33, true).ok());
    EXPECT_TRUE(check_gl_version(46, true).ok());
    EXPECT_EQ(check_gl_version(30, true).error(), "OpenGL 3.0 core profile; 3.3 core is needed");
    EXPECT_EQ(check_gl_version(45, false).error(), "OpenGL 4.5 compatibility profile; 3.3 core is needed");
}

// Some strings hold misleading words. The virgl row names an Intel GPU in brackets and must still
// be virtual, and the Radeon row mentions LLVM without being a software renderer.
TEST(DeviceChecks, DeviceTypeFromTheRendererString) {
    struct Case {
        const char* renderer;
        const char* vendor;
        DeviceType type;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", DeviceType::Cpu},
        {"softpipe", "Mesa/X.org", DeviceType::Cpu},
        {"Software Rasterizer", "Mesa Project", DeviceType::Cpu},
        {"Google SwiftShader", "Google", DeviceType::Cpu},
        {"virgl (Intel(R) UHD Graphics 620)", "Red Hat", DeviceType::VirtualGpu},
        {"SVGA3D; build: RELEASE;", "VMware, Inc.", DeviceType::VirtualGpu},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", DeviceType::IntegratedGpu},
        {"NVIDIA GeForce RTX 3070/PCIe/SSE2", "NVIDIA Corporation", DeviceType::DiscreteGpu},
        {"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49)", "AMD", DeviceType::Other},
        {"", "", DeviceType::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guess_device_type(c.renderer, c.vendor), c.type) << c.renderer;
    }
    EXPECT_EQ(device_type_name(DeviceType::Cpu), "Cpu");
    EXPECT_EQ(device_type_name(DeviceType::Other), "Other");
}

// With a limit of 4 there is room for three bytes. In the accented text the third byte is the
// first half of a two-byte character, so the cut moves back to two bytes. A limit of 0 has no room
// even for the terminator and gives an empty label.
TEST(Labels, CutBelowTheLimitAtACharacterBoundary) {
    EXPECT_EQ(cut_label("Layer", 256), "Layer");
    EXPECT_EQ(cut_label("abcdef", 4), "abc");      // the limit counts the terminator
    EXPECT_EQ(cut_label("ab\xc3\xa9z", 4), "ab");  // never half of "é"
    EXPECT_EQ(cut_label("ab\xc3\xa9z", 5), "ab\xc3\xa9");
    EXPECT_EQ(cut_label("anything", 0), "");
    EXPECT_EQ(cut_label(std::string(5000, 'x'), 256).size(), 255u);
}

}  // namespace
}  // namespace morvelant::core::renderer::gpu
