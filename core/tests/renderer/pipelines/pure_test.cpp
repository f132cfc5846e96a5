// The clock's pipelines' pure rules: the shared quad, the bytes the shaders read,
// the dim factor and the size a picture is rasterised at for the GPU.

#include <gtest/gtest.h>

#include <cstring>

#include "renderer/pipelines/dim.h"
#include "renderer/pipelines/texture.h"
#include "renderer/pipelines/uniforms.h"
#include "renderer/pipelines/vertices.h"

namespace morvelant::core::renderer::pipelines {
namespace {

using gpu::is_srgb;
using F = gpu::TextureFormat;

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

TEST(Quad, APictureCentredInTheWindowStartsOnAWholePixel) {
    const struct {
        PixelSize picture, window;
        PixelOffset offset;
    } cases[] = {
        {{1336, 972}, {1920, 1080}, {292, 54}}, {{950, 691}, {1366, 768}, {208, 39}},  // 38.5 rounds away from zero
        {{320, 240}, {321, 240}, {1, 0}},       {{11, 4}, {8, 4}, {-2, 0}},            // larger than the window: -1.5
        {{300, 200}, {0, 100}, {-150, -50}},                                           // a side of 0 counts as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centred_offset(c.picture, c.window), c.offset) << c.picture.width << "x" << c.picture.height;
        // The corners, back in window pixels, are those whole pixels.
        const auto v = centred_quad(c.picture, c.window);
        const float w = c.window.width == 0 ? 1.0f : static_cast<float>(c.window.width);
        const float h = c.window.height == 0 ? 1.0f : static_cast<float>(c.window.height);
        const auto px = [&](float clip) { return (clip + 1.0f) * w / 2.0f; };
        const auto py = [&](float clip) { return (1.0f - clip) * h / 2.0f; };
        // (Up to the float steps of the way back: a half pixel is what must not be.)
        EXPECT_NEAR(px(v[3].position[0]), static_cast<float>(c.offset.x), 1e-3);
        EXPECT_NEAR(py(v[3].position[1]), static_cast<float>(c.offset.y), 1e-3);
        EXPECT_NEAR(px(v[1].position[0]), static_cast<float>(c.offset.x + c.picture.width), 1e-3);
        EXPECT_NEAR(py(v[1].position[1]), static_cast<float>(c.offset.y + c.picture.height), 1e-3);
        EXPECT_EQ(v[3].tex_coords, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(v[1].tex_coords, (std::array<float, 2>{1.0f, 1.0f}));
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

TEST(Dim, FactorIsTheBrightnessOrItsLinearLightOnSrgb) {
    EXPECT_FLOAT_EQ(dim_factor(0.3f, false), 0.3f);
    EXPECT_NEAR(dim_factor(0.3f, true), 0.0707f, 1e-4);
    EXPECT_FLOAT_EQ(dim_factor(-0.5f, false), 0.0f);
    EXPECT_FLOAT_EQ(dim_factor(0.0f, true), 0.0f);
    EXPECT_TRUE(is_srgb(F::Bgra8UnormSrgb));
    EXPECT_FALSE(is_srgb(F::Rgba8Unorm));
}

TEST(TextureSize, ThePicturesLargestSideStaysWithinTheGpusLimit) {
    // Within the limit the area is rasterised as it is.
    EXPECT_EQ(texture_capped({3456, 1944}, 8192), (PixelSize{3456, 1944}));
    // Beyond it, the box is cut to the limit; the drawing fitted in keeps its aspect.
    EXPECT_EQ(texture_capped({3456, 1944}, 2048), (PixelSize{2048, 1944}));
    EXPECT_EQ(texture_capped({20000, 300}, 8192), (PixelSize{8192, 300}));

    // A picture drawn whole is scaled into the cut box.
    const auto picture = [](PixelSize size, std::uint32_t max_side) {
        return scaled_into(size, texture_capped(size, max_side));
    };
    EXPECT_EQ(picture({122, 21}, 8192), (PixelSize{122, 21}));
    EXPECT_EQ(picture({10000, 1000}, 8192), (PixelSize{8192, 819}));
    EXPECT_EQ(picture({100000, 1}, 8192), (PixelSize{8192, 1}));
}

}  // namespace
}  // namespace morvelant::core::renderer::pipelines
