// The GPU layer's pure rules: surface choices, limits, labels, and the bytes the
// shaders read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "renderer/gpu/gpu.h"

namespace morvelant::core::renderer::gpu {
namespace {

using F = TextureFormat;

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
    EXPECT_EQ(choose_surface_format(gl_surface_capabilities(false).formats), F::Rgba8Unorm);
}

TEST(SurfaceChoice, FirstPresentAndAlphaModeWhateverTheyAre) {
    const PresentMode immediate_first[] = {PresentMode::Immediate, PresentMode::Fifo};
    EXPECT_EQ(choose_present_mode(immediate_first), PresentMode::Immediate);
    EXPECT_EQ(choose_present_mode({}), std::nullopt);
    const CompositeAlphaMode opaque[] = {CompositeAlphaMode::Opaque};
    EXPECT_EQ(choose_alpha_mode(opaque), CompositeAlphaMode::Opaque);
    EXPECT_EQ(choose_alpha_mode({}), std::nullopt);
    // The GL surface's own first mode is FIFO (swap interval 1).
    EXPECT_EQ(choose_present_mode(gl_surface_capabilities(false).present_modes), PresentMode::Fifo);
}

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
    EXPECT_TRUE(check_gl_version(33, true).ok());
    EXPECT_TRUE(check_gl_version(46, true).ok());
    EXPECT_EQ(check_gl_version(30, true).error(), "OpenGL 3.0 core profile; 3.3 core is needed");
    EXPECT_EQ(check_gl_version(45, false).error(), "OpenGL 4.5 compatibility profile; 3.3 core is needed");
}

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

TEST(Labels, CutBelowTheLimitAtACharacterBoundary) {
    EXPECT_EQ(cut_label("Layer", 256), "Layer");
    EXPECT_EQ(cut_label("abcdef", 4), "abc");      // the limit counts the terminator
    EXPECT_EQ(cut_label("ab\xc3\xa9z", 4), "ab");  // never half of "é"
    EXPECT_EQ(cut_label("ab\xc3\xa9z", 5), "ab\xc3\xa9");
    EXPECT_EQ(cut_label("anything", 0), "");
    EXPECT_EQ(cut_label(std::string(5000, 'x'), 256).size(), 255u);
}

std::array<float, 20> floats_of(const std::array<std::byte, 80>& bytes) {
    std::array<float, 20> f{};
    std::memcpy(f.data(), bytes.data(), bytes.size());
    return f;
}

TEST(Quad, ExtentIsThePictureOverTheWindowWithAZeroSideTakenAsOne) {
    struct Case {
        std::uint32_t pw, ph, w, h;
        float sx, sy;
    } cases[] = {
        {1920, 1080, 1920, 1080, 1.0f, 1.0f},
        {1485, 1080, 1920, 1080, 1485.0f / 1920.0f, 1.0f},
        {40, 20, 100, 80, 0.4f, 0.25f},
        {300, 200, 0, 100, 300.0f, 2.0f},
        {0, 0, 0, 0, 0.0f, 0.0f},
        {4294967295u, 1, 1, 3, 4294967295.0f, 1.0f / 3.0f},
    };
    for (const auto& c : cases) {
        const auto [sx, sy] = quad_extent(c.pw, c.ph, c.w, c.h);
        EXPECT_EQ(sx, c.sx) << c.pw << "/" << c.w;
        EXPECT_EQ(sy, c.sy) << c.ph << "/" << c.h;
    }
}

TEST(Quad, VerticesWindCounterClockwiseWithVZeroAtTheTop) {
    const auto f = floats_of(vertex_bytes(quad_vertices(0.5f, 0.25f)));
    const std::array<float, 20> expected{-0.5f, -0.25f, 0, 0, 1,   // bottom left
                                         0.5f,  -0.25f, 0, 1, 1,   // bottom right
                                         0.5f,  0.25f,  0, 1, 0,   // top right
                                         -0.5f, 0.25f,  0, 0, 0};  // top left
    EXPECT_EQ(f, expected);
    const auto v = quad_vertices(1, 1);
    for (std::size_t t = 0; t < 6; t += 3) {
        const auto& a = v[QUAD_INDICES[t]].position;
        const auto& b = v[QUAD_INDICES[t + 1]].position;
        const auto& c = v[QUAD_INDICES[t + 2]].position;
        const float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(cross, 0.0f) << "triangle " << t / 3;
    }
}

TEST(TransformBytes, MatrixColumnByColumnThenPivotAndAspect) {
    struct Case {
        float degrees;
        float m0, m1, m4, m5;  // cos a, -sin a, sin a, cos a with a = -degrees in radians
    } cases[] = {
        {0.0f, 1, 0, 0, 1},
        {90.0f, 0, 1, -1, 0},
        {-90.0f, 0, -1, 1, 0},
        {180.0f, -1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        const auto f = floats_of(transform_bytes(turn_transform(c.degrees, 0.25f, 0.75f, 1.375f)));
        EXPECT_NEAR(f[0], c.m0, 1e-6) << c.degrees;
        EXPECT_NEAR(f[1], c.m1, 1e-6) << c.degrees;
        EXPECT_NEAR(f[4], c.m4, 1e-6) << c.degrees;
        EXPECT_NEAR(f[5], c.m5, 1e-6) << c.degrees;
        // The rest of the 4x4 is the identity's; then pivot u, v, aspect, 0.
        const std::array<float, 12> rest{f[2], f[3], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], f[15]};
        EXPECT_EQ(rest, (std::array<float, 12>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        EXPECT_EQ((std::array<float, 4>{f[16], f[17], f[18], f[19]}), (std::array<float, 4>{0.25f, 0.75f, 1.375f, 0}));
    }
    // An angle of 0 is the exact identity.
    const auto identity = floats_of(transform_bytes(turn_transform(0.0f, 0.5f, 0.5f, 1.0f)));
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[1], 0.0f);
}

TEST(FadeBytes, TwoRectanglesThenProgressThenZeroPadding) {
    const auto bytes = fade_uniform_bytes({{1, 2, 3, 4}, {5, 6, 7, 8}, 0.25f});
    std::array<float, 12> f{};
    std::memcpy(f.data(), bytes.data(), bytes.size());
    EXPECT_EQ(f, (std::array<float, 12>{1, 2, 3, 4, 5, 6, 7, 8, 0.25f, 0, 0, 0}));
}

TEST(Crossfade, OpacityFallsFromOneToZeroAndIsZeroForNoDuration) {
    struct Case {
        float elapsed, duration, opacity;
    } cases[] = {
        {0.0f, 1.0f, 1.0f},
        {0.25f, 1.0f, 0.75f},
        {1.0f, 1.0f, 0.0f},
        {5.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 0.0f},
        {-1.0f, 1.0f, 1.0f},
        {1.0f, std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(crossfade_opacity(c.elapsed, c.duration), c.opacity) << c.elapsed << "/" << c.duration;
    }
}

TEST(Dim, FactorIsTheBrightnessOrItsLinearLightOnSrgb) {
    EXPECT_FLOAT_EQ(dim_factor(0.3f, false), 0.3f);
    EXPECT_NEAR(dim_factor(0.3f, true), 0.0707f, 1e-4);
    EXPECT_FLOAT_EQ(dim_factor(-0.5f, false), 0.0f);
    EXPECT_FLOAT_EQ(dim_factor(0.0f, true), 0.0f);
    EXPECT_TRUE(is_srgb(F::Bgra8UnormSrgb));
    EXPECT_FALSE(is_srgb(F::Rgba8Unorm));
}

}  // namespace
}  // namespace morvelant::core::renderer::gpu
