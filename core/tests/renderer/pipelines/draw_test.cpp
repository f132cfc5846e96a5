// Pixels drawn by the clock's pipelines on llvmpipe, read back top row first.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "gl_harness.h"
#include "renderer/pipelines/crossfade.h"
#include "renderer/pipelines/dim.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "renderer/pipelines/uniforms.h"
#include "renderer/pipelines/vertices.h"

namespace morvelant::core::renderer::pipelines {
namespace {

using namespace gpu;
using namespace gpu::testing;

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};
constexpr Rgba CLEAR{0, 0, 0, 0};

Color color_of(Rgba c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

Argb32Image top_red_bottom_blue(std::uint32_t width, std::uint32_t height) {
    Argb32Image image(width, height, BLUE);
    image.fill_rect(0, 0, width, height / 2, RED);
    return image;
}

class Draw : public GpuTest {
protected:
    // Draws `texture` on the shared quad, fitted to pw x ph in the target, with the
    // Static Pipeline.
    void draw_static(const TextureView& target, const GpuTexture& texture, Color clear, std::uint32_t pw,
                     std::uint32_t ph) {
        write_quad(gl().queue(), gl().pipelines(), pw, ph, target.size().width, target.size().height);
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        auto pass = gl().quad_pass(encoder, target, clear);
        pass.set_pipeline(gl().pipelines().static_pipeline);
        pass.set_bind_group(0, texture.bind_group);
        pass.draw_indexed(6);
    }

    // Draws `texture` once per transform with the Dynamic Pipeline, on the shared
    // quad over the whole target.
    void draw_dynamic(const Texture& target, const GpuTexture& texture, Color clear,
                      const std::vector<std::shared_ptr<const BindGroup>>& transforms) {
        write_quad(gl().queue(), gl().pipelines(), 1, 1, 1, 1);
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        auto pass = gl().quad_pass(encoder, target.create_view(), clear);
        pass.set_pipeline(gl().pipelines().dynamic_pipeline);
        const std::uint32_t offsets[] = {0};
        for (const auto& transform : transforms) {
            pass.set_bind_group(0, texture.bind_group);
            pass.set_bind_group(1, transform, offsets);
            pass.draw_indexed(6);
        }
    }

    void TearDown() override { EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR)); }
};

TEST_F(Draw, StaticTextureComesOutTheRightWayUpOffscreenAndInTheWindow) {
    const auto texture = gl().upload(top_red_bottom_blue(4, 4));
    const auto target = gl().target(32, 32);
    draw_static(target->create_view(), texture, color_of(BLACK), 32, 32);
    const Readback offscreen = gl().read(*target);
    EXPECT_TRUE(near(offscreen.at(16, 3), RED));
    EXPECT_TRUE(near(offscreen.at(16, 28), BLUE));

    // The window: a picture of half its size, centred, on a mid-grey clear that
    // must stay 128 (no sRGB encoding of the frame).
    auto frame = gl().surface().get_current_texture();
    ASSERT_TRUE(frame.ok()) << frame.error();
    const PixelSize size = frame->view.size();
    draw_static(frame->create_view(), texture, {0.5, 0.5, 0.5, 1.0}, size.width / 2, size.height / 2);
    const Readback window = gl().read_window();
    EXPECT_TRUE(near(window.at(size.width / 2, size.height / 4 + 2), RED));
    EXPECT_TRUE(near(window.at(size.width / 2, size.height * 3 / 4 - 2), BLUE));
    EXPECT_TRUE(near(window.at(1, 1), {128, 128, 128, 255}, 1));
    EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    gl().surface().present();
}

// A 40x40 picture with a bar from the centre (20, 20) up to y = 4: its tip at 12 px
// from the centre tells where it points after the turn.
struct Tips {
    bool up, right, down, left;
};

Tips tips_of(const Readback& r) {
    const auto lit = [&](std::uint32_t x, std::uint32_t y) { return near(r.at(x, y), WHITE, 8); };
    return {lit(20, 8), lit(32, 20), lit(20, 32), lit(8, 20)};
}

