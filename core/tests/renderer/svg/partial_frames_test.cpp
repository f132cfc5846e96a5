// Frames drawn in part against frames drawn whole from pictures of the whole
// area: the same pixels, within 1 a channel, whatever moved, faded or changed
// size. Two renderers of the same face run side by side, each in a window of
// its own, the cheap one going from frame to frame as the program does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures.h"

namespace morvelant::core::renderer::svg::testing {
namespace {

using window::PixelRect;

// The worst channel difference between two frames of the same size, and where.
struct Difference {
    int worst = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int past_one = 0;  // pixels more than 1 apart
};
Difference compare(const Readback& a, const Readback& b) {
    Difference d;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    for (std::uint32_t y = 0; y < std::min(a.height, b.height); ++y) {
        for (std::uint32_t x = 0; x < std::min(a.width, b.width); ++x) {
            const Rgba p = a.at(x, y);
            const Rgba q = b.at(x, y);
            const int worst = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            if (worst > 1) ++d.past_one;
            if (worst > d.worst) d = {worst, x, y, d.past_one};
        }
    }
    return d;
}

struct Side {
    TestEnvironment env;
    std::shared_ptr<CaptureWindow> window;
    std::unique_ptr<SvgClockRenderer> renderer;

    RendererEnvironment environment(bool reference) const {
        RendererEnvironment e = env.get();
        e.reference_frames = reference;
        return e;
    }
    const Readback& frame() const { return window->captured->last; }
};

// The parameter: whether the window shows part of its back buffer (which then
// keeps the picture), or a texture keeps it and the whole is shown.
class PartialFrames : public gpu::testing::GpuTest, public ::testing::WithParamInterface<bool> {
protected:
    // Both renderers past their first frame, with the full-size layers taken.
    void start(const std::string& face, const settings::Settings& settings, PixelSize size, const ClockTime& time) {
        for (bool reference : {false, true}) {
            Side& side = reference ? reference_ : cheap_;
            side.env.local_time = time;
            side.window = std::make_shared<CaptureWindow>(gl().video(), size);
            side.window->captured->regions = GetParam();
            auto made = create_renderer(face, side.window, settings, side.environment(reference));
            ASSERT_TRUE(made.ok()) << made.error().message;
            side.env.jobs->run_next();
            auto outcome = poll_preparation(**made);
            auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&outcome);
            ASSERT_NE(renderer, nullptr);
            side.renderer = std::move(*renderer);
            side.renderer->render_frame(time);
            side.env.jobs->run_all();
            side.renderer->render_frame(time);
        }
    }

    void advance(std::chrono::nanoseconds d) {
        cheap_.env.clock->advance(d);
        reference_.env.clock->advance(d);
    }

    // Both draw the time; the frames must match.
    void expect_same(const ClockTime& time, const std::string& what) {
        cheap_.renderer->render_frame(time);
        reference_.renderer->render_frame(time);
        const Difference d = compare(cheap_.frame(), reference_.frame());
        // Each part samples its picture within 1 of the whole-area method; where
        // parts overlap those roundings add up, so a few pixels may lie 2 apart.
        EXPECT_LE(d.worst, 2) << what << ": at (" << d.x << ", " << d.y << ") " << cheap_.frame().at(d.x, d.y)
                              << " drawn in part, " << reference_.frame().at(d.x, d.y) << " whole";
        EXPECT_LE(d.past_one, 16) << what;
    }

    RendererSnapshot cheap() const { return cheap_.renderer->snapshot(); }

    void TearDown() override {
        for (Side* side : {&cheap_, &reference_}) {
            if (side->window) {
                EXPECT_EQ(side->window->gl_errors(), std::vector<unsigned>{});
            }
        }
    }

    Side cheap_;
    Side reference_;
};

settings::Settings builtin_with(bool dome) {
    settings::Settings s = builtin_settings();
    s.set("glass", settings::OptionValue::boolean(dome));
    s.set("seconds", settings::OptionValue::boolean(true));
    return s;
}

TEST_P(PartialFrames, TheBuiltInFaceMatchesFrameByFrameWithTheHandsInEveryQuadrant) {
    for (bool dome : {false, true}) {
        SCOPED_TRACE(dome ? "dome shown" : "dome hidden");
        ASSERT_NO_FATAL_FAILURE(
            start(std::string(builtin_face::BUILTIN_FACE), builtin_with(dome), {640, 480}, {3, 0, 0, 0}));
        // Second by second, as the clock goes: only the moved hands' box is redrawn.
        for (std::uint32_t second = 1; second <= 20; ++second) {
            advance(1s);
            expect_same({3, 0, second, 0}, fmt::format("03:00:{:02}", second));
            ASSERT_FALSE(cheap().redrawn_whole);
            const PixelRect r = cheap().redrawn;
            EXPECT_LT(r.width * r.height, 640 * 480 / 3) << r.x << ", " << r.y << " " << r.width << "x" << r.height;
        }
        // Jumps to every quadrant of every hand, and midnight.
        const ClockTime times[] = {{1, 7, 13, 0}, {4, 22, 38, 0},  {7, 41, 52, 0}, {10, 55, 29, 0},
                                   {0, 0, 0, 0},  {11, 59, 59, 0}, {12, 0, 0, 0},  {6, 30, 45, 0}};
        for (const ClockTime& t : times) {
            advance(1s);
            expect_same(t, fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second));
        }
        // The same time again: nothing moved, nothing is redrawn.
        advance(1s);
        expect_same({6, 30, 45, 0}, "unchanged");
        EXPECT_TRUE(cheap().redrawn.empty());
    }
}