class Turn : public Draw {
protected:
    void SetUp() override {
        Argb32Image bar(40, 40, CLEAR);
        bar.fill_rect(18, 4, 22, 22, WHITE);
        bar_ = gl().upload(bar, "Bar");
    }

    Readback draw_turns(std::initializer_list<float> degrees) {
        const auto target = gl().target(40, 40);
        std::vector<std::shared_ptr<const BindGroup>> transforms;
        for (float d : degrees) {
            transforms.push_back(gl().transform_group(turn_transform(d, 0.5f, 0.5f, 1.0f)));
        }
        draw_dynamic(*target, bar_, color_of(BLACK), transforms);
        return gl().read(*target);
    }

    GpuTexture bar_;
};

TEST_F(Turn, PositiveDegreesTurnClockwiseOnScreen) {
    struct Case {
        float degrees;
        Tips expected;
    } cases[] = {
        {0.0f, {true, false, false, false}},
        {90.0f, {false, true, false, false}},
        {-90.0f, {false, false, false, true}},
        {180.0f, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        const Tips tips = tips_of(draw_turns({c.degrees}));
        EXPECT_EQ(tips.up, c.expected.up) << c.degrees;
        EXPECT_EQ(tips.right, c.expected.right) << c.degrees;
        EXPECT_EQ(tips.down, c.expected.down) << c.degrees;
        EXPECT_EQ(tips.left, c.expected.left) << c.degrees;
    }
}

TEST_F(Turn, EachDrawOfAPassUsesItsOwnTransform) {
    const Tips tips = tips_of(draw_turns({90.0f, -90.0f}));
    EXPECT_TRUE(tips.right);
    EXPECT_TRUE(tips.left);
    EXPECT_FALSE(tips.up);
    EXPECT_FALSE(tips.down);
}

TEST_F(Turn, AWideTextureTurnsWithoutShear) {
    // 80x40 (aspect 2): a 16-px bar up from the centre must be 16 px long pointing
    // right, not 32 or 8.
    Argb32Image bar(80, 40, CLEAR);
    bar.fill_rect(38, 4, 42, 21, WHITE);
    const auto texture = gl().upload(bar, "Wide Bar");
    const auto target = gl().target(80, 40);
    draw_dynamic(*target, texture, color_of(BLACK), {gl().transform_group(turn_transform(90.0f, 0.5f, 0.5f, 2.0f))});
    const Readback r = gl().read(*target);
    EXPECT_TRUE(near(r.at(53, 20), WHITE, 8));  // 13 px right of the centre
    EXPECT_TRUE(near(r.at(62, 20), BLACK, 8));  // 22 px: beyond the bar
    EXPECT_TRUE(near(r.at(40, 10), BLACK, 8));  // nothing left pointing up
    EXPECT_TRUE(near(r.at(50, 17), BLACK, 8));  // the bar stays 4 px thick
}

TEST_F(Draw, DynamicIsTransparentOutsideTheTextureAndSamplesItsEdges) {
    // A zero matrix sends every fragment to the pivot itself, so the coordinate is
    // exactly the pivot: 0 and 1 are inside, a hair beyond is not.
    const auto texture = gl().upload(Argb32Image(2, 2, RED), "Red");
    struct Case {
        float u, v;
        bool drawn;
    } cases[] = {
        {0.0f, 0.0f, true},     {1.0f, 1.0f, true},    {1.0f, 0.0f, true},
        {0.0f, 1.0f, true},     {0.5f, 0.5f, true},    {1.001f, 0.5f, false},
        {-0.001f, 0.5f, false}, {0.5f, 1.001f, false}, {0.5f, -0.001f, false},
    };
    for (const auto& c : cases) {
        Transform collapse{};
        collapse.pivot = {c.u, c.v, 1.0f, 0.0f};
        const auto target = gl().target(4, 4);
        draw_dynamic(*target, texture, color_of(BLUE), {gl().transform_group(collapse)});
        EXPECT_EQ(gl().read(*target).at(2, 2), c.drawn ? RED : BLUE) << c.u << ", " << c.v;
    }
}

TEST_F(Draw, PremultipliedEdgesBlendWithoutDarkFringes) {
    // Opaque white beside transparent, magnified so linear filtering makes every
    // coverage in between; over a coloured ground each channel must stay between
    // the two colours (straight-alpha blending of premultiplied texels darkens).
    Argb32Image edge(2, 1, CLEAR);
    edge.set(0, 0, WHITE);
    const auto texture = gl().upload(edge, "Edge");
    const Rgba ground{0, 160, 255, 255};
    const auto target = gl().target(64, 4);
    draw_static(target->create_view(), texture, color_of(ground), 64, 4);
    const Readback r = gl().read(*target);
    for (std::uint32_t x = 0; x < 64; ++x) {
        const Rgba p = r.at(x, 2);
        EXPECT_GE(p.g, 159) << "x = " << x;
        EXPECT_GE(p.b, 254) << "x = " << x;
        EXPECT_EQ(p.a, 255) << "x = " << x;
    }
    EXPECT_TRUE(near(r.at(32, 2), {128, 208, 255, 255}, 4));
}

TEST_F(Draw, WriteQuadCentresThePictureAtItsPixelSize) {
    Argb32Image picture(40, 20, RED);
    picture.fill_rect(0, 0, 40, 1, GREEN);  // its top row
    const auto texture = gl().upload(picture, "Picture");
    const auto target = gl().target(100, 80);
    draw_static(target->create_view(), texture, color_of(BLACK), 40, 20);
    const Readback r = gl().read(*target);
    // x 30..69, y 30..49.
    EXPECT_TRUE(near(r.at(30, 30), GREEN));
    EXPECT_TRUE(near(r.at(69, 30), GREEN));
    EXPECT_TRUE(near(r.at(30, 31), RED));
    EXPECT_TRUE(near(r.at(69, 49), RED));
    for (auto [x, y] : {std::pair{29u, 40u}, {70u, 40u}, {50u, 29u}, {50u, 50u}}) {
        EXPECT_EQ(r.at(x, y), BLACK) << x << ", " << y;
    }
}

// A picture whose neighbouring texels differ: any sampling between two of them
// shows as a mix that is neither red nor green.
TEST_F(Draw, EachTexelCoversExactlyOnePixelWhateverTheDifferenceInSize) {
    const struct {
        PixelSize target, picture;
        std::uint32_t left, top;  // where the picture must start
    } cases[] = {
        {{321, 240}, {320, 240}, 1, 0},  // the window one pixel wider
        {{320, 241}, {320, 240}, 0, 1},
        {{65, 47}, {32, 16}, 17, 16},
        {{64, 48}, {32, 16}, 16, 16},
    };
    for (const auto& c : cases) {
        Argb32Image picture(c.picture.width, c.picture.height, RED);
        for (std::uint32_t y = 0; y < c.picture.height; ++y) {
            for (std::uint32_t x = (y + 1) % 2; x < c.picture.width; x += 2) picture.set(x, y, GREEN);
        }
        const auto target = gl().target(c.target.width, c.target.height);
        draw_static(target->create_view(), gl().upload(picture, "Checks"), color_of(BLACK), c.picture.width,
                    c.picture.height);
        const Readback r = gl().read(*target);
        int wrong = 0;
        for (std::uint32_t y = 0; y < c.target.height; ++y) {
            for (std::uint32_t x = 0; x < c.target.width; ++x) {
                const bool inside =
                    x >= c.left && x < c.left + c.picture.width && y >= c.top && y < c.top + c.picture.height;
                const Rgba expected = !inside ? BLACK : ((x - c.left) + (y - c.top)) % 2 == 0 ? RED : GREEN;
                if (r.at(x, y) != expected && wrong++ < 3) {
                    ADD_FAILURE() << c.target.width << "x" << c.target.height << " at " << x << ", " << y << ": "
                                  << r.at(x, y) << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.target.width << "x" << c.target.height;
    }
}

// The vertices of a quad over a rectangle of window pixels (left, top, right, bottom).
std::array<VertexInput, 4> rect_quad(float l, float t, float r, float b, float w, float h) {
    return {{{{2 * l / w - 1, 1 - 2 * b / h, 0}, {0, 1}},
             {{2 * r / w - 1, 1 - 2 * b / h, 0}, {1, 1}},
             {{2 * r / w - 1, 1 - 2 * t / h, 0}, {1, 0}},
             {{2 * l / w - 1, 1 - 2 * t / h, 0}, {0, 0}}}};
}

TEST_F(Draw, FadeAtHalfWayMixesTheTwoGlyphsWherePlacedFromTheTop) {
    Argb32Image from(10, 10, GREEN);
    from.fill_rect(0, 0, 10, 5, RED);  // top half red
    const auto from_glyph = gl().upload(from, "From Glyph");
    const auto to_glyph = gl().upload(Argb32Image(10, 10, BLUE), "To Glyph");
    const Pipelines& p = gl().pipelines();
    auto& device = gl().device();
    const auto digits =
        device.create_bind_group("Fade 0 to 1", p.fade_digits_layout,
                                 {{0, from_glyph.texture_view}, {1, to_glyph.texture_view}, {2, p.fade_sampler}});
    auto uniform = device.create_buffer({"Fade Uniform", 48, BufferUsage::Uniform | BufferUsage::CopyDst});
    gl().queue().write_buffer(*uniform, 0, fade_uniform_bytes({{5, 2, 10, 10}, {10, 2, 10, 10}, 0.5f}));
    const auto fade = device.create_bind_group("Fade", p.fade_uniform_layout, {{0, BufferBinding(uniform)}});
    const auto quad =
        device.create_buffer_init("Fade Vertices", BufferUsage::Vertex, vertex_bytes(rect_quad(5, 2, 20, 12, 40, 30)));
    const auto target = gl().target(40, 30);
    {
        auto encoder = device.create_command_encoder("Fade Encoder");
        auto pass = gl().quad_pass(encoder, target->create_view(), color_of(CLEAR));
        pass.set_pipeline(p.fade_pipeline);
        pass.set_vertex_buffer(0, quad);
        pass.set_bind_group(0, digits);
        const std::uint32_t offsets[] = {0};
        pass.set_bind_group(1, fade, offsets);
        pass.draw_indexed(6);
    }
    const Readback r = gl().read(*target);
    EXPECT_TRUE(near(r.at(7, 3), {128, 0, 0, 128}));     // the old glyph's top alone
    EXPECT_TRUE(near(r.at(7, 10), {0, 128, 0, 128}));    // its bottom alone
    EXPECT_TRUE(near(r.at(12, 3), {128, 0, 128, 255}));  // both glyphs
    EXPECT_TRUE(near(r.at(17, 10), {0, 0, 128, 128}));   // the new glyph alone
    EXPECT_EQ(r.at(22, 3), CLEAR);                       // beyond the quad
    EXPECT_EQ(r.at(7, 13), CLEAR);                       // below both glyphs
}

TEST_F(Draw, CrossfadeLaysTheOldFrameOverTheNewAtItsOpacity) {
    auto& device = gl().device();
    auto pipeline = create_crossfade_pipeline(device, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error();
    auto frame = create_crossfade_frame(device, pipeline->layout, 32, 32, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame->old_frame_view.texture()->label(), "Crossfade Old Frame");
    EXPECT_EQ(frame->bind_group->label, "Crossfade Bind Group");

    // The old style into the old frame, then the new frame (green) under it.
    draw_static(frame->old_frame_view, gl().upload(top_red_bottom_blue(4, 4)), color_of(BLACK), 32, 32);
    const auto window = gl().target(32, 32);
    {
        auto encoder = device.create_command_encoder("Crossfade Encoder");
        encoder.begin_render_pass("New Style", {window->create_view(), LoadOp::Clear, color_of(GREEN)});
        draw_crossfade(encoder, gl().queue(), window->create_view(), *pipeline, *frame, 0.75f);
    }
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    const Readback r = gl().read(*window);
    EXPECT_TRUE(near(r.at(16, 4), {191, 64, 0, 255}));
    EXPECT_TRUE(near(r.at(16, 28), {0, 64, 191, 255}));
}

TEST_F(Draw, DimScalesColourKeepsAlphaAndLeavesTheNextClearWhole) {
    auto dim = create_dim_pipeline(gl().device(), TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(dim.ok()) << dim.error();
    EXPECT_FALSE(dim->srgb);
    const auto target = gl().target(8, 8);
    const auto view = target->create_view();
    auto encoder = gl().device().create_command_encoder("Dim Encoder");
    encoder.begin_render_pass("Frame", {view, LoadOp::Clear, {0.8, 0.4, 0.2, 0.6}});

    draw_dim(*dim, encoder, view, 1.0f);
    EXPECT_TRUE(near(gl().read(*target).at(4, 4), {204, 102, 51, 153}, 1));
    draw_dim(*dim, encoder, view, 0.5f);
    EXPECT_TRUE(near(gl().read(*target).at(4, 4), {102, 51, 26, 153}, 1));

    // The dim pass wrote colour only; a clear after it must reach alpha again.
    encoder.begin_render_pass("Next Frame", {view, LoadOp::Clear, {0.0, 0.0, 0.0, 1.0}});
    EXPECT_EQ(gl().read(*target).at(4, 4), BLACK);
}

TEST_F(Draw, ABindGroupKeepsItsTextureAliveAfterTheRecordDropsIt) {
    // GL reuses deleted names: a texture freed under a bind group would let the next
    // one take its name and show the wrong picture.
    GpuTexture red = gl().upload(Argb32Image(2, 2, RED), "Red");
    const auto kept = red.bind_group;
    red = GpuTexture{};
    const auto blue = gl().upload(Argb32Image(2, 2, BLUE), "Blue");
    const auto target = gl().target(4, 4);
    write_quad(gl().queue(), gl().pipelines(), 4, 4, 4, 4);
    {
        auto encoder = gl().device().create_command_encoder("Lifetime Encoder");
        auto pass = gl().quad_pass(encoder, target->create_view(), color_of(BLACK));
        pass.set_pipeline(gl().pipelines().static_pipeline);
        pass.set_bind_group(0, kept);
        pass.draw_indexed(6);
    }
    EXPECT_EQ(gl().read(*target).at(2, 2), RED);
}

std::array<std::byte, 80> shared_quad_bytes(const Pipelines& pipelines) {
    std::array<std::byte, 80> bytes{};
    glBindBuffer(GL_ARRAY_BUFFER, pipelines.vertex_buffer->gl_name());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes.size(), bytes.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return bytes;
}

// The warm-up must really draw with each pipeline (a skipped draw compiles
// nothing), on one pixel only, and leave both that pixel and the shared quad
// as they were: the window it draws into shows its next frame unprepared.
TEST_F(Draw, WarmUpDrawsOnePixelWithEachPipelineAndLeavesEverythingAsItWas) {
    const Rgba backdrop{40, 90, 160, 255};
    const auto offscreen = gl().target(5, 3);
    struct Case {
        const char* name;
        TextureView target;
        std::function<Readback()> read;
    } cases[] = {
        {"offscreen", offscreen->create_view(), [&] { return gl().read(*offscreen); }},
        {"window", gl().surface().get_current_texture()->create_view(), [&] { return gl().read_window(); }},
    };
    write_quad(gl().queue(), gl().pipelines(), 7, 5, 64, 48);
    const auto quad = shared_quad_bytes(gl().pipelines());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto encoder = gl().device().create_command_encoder("Backdrop");
            encoder.begin_render_pass("Backdrop", {c.target, LoadOp::Clear, color_of(backdrop)});
        }
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        const Status warmed = warm_up(gl().device(), gl().queue(), gl().pipelines(), c.target);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        ASSERT_TRUE(warmed.ok()) << warmed.error();

        EXPECT_EQ(samples, 3u);  // Static, Dynamic and Fade, one pixel each
        const Readback after = c.read();
        for (const Rgba& p : after.pixels) ASSERT_EQ(p, backdrop);
        EXPECT_EQ(shared_quad_bytes(gl().pipelines()), quad);
        EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::pipelines