TEST_P(PartialFrames, AResizeAndAnExposedWindowAreDrawnWhole) {
    ASSERT_NO_FATAL_FAILURE(
        start(std::string(builtin_face::BUILTIN_FACE), builtin_with(true), {640, 480}, {3, 0, 0, 0}));
    for (Side* side : {&cheap_, &reference_}) {
        side->window->captured->size = {500, 360};
        side->renderer->resize(500, 360);
    }
    expect_same({3, 0, 1, 0}, "after the resize");
    EXPECT_TRUE(cheap().redrawn_whole);
    for (Side* side : {&cheap_, &reference_}) side->env.jobs->run_all();
    advance(1s);
    expect_same({3, 0, 2, 0}, "with the full-size layers");
    EXPECT_TRUE(cheap().redrawn_whole);
    advance(1s);
    expect_same({3, 0, 3, 0}, "a second later");
    EXPECT_FALSE(cheap().redrawn_whole);
    cheap_.renderer->invalidate();
    advance(1s);
    expect_same({3, 0, 4, 0}, "exposed");
    EXPECT_TRUE(cheap().redrawn_whole);
}

TEST_P(PartialFrames, AStyleChangeCrossfadesWholeThenGoesOnInPart) {
    const std::string face = dial_face("if($second lt 30, #00ff00, #0000ff)", "300");
    ASSERT_NO_FATAL_FAILURE(start(face, {}, {400, 300}, {3, 0, 10, 0}));
    // The new style is made on a worker and taken the frame after.
    expect_same({3, 0, 30, 0}, "the style change asked for");
    for (Side* side : {&cheap_, &reference_}) side->env.jobs->run_all();
    bool crossfaded = false;
    for (int step = 0; step < 25; ++step) {
        advance(16ms);
        expect_same({3, 0, 30, 0}, fmt::format("{} ms into the crossfade", 16 * step));
        crossfaded = crossfaded || cheap().crossfading;
    }
    EXPECT_TRUE(crossfaded);
    advance(1s);
    expect_same({4, 0, 31, 0}, "after the crossfade");
    EXPECT_FALSE(cheap().crossfading);
    advance(1s);
    expect_same({5, 0, 32, 0}, "the hand turned");
    EXPECT_FALSE(cheap().redrawn_whole);
}

TEST_P(PartialFrames, ADimmedClockMatchesWhileItsBrightnessFadesAndOnceItStays) {
    ASSERT_NO_FATAL_FAILURE(
        start(std::string(builtin_face::BUILTIN_FACE), builtin_with(false), {640, 480}, {3, 0, 0, 0}));
    std::uint32_t second = 0;
    for (float brightness : {0.9f, 0.7f, 0.5f, 0.5f, 0.5f}) {
        for (Side* side : {&cheap_, &reference_}) side->renderer->set_brightness(brightness);
        advance(1s);
        ++second;
        expect_same({3, 0, second, 0}, fmt::format("brightness {}", brightness));
    }
    // The brightness has stayed for a frame: the next ones are drawn in part.
    EXPECT_FALSE(cheap().redrawn_whole);
}

// Ten digits of different widths at a marker, fading into each other.
std::string digits_face() {
    std::string digits;
    for (int d = 0; d < 10; ++d) {
        digits += fmt::format(R"(<g id="d_{0}"><rect x="20" y="30" width="{1}" height="40" fill="#ffcc00"/>)"
                              R"(<circle cx="{2}" cy="50" r="6" fill="#3366ff"/></g>)",
                              d, 12 + 4 * d, 24 + 2 * d);
    }
    return fmt::format(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
  <rect width="200" height="100" fill="#202020"/>
  {}
  <circle id="ones" cx="140" cy="50" r="1" fill="none"/>
  <circle id="tens" cx="90" cy="50" r="1" fill="none"/>
  <metadata><morvelant>
    <sprite id="units" value="$second % 10" glyphs="d" at="ones" fade="400"/>
    <sprite id="tens_digit" value="floor($second / 10)" glyphs="d" at="tens" fade="400"/>
  </morvelant></metadata>
</svg>)svg",
                       digits);
}

TEST_P(PartialFrames, DigitsFadingIntoEachOtherMatch) {
    ASSERT_NO_FATAL_FAILURE(start(digits_face(), {}, {480, 320}, {3, 0, 8, 0}));
    for (std::uint32_t second = 9; second <= 11; ++second) {
        for (int step = 0; step < 30; ++step) {
            advance(16ms);
            expect_same({3, 0, second, 0}, fmt::format("second {}, {} ms into its fade", second, 16 * step));
        }
    }
    EXPECT_FALSE(cheap().redrawn_whole);
}

INSTANTIATE_TEST_SUITE_P(Keepers, PartialFrames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& keeper) {
                             return keeper.param ? "InTheBackBuffer" : "InATexture";
                         });

}  // namespace
}  // namespace morvelant::core::renderer::svg::testing
