// The clock renderer end to end on llvmpipe in a hidden window: the loading
// indicator, the preview and the full-size layers, the time shown, style changes
// with their crossfade, resizes, the dim pass and windows without area. Jobs
// are held and run by the tests; the clock is moved by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "fixtures.h"
#include "log/log.h"
#include "renderer/svg/clock_renderer.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::renderer::svg::testing {
namespace {

using gpu::testing::near;

bool green_hand(Rgba c) { return c.g > 60 && c.r < 40 && c.b < 40; }
bool dark(Rgba c) { return c.r < 25 && c.g < 25 && c.b < 25; }

bool contains(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// How far the frame's red channel lies, on average, from the SVG library's own
// drawing of `face` at `drawn` placed at (left, top) over `background`, in the
// rows and columns given.
double red_distance(const Readback& frame, std::string_view face, PixelSize drawn, std::uint32_t left,
                    std::uint32_t top, Rgba background, std::uint32_t from_x, std::uint32_t to_x, std::uint32_t from_y,
                    std::uint32_t to_y) {
    auto reference = core::svg::rasterize_fit(face, drawn.width, drawn.height, core::svg::Threads::One);
    EXPECT_TRUE(reference.ok());
    if (!reference.ok()) return 255;
    double sum = 0;
    int count = 0;
    for (std::uint32_t y = from_y; y < to_y; ++y) {
        for (std::uint32_t x = from_x; x < to_x; ++x) {
            const core::svg::Pixel p = reference->pixel(x - left, y - top);
            const double expected = p.r + background.r * (255 - p.a) / 255.0;
            sum += std::fabs(frame.at(x, y).r - expected);
            ++count;
        }
    }
    return sum / count;
}

PixelSize texture_size(const std::vector<std::optional<PixelSize>>& layers, std::size_t i) {
    return layers.at(i).value_or(PixelSize{});
}

class Scenario : public gpu::testing::GpuTest {
protected:
    std::shared_ptr<CaptureWindow> open(PixelSize size, PixelSize real = {640, 480}) {
        window_ = std::make_shared<CaptureWindow>(gl().video(), size, real);
        return window_;
    }

    std::unique_ptr<RendererPreparation> create(std::string face, settings::Settings settings = {}) {
        auto made = create_renderer(std::move(face), window_, settings, env.get());
        if (!made.ok()) {
            ADD_FAILURE() << made.error().message;
            return nullptr;
        }
        return std::move(made).value();
    }

    // Runs the preparation job and takes the renderer it makes.
    std::unique_ptr<SvgClockRenderer> ready(RendererPreparation& preparation) {
        env.jobs->run_next();
        auto outcome = poll_preparation(preparation);
        auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&outcome);
        if (!renderer) {
            ADD_FAILURE() << "the preparation did not give a renderer";
            return nullptr;
        }
        return std::move(*renderer);
    }

    // A renderer past its first frame with the full-size layers in place.
    std::unique_ptr<SvgClockRenderer> running(std::string face, const ClockTime& time) {
        auto preparation = create(std::move(face));
        auto renderer = ready(*preparation);
        renderer->render_frame(time);
        env.jobs->run_next();
        renderer->render_frame(time);
        return renderer;
    }

    const Readback& frame() const { return window_->captured->last; }
    int presents() const { return window_->captured->presents; }

    void TearDown() override {
        if (window_) {
            EXPECT_EQ(window_->gl_errors(), std::vector<unsigned>{});
        }
    }

    TestEnvironment env;
    std::shared_ptr<CaptureWindow> window_;
};

TEST_F(Scenario, TheBuiltInFaceGoesFromTheLoadingIndicatorToItsLayersAndShowsTheTimeHandedIn) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg=debug"));
    open({640, 480});
    auto preparation = create(std::string(morvelant::core::builtin_face::BUILTIN_FACE), builtin_settings());
    ASSERT_TRUE(preparation);

    // The first loading frame is up before the preparation job has run.
    ASSERT_EQ(presents(), 1);
    EXPECT_EQ(env.jobs->waiting(), 1u);
    EXPECT_TRUE(near(frame().at(2, 2), {2, 2, 3, 255}, 1));
    const auto emblem_pixels = std::count_if(frame().pixels.begin(), frame().pixels.end(), [](Rgba c) {
        return near(c, {0x0f, 0x98, 0xb7, 255}, 3) || near(c, {0x00, 0xc0, 0xe8, 255}, 3) ||
               near(c, {0x1c, 0x75, 0x92, 255}, 3);
    });
    EXPECT_GT(emblem_pixels, 2000);
    EXPECT_EQ(preparation->last_loading_frame(), env.clock->time);

    // Polls within 16 ms draw nothing more; the next one draws a frame.
    env.clock->advance(10ms);
    EXPECT_TRUE(std::holds_alternative<PreparationPending>(poll_preparation(*preparation)));
    EXPECT_EQ(presents(), 1);
    env.clock->advance(6ms);
    EXPECT_TRUE(std::holds_alternative<PreparationPending>(poll_preparation(*preparation)));
    EXPECT_EQ(presents(), 2);

    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    // Handed out: later polls are pending and draw nothing.
    env.clock->advance(1s);
    EXPECT_TRUE(std::holds_alternative<PreparationPending>(poll_preparation(*preparation)));
    EXPECT_EQ(presents(), 2);

    EXPECT_EQ(renderer->snapshot().drawn_size, (PixelSize{576, 418}));
    // Hour, minute and second hands and the badge (the dome is off); the still
    // layers of this face hold no ink, so none of them is a texture.
    EXPECT_EQ(renderer->snapshot().element_count, 4u);
    ASSERT_EQ(renderer->snapshot().layer_sizes.size(), 4u);
    const auto layers = renderer->snapshot().layer_sizes;
    EXPECT_TRUE(std::none_of(layers.begin(), layers.end(), [](auto& t) { return t.has_value(); }));
    EXPECT_TRUE(renderer->snapshot().full_size_wanted);

    // 03:00:00: the hour hand points right, minute and second hands up.
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_EQ(presents(), 3);
    EXPECT_FALSE(renderer->snapshot().full_size_wanted);
    EXPECT_EQ(env.jobs->waiting(), 1u);  // the full-size layers
    const std::uint32_t cx = 320;
    const std::uint32_t cy = 240;
    EXPECT_TRUE(green_hand(frame().at(cx + 50, cy))) << frame().at(cx + 50, cy);
    EXPECT_TRUE(green_hand(frame().at(cx, cy - 80))) << frame().at(cx, cy - 80);
    EXPECT_TRUE(dark(frame().at(cx - 50, cy))) << frame().at(cx - 50, cy);
    EXPECT_TRUE(dark(frame().at(cx, cy + 80))) << frame().at(cx, cy + 80);
    EXPECT_TRUE(near(frame().at(2, 2), {0, 0, 0, 255}, 0));

    // 09:30:00, with the full-size layers taken: hour hand left and a little
    // up (285 degrees), minute hand down, second hand up.
    env.jobs->run_next();
    renderer->render_frame({9, 30, 0, 0});
    EXPECT_EQ(presents(), 4);
    const auto hour_x = static_cast<std::uint32_t>(std::lround(cx - 50 * std::cos(15 * M_PI / 180)));
    const auto hour_y = static_cast<std::uint32_t>(std::lround(cy - 50 * std::sin(15 * M_PI / 180)));
    EXPECT_TRUE(green_hand(frame().at(hour_x, hour_y))) << frame().at(hour_x, hour_y);
    EXPECT_TRUE(green_hand(frame().at(cx, cy + 80))) << frame().at(cx, cy + 80);
    EXPECT_TRUE(green_hand(frame().at(cx, cy - 80))) << frame().at(cx, cy - 80);
    EXPECT_TRUE(dark(frame().at(cx + 50, cy))) << frame().at(cx + 50, cy);
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);

    const auto lines = capture.messages();
    EXPECT_TRUE(contains(lines, "Found 4 clock elements in metadata"));
    EXPECT_TRUE(contains(lines, "Loading indicator frame presented"));
    EXPECT_TRUE(contains(lines, "Rendering preview background..."));
    EXPECT_TRUE(contains(lines, "Rendering full size background 576x432..."));
    EXPECT_TRUE(contains(lines, "Full size background ready "));
}

// A worker that finished before the GPU was ready (jobs run as they start):
// the first picture is the clock itself, with no loading frame before it, and
// the pipelines' warm-up leaves no trace in it, whether it drew into the
// window's back buffer or into a picture like the one kept of the window.
TEST_F(Scenario, APreparationDoneByTheTimeTheGpuIsReadyShowsNoLoadingFrame) {
    class JobsDoneAtOnce final : public jobs::JobRunner {
    public:
        Status start(std::function<void()> job) override {
            job();
            return {};
        }
    };
    for (const bool back_buffer : {true, false}) {
        SCOPED_TRACE(back_buffer ? "kept in the back buffer" : "kept in a texture");
        log::Capture capture(log::parse_filter("morvelant_core::renderer::svg=debug"));
        open({640, 480})->captured->regions = back_buffer;
        RendererEnvironment environment = env.get();
        environment.jobs = std::make_shared<JobsDoneAtOnce>();
        auto made = create_renderer(dial_face(), window_, {}, environment);
        ASSERT_TRUE(made.ok()) << made.error().message;
        RendererPreparation& preparation = **made;
        EXPECT_EQ(presents(), 0);
        EXPECT_EQ(preparation.last_loading_frame(), std::nullopt);

        auto outcome = poll_preparation(preparation);
        auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&outcome);
        ASSERT_TRUE(renderer);
        EXPECT_EQ(presents(), 0);
        (*renderer)->render_frame({3, 0, 0, 0});
        EXPECT_EQ(presents(), 1);
        EXPECT_TRUE(near(frame().at(0, 0), {0x10, 0x20, 0x30, 255}, 0)) << frame().at(0, 0);
        EXPECT_TRUE(near(frame().at(100, 100), {0, 255, 0, 255}, 2)) << frame().at(100, 100);
        EXPECT_FALSE(contains(capture.messages(), "Loading indicator frame presented"));
        EXPECT_EQ(window_->gl_errors(), std::vector<unsigned>{});
    }
}

// At midnight every part of the built-in face rests as drawn (the glass dome
// on): the frame is the library's drawing of the face, texel for pixel, at the
// whole-pixel offset, with no resampling anywhere.
TEST_F(Scenario, TheBuiltInFaceAtRestIsItsDrawingTexelForPixel) {
    const struct {
        PixelSize window, drawn;
        std::uint32_t left, top;
    } cases[] = {
        {{1920, 1080}, {1336, 972}, 292, 54},
        {{1366, 768}, {950, 691}, 208, 39},  // 38.5 from the top, rounded as glyphs are
    };
    for (const auto& c : cases) {
        open(c.window, c.window);
        auto settings = builtin_settings();
        settings.set("glass", settings::OptionValue::boolean(true));
        auto preparation = create(std::string(morvelant::core::builtin_face::BUILTIN_FACE), settings);
        ASSERT_TRUE(preparation);
        auto renderer = ready(*preparation);
        ASSERT_TRUE(renderer);
        ASSERT_EQ(renderer->snapshot().drawn_size, c.drawn);
        renderer->render_frame({0, 0, 0, 0});
        env.jobs->run_all();
        renderer->render_frame({0, 0, 0, 0});

        auto reference = core::svg::rasterize_fit(morvelant::core::builtin_face::BUILTIN_FACE, c.drawn.width,
                                                  c.drawn.height, core::svg::Threads::One);
        ASSERT_TRUE(reference.ok()) << reference.error();
        // Parts rasterised one by one differ from the whole drawing only where
        // their antialiased edges overlap; a picture sampled half a pixel off
        // differs along every edge (about 0.36 on average here).
        double sum = 0;
        std::uint64_t count = 0;
        for (std::uint32_t y = c.top - 1; y <= c.top + c.drawn.height; ++y) {
            for (std::uint32_t x = c.left - 1; x <= c.left + c.drawn.width; ++x) {
                const bool inside =
                    x >= c.left && x < c.left + c.drawn.width && y >= c.top && y < c.top + c.drawn.height;
                const core::svg::Pixel p = inside ? reference->pixel(x - c.left, y - c.top) : core::svg::Pixel{};
                const Rgba seen = frame().at(x, y);
                sum += std::max({std::abs(seen.r - p.r), std::abs(seen.g - p.g), std::abs(seen.b - p.b)});
                ++count;
            }
        }
        EXPECT_LT(sum / static_cast<double>(count), 0.2) << c.window.width << "x" << c.window.height;
    }
}

TEST_F(Scenario, AThirdSizePreviewComesFirstAndFullSizeLayersReplaceIt) {
    open({640, 480});
    auto preparation = create(dial_face());
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->snapshot().drawn_size, (PixelSize{576, 432}));
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{192, 144}));

    // The stripes under the face, away from the hand, against the library's own
    // drawing at full size.
    const std::string face = dial_face();
    const auto stripes_off = [&] {
        return red_distance(frame(), face, {576, 432}, 32, 24, {0x10, 0x20, 0x30, 255}, 100, 300, 330, 380);
    };
    renderer->render_frame({0, 0, 0, 0});
    const double preview_off = stripes_off();
    EXPECT_TRUE(near(frame().at(320, 160), {255, 255, 255, 255}));  // the hand, at full size already
    EXPECT_TRUE(near(frame().at(100, 100), {0, 255, 0, 255}));
    EXPECT_TRUE(near(frame().at(5, 5), {0x10, 0x20, 0x30, 255}, 0));

    env.jobs->run_next();
    renderer->render_frame({0, 0, 0, 0});
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{576, 432}));
    const double full_off = stripes_off();
    EXPECT_LT(full_off, 3.0);
    EXPECT_GT(preview_off, 30.0);
}

TEST_F(Scenario, ATimeRuleCrossingItsBoundaryRestylesThroughAJobAndCrossfades) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    open({640, 480});
    env.local_time = {11, 59, 59, 0};
    auto renderer = running(dial_face("if($hour lt 12, #00ff00, #0000ff)", "1000"), {11, 59, 59, 0});
    ASSERT_TRUE(renderer);
    const Rgba old_panel = frame().at(100, 100);
    EXPECT_TRUE(near(old_panel, {0, 255, 0, 255}));

    // Noon: a new style is asked for; the clock keeps its look until it comes,
    // and no second job is started meanwhile.
    renderer->render_frame({12, 0, 0, 0});
    EXPECT_TRUE(contains(capture.messages(), "The style of the clock changed, drawing it again"));
    EXPECT_EQ(env.jobs->waiting(), 1u);
    renderer->render_frame({12, 0, 1, 0});
    EXPECT_EQ(env.jobs->waiting(), 1u);
    EXPECT_TRUE(near(frame().at(100, 100), old_panel));

    env.jobs->run_next();
    renderer->render_frame({12, 0, 2, 0});
    ASSERT_TRUE(renderer->snapshot().crossfading);
    EXPECT_TRUE(contains(capture.messages(), "The old style fades out in 1s"));
    EXPECT_TRUE(contains(capture.messages(), "New style drawn in "));
    EXPECT_TRUE(near(frame().at(100, 100), old_panel));  // opacity 1
    EXPECT_EQ(renderer->next_frame_deadline(), renderer->snapshot().last_frame + 16ms);

    env.clock->advance(250ms);
    renderer->render_frame({12, 0, 2, 250});
    const Rgba mixed = frame().at(100, 100);
    env.clock->advance(750ms);
    renderer->render_frame({12, 0, 3, 0});
    EXPECT_FALSE(renderer->snapshot().crossfading);
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
    const Rgba new_panel = frame().at(100, 100);
    EXPECT_GT(new_panel.b, 100);
    EXPECT_LT(new_panel.g, 60);
    const auto blend = [](std::uint8_t o, std::uint8_t n) {
        return static_cast<std::uint8_t>(std::lround(0.75 * o + 0.25 * n));
    };
    EXPECT_TRUE(near(
        mixed, {blend(old_panel.r, new_panel.r), blend(old_panel.g, new_panel.g), blend(old_panel.b, new_panel.b), 255},
        3));
    EXPECT_EQ(env.jobs->waiting(), 0u);  // the new style came at full size: no full-size job
}

// A job's end wakes the window's loop on the job's own thread, and the renderer
// then asks for a frame at once, which takes what the job made: a style that
// changes with the second shows at that second, not at the next.
TEST_F(Scenario, AFinishedJobWakesTheLoopAndTheNextFrameTakesIt) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=info"));
    open({640, 480});
    env.local_time = {0, 0, 0, 0};
    auto wakes = std::make_shared<std::atomic<int>>(0);
    RendererEnvironment environment = env.get();
    environment.wake = [wakes] { ++*wakes; };
    auto made = create_renderer(dial_face("if($second % 2 == 0, #ff0000, #0000ff)"), window_, {}, environment);
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(*wakes, 0);
    auto renderer = ready(**made);  // runs the preparation job
    ASSERT_TRUE(renderer);
    EXPECT_EQ(*wakes, 1);
    const auto due_now = [&] { return renderer->next_frame_deadline() == renderer->snapshot().last_frame; };

    // The full-size layers: nothing is due while the job runs, the frame is due
    // once it has ended.
    renderer->render_frame({0, 0, 0, 0});
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
    env.jobs->run_next();
    EXPECT_EQ(*wakes, 2);
    EXPECT_TRUE(due_now());
    renderer->render_frame({0, 0, 0, 0});
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{576, 432}));
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
    EXPECT_TRUE(near(frame().at(100, 100), {255, 0, 0, 255}));

    // The next second's style, 20 ms after its tick.
    env.clock->advance(1s);
    renderer->render_frame({0, 0, 1, 0});
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
    env.clock->advance(20ms);
    env.jobs->run_next();
    EXPECT_EQ(*wakes, 3);
    EXPECT_TRUE(due_now());
    renderer->render_frame({0, 0, 1, 20});
    EXPECT_TRUE(contains(capture.messages(), "New style drawn in 20ms"));
    EXPECT_TRUE(near(frame().at(100, 100), {0, 0, 255, 255}));
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{576, 432}));
    // Its stripes too: the whole layer is the new one.
    EXPECT_LT(
        red_distance(frame(), dial_face("#0000ff"), {576, 432}, 32, 24, {0x10, 0x20, 0x30, 255}, 100, 300, 330, 380),
        3.0);
    // Idle again: the clock's ticks are enough.
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
    EXPECT_EQ(env.jobs->waiting(), 0u);
}

// A preview window that reports 320 by 240 while its drawable is 640 by 480:
// the picture is stretched to the drawable, and the fading old style must be
// stretched the same way, lying exactly over where it was.
TEST_F(Scenario, ACrossfadeLiesOverTheOldPictureWhenTheDrawableIsLargerThanReported) {
    auto window = open({320, 240});
    window->captured->drawable = PixelSize{640, 480};
    // The hand keeps its place: only the panel's colour changes.
    env.local_time = {11, 29, 59, 0};
    auto renderer = running(dial_face("if($minute lt 30, #00ff00, #0000ff)", "1000"), {11, 29, 59, 0});
    ASSERT_TRUE(renderer);
    const Readback old_style = frame();
    ASSERT_EQ(old_style.width, 640u);
    ASSERT_TRUE(near(old_style.at(100, 100), {0, 255, 0, 255}));
    ASSERT_TRUE(near(old_style.at(400, 300), {0, 255, 0, 255}));

    renderer->render_frame({11, 30, 0, 0});
    env.jobs->run_next();
    renderer->render_frame({11, 30, 0, 0});
    ASSERT_TRUE(renderer->snapshot().crossfading);
    // Opacity 1: the old picture alone, pixel for pixel.
    int different = 0;
    for (std::size_t i = 0; i < old_style.pixels.size(); ++i) {
        if (!near(frame().pixels[i], old_style.pixels[i], 2) && different++ < 3) {
            ADD_FAILURE() << "at " << i % 640 << ", " << i / 640 << ": " << frame().pixels[i] << " instead of "
                          << old_style.pixels[i];
        }
    }
    EXPECT_EQ(different, 0);

    env.clock->advance(1s);
    renderer->render_frame({11, 30, 1, 0});
    EXPECT_FALSE(renderer->snapshot().crossfading);
    EXPECT_GT(frame().at(400, 300).b, 100);
}

TEST_F(Scenario, AStyleThatAlsoChangesTheSizeReplacesTheOldOneWithoutAFade) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    open({640, 480});
    env.local_time = {11, 0, 0, 0};
    auto renderer =
        running(dial_face("if($hour lt 12, #00ff00, #0000ff)", "1000", "if($hour lt 12, 90, 50)"), {11, 0, 0, 0});
    ASSERT_TRUE(renderer);
    renderer->render_frame({12, 0, 0, 0});
    env.jobs->run_next();
    renderer->render_frame({12, 0, 0, 0});
    EXPECT_FALSE(renderer->snapshot().crossfading);
    EXPECT_FALSE(contains(capture.messages(), "The old style fades out in"));
    EXPECT_EQ(renderer->snapshot().drawn_size, (PixelSize{320, 240}));
    EXPECT_EQ(renderer->snapshot().size_fraction, 0.5f);
    EXPECT_TRUE(near(frame().at(5, 5), {0x10, 0x20, 0x30, 255}, 0));
    EXPECT_GT(frame().at(250, 200).b, 100);                               // inside the smaller panel, blue now
    EXPECT_TRUE(near(frame().at(100, 100), {0x10, 0x20, 0x30, 255}, 0));  // outside it
}

// A 16:9 face of six still layers, each with ink, between five turning parts:
// at 1920 by 1080 its layers take 40 MB, more than one frame uploads. The sky
// turns from green to blue and back with the second.
std::string layered_face() {
    std::string body;
    std::string rules;
    for (int i = 0; i < 5; ++i) {
        body += fmt::format(R"(<g id="p{0}"><rect x="{1}" y="20" width="4" height="40" fill="#ffffff"/></g>
          <rect x="{1}" y="800" width="10" height="10" fill="#ff0000"/>)",
                            i, 100 + 200 * i);
        rules += fmt::format(R"(<rotate id="p{}" value="$second * 6"/>)", i);
    }
    return fmt::format(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900" viewBox="0 0 1600 900">
      <rect id="sky" width="1600" height="900" fill="#00ff00"/>{}
      <metadata><morvelant><fill id="sky" value="if($second % 2 == 0, #00ff00, #0000ff)"/>{}</morvelant></metadata>
    </svg>)svg",
                       body, rules);
}

// The sky away from every part.
bool sky_is(const Readback& frame, Rgba colour) { return near(frame.at(1500, 500), colour, 2); }

// Frames drawn with `time` until `busy` is false, at most `most`: their count.
template <typename Busy>
int frames_while(SvgClockRenderer& renderer, const ClockTime& time, Busy busy, int most = 100) {
    int frames = 0;
    do {
        renderer.render_frame(time);
        ++frames;
    } while (busy() && frames < most);
    return frames;
}

TEST_F(Scenario, AStyleTooLargeForOneFrameGoesUpBandByBandBehindTheOldOne) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=info"));
    open({1920, 1080}, {1920, 1080});
    env.local_time = {0, 0, 0, 0};
    env.upload_slice = std::chrono::nanoseconds(0);  // a band a frame
    auto preparation = create(layered_face());
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    renderer->render_frame({0, 0, 0, 0});
    env.jobs->run_next();
    // The preview stays until every full-size layer is up.
    const int full_size_frames =
        frames_while(*renderer, {0, 0, 0, 0}, [&] { return renderer->snapshot().full_size_job; });
    EXPECT_GT(full_size_frames, 6);
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{1728, 972}));
    EXPECT_TRUE(sky_is(frame(), {0, 255, 0, 255}));
    // Each layer's red dot lies in its last band.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(near(frame().at(96 + (105 + 200 * i) * 108 / 100, 923), {255, 0, 0, 255}, 2)) << i;
    }

    renderer->render_frame({0, 0, 1, 0});
    ASSERT_EQ(env.jobs->waiting(), 1u);
    env.jobs->run_next();
    // The old style is drawn until the new one is up, and no other style is
    // asked for meanwhile although the second changes.
    int arriving = 0;
    for (; arriving < 100; ++arriving) {
        renderer->render_frame({0, 0, 2, 0});
        if (!sky_is(frame(), {0, 255, 0, 255})) break;
        EXPECT_TRUE(renderer->snapshot().new_style_job);
        EXPECT_EQ(env.jobs->waiting(), 0u);
        EXPECT_EQ(renderer->next_frame_deadline(), renderer->snapshot().last_frame);
    }
    EXPECT_GT(arriving, 6);
    EXPECT_TRUE(sky_is(frame(), {0, 0, 255, 255}));
    EXPECT_TRUE(contains(capture.messages(), "New style drawn in "));
    // The style of the second now shown is asked for as this one shows.
    EXPECT_EQ(env.jobs->waiting(), 1u);
}

TEST_F(Scenario, AResizeDropsAStyleOnItsWayToTheGpuAndAsksForItAgain) {
    open({1920, 1080}, {1920, 1080});
    env.local_time = {0, 0, 0, 0};
    env.upload_slice = std::chrono::nanoseconds(0);
    auto preparation = create(layered_face());
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    renderer->render_frame({0, 0, 0, 0});
    env.jobs->run_next();
    frames_while(*renderer, {0, 0, 0, 0}, [&] { return renderer->snapshot().full_size_job; });
    renderer->render_frame({0, 0, 1, 0});
    env.jobs->run_next();
    renderer->render_frame({0, 0, 1, 0});
    ASSERT_TRUE(renderer->snapshot().new_style_job);

    renderer->resize(1600, 900);
    EXPECT_FALSE(renderer->snapshot().new_style_job);
    EXPECT_FALSE(renderer->snapshot().full_size_job);
    // The next frame asks for the style of the second again, at the new size.
    renderer->render_frame({0, 0, 1, 0});
    EXPECT_TRUE(renderer->snapshot().new_style_job);
}

TEST_F(Scenario, AStyleChangingEveryFrameWatchesOneJobOfEachKind) {
    open({320, 240});
    env.local_time = {0, 0, 0, 0};
    auto preparation = create(dial_face("if($second % 2 == 0, #ff0000, #0000ff)"));
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    std::size_t most = 0;
    for (std::uint32_t second = 1; second < 30; ++second) {
        renderer->render_frame({0, 0, second, 0});
        most = std::max(most, env.jobs->waiting());
        // Every third frame the waiting jobs finish.
        if (second % 3 == 0) env.jobs->run_all();
    }
    EXPECT_LE(most, 2u);  // one full-size and one new-style job at most
}

// A drag-resize starts a full-size job on every frame and abandons the one
// before: only one of them is ever handed to a worker, one waits behind it, and
// the abandoned one stops at its next check.
TEST_F(Scenario, ADragResizeKeepsOneFullSizeJobAtWorkAndOneWaiting) {
    open({320, 240});
    auto renderer = running(dial_face(), {3, 0, 0, 0});
    ASSERT_TRUE(renderer);
    for (std::uint32_t width = 330; width <= 500; width += 10) {
        window_->captured->size = {width, 300};
        renderer->resize(width, 300);
        renderer->render_frame({3, 0, 0, 0});
        EXPECT_EQ(env.jobs->waiting(), 1u) << width;
    }
    env.jobs->run_next();  // the first, cancelled: the last takes its place
    EXPECT_EQ(env.jobs->waiting(), 1u);
    env.jobs->run_next();
    EXPECT_EQ(env.jobs->waiting(), 0u);
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_EQ(renderer->snapshot().drawn_size, (PixelSize{360, 270}));
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{360, 270}));
}

// A window without GL: the message screen follows, and the preparation job
// already started finds itself abandoned before it rasterises anything.
class NoGlWindow final : public window::ClockWindow {
public:
    PixelSize inner_size() const override { return {320, 240}; }
    double scale_factor() const override { return 1.0; }
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override {
        return Err{window::GlSurfaceError{window::GlSurfaceError::Kind::NoGl, "no GL on this window"}};
    }
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override {
        return Err{std::string("no pixels either")};
    }
};

TEST_F(Scenario, APreparationLeftByAFailedGpuSetUpStopsBeforeRasterising) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg=debug"));
    auto made = create_renderer(dial_face(), std::make_shared<NoGlWindow>(), {}, env.get());
    ASSERT_FALSE(made.ok());
    ASSERT_EQ(env.jobs->waiting(), 1u);
    env.jobs->run_next();
    EXPECT_FALSE(contains(capture.messages(), "Rendering preview background..."));
    EXPECT_FALSE(contains(capture.messages(), "Creating element renderers..."));
}

TEST_F(Scenario, ThreadsTheSystemRefusesKeepTheLookWithAWarning) {
    log::Capture capture(log::parse_filter("warn"));
    open({320, 240});
    env.local_time = {11, 0, 0, 0};
    auto preparation = create(dial_face("if($hour lt 12, #00ff00, #0000ff)"));
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    env.jobs->refuse = true;
    renderer->render_frame({11, 0, 0, 0});
    renderer->render_frame({12, 0, 0, 0});
    renderer->render_frame({12, 0, 1, 0});
    EXPECT_EQ(presents(), 4);  // the first loading frame and three clock frames
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Full size background failed: Cannot start a worker thread: Resource temporarily unavailable",
                  "The clock keeps its look: Cannot start a worker thread: Resource temporarily unavailable"}));
    EXPECT_TRUE(near(frame().at(60, 60), {0, 255, 0, 255}));

    // Creation cannot go on without its preparation job.
    auto refused = create_renderer(dial_face(), window_, {}, env.get());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, RendererError::Kind::Other);
    EXPECT_EQ(refused.error().message,
              "Cannot prepare the clock: Cannot start a worker thread: Resource temporarily unavailable");
}

TEST_F(Scenario, APreparationThatFailsOrEndsWithoutAResultSaysSo) {
    open({320, 240});
    const std::string missing_frames = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <g id="moon_1"><rect width="5" height="5"/></g>
      <metadata><morvelant><sprite id="moon" value="0" glyphs="moon"/></morvelant></metadata></svg>)";
    auto failing = create(missing_frames);
    ASSERT_TRUE(failing);
    env.jobs->run_next();
    auto outcome = poll_preparation(*failing);
    auto* failed = std::get_if<PreparationFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "frame moon_0 is missing: frames are numbered from 0 without gaps");

    auto lost = create(dial_face());
    env.jobs->drop_next();
    outcome = poll_preparation(*lost);
    failed = std::get_if<PreparationFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Renderer preparation panicked");
}

TEST_F(Scenario, AResizePreparesThePartsAtOnceWithAPreviewAndFullSizeLater) {
    log::Capture capture(log::parse_filter("debug"));
    open({320, 240});
    env.local_time = {11, 0, 0, 0};
    auto renderer = running(dial_face("if($hour lt 12, #00ff00, #0000ff)", "1000"), {3, 0, 0, 0});
    ASSERT_TRUE(renderer);
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{288, 216}));

    window_->captured->size = {640, 480};
    renderer->resize(640, 480);
    EXPECT_EQ(renderer->snapshot().surface_size.width, 640u);
    EXPECT_EQ(renderer->snapshot().drawn_size, (PixelSize{576, 432}));
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{192, 144}));
    EXPECT_TRUE(renderer->snapshot().full_size_wanted);
    const auto lines = capture.messages();
    EXPECT_TRUE(contains(lines, "Resize: background preview took "));
    EXPECT_TRUE(contains(lines, "Resize: element renderers took "));
    EXPECT_TRUE(contains(lines, "Resize: total "));

    // The hand is drawn at the new size at once; the layers follow.
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_TRUE(near(frame().at(460, 240), {255, 255, 255, 255}));
    EXPECT_EQ(env.jobs->waiting(), 1u);
    env.jobs->run_next();
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_EQ(texture_size(renderer->snapshot().layer_sizes, 0), (PixelSize{576, 432}));

    // No area, or the same size: nothing changes.
    renderer->resize(0, 600);
    renderer->resize(640, 0);
    EXPECT_EQ(renderer->snapshot().surface_size.width, 640u);
    EXPECT_EQ(renderer->snapshot().surface_size.height, 480u);
    renderer->resize(640, 480);
    EXPECT_TRUE(contains(capture.messages(), "Resize to unchanged size 640x480 - skipped"));
    EXPECT_FALSE(renderer->snapshot().full_size_wanted);

    // A resize while a new style is pending: that style never shows, and the
    // next frame asks again, at the new size and without a fade.
    renderer->render_frame({12, 0, 0, 0});
    ASSERT_TRUE(renderer->snapshot().new_style_job);
    window_->captured->size = {320, 240};
    renderer->resize(320, 240);
    EXPECT_FALSE(renderer->snapshot().new_style_job);
    EXPECT_FALSE(renderer->snapshot().style_evaluated);
    env.jobs->run_all();  // the abandoned style job, and nothing else is waiting
    renderer->render_frame({12, 0, 0, 0});
    ASSERT_TRUE(renderer->snapshot().new_style_job);
    EXPECT_TRUE(near(frame().at(60, 60), {0, 255, 0, 255}));
    env.jobs->run_all();
    renderer->render_frame({12, 0, 0, 0});
    EXPECT_FALSE(renderer->snapshot().crossfading);
    EXPECT_GT(frame().at(60, 60).b, 100);
}

TEST_F(Scenario, AResizeDuringACrossfadeEndsIt) {
    open({320, 240});
    env.local_time = {11, 0, 0, 0};
    auto renderer = running(dial_face("if($hour lt 12, #00ff00, #0000ff)", "60000"), {11, 0, 0, 0});
    ASSERT_TRUE(renderer);
    renderer->render_frame({12, 0, 0, 0});
    env.jobs->run_next();
    renderer->render_frame({12, 0, 0, 0});
    ASSERT_TRUE(renderer->snapshot().crossfading);
    window_->captured->size = {400, 300};
    renderer->resize(400, 300);
    EXPECT_FALSE(renderer->snapshot().crossfading);
    renderer->render_frame({12, 0, 0, 0});
    EXPECT_GT(frame().at(100, 60).b, 100);
}

TEST_F(Scenario, BrightnessHalfHalvesThePicture) {
    open({320, 240});
    auto renderer = running(dial_face(), {3, 0, 0, 0});
    ASSERT_TRUE(renderer);
    renderer->set_brightness(1.0f);
    EXPECT_FALSE(renderer->snapshot().dimmer_ready);
    renderer->render_frame({3, 0, 0, 0});
    const Readback full = frame();

    renderer->set_brightness(0.5f);
    EXPECT_TRUE(renderer->snapshot().dimmer_ready);
    renderer->render_frame({3, 0, 0, 0});
    const Readback half = frame();
    int checked = 0;
    for (std::size_t i = 0; i < full.pixels.size(); i += 97) {
        const Rgba f = full.pixels[i];
        const Rgba h = half.pixels[i];
        const auto halved = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.5)); };
        ASSERT_TRUE(near(h, {halved(f.r), halved(f.g), halved(f.b), f.a}, 1)) << i;
        ++checked;
    }
    EXPECT_GT(checked, 700);

    // Back at full brightness the pipeline stays and draws nothing.
    renderer->set_brightness(1.0f);
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_TRUE(renderer->snapshot().dimmer_ready);
    EXPECT_EQ(frame().pixels, full.pixels);
}

TEST_F(Scenario, AWindowWithoutAreaIsClearedOnlyOrSkipped) {
    // The drawable has no area: nothing can be presented; each refused loading
    // frame still counts for the 16 ms pace, so the loop does not spin.
    auto window = open({0, 240});
    auto preparation = create(dial_face());
    ASSERT_TRUE(preparation);
    EXPECT_EQ(presents(), 0);
    EXPECT_EQ(preparation->last_loading_frame(), env.clock->time);
    env.clock->advance(5ms);
    (void)poll_preparation(*preparation);
    EXPECT_EQ(preparation->last_loading_frame(), env.clock->time - 5ms);
    env.clock->advance(11ms);
    (void)poll_preparation(*preparation);
    EXPECT_EQ(preparation->last_loading_frame(), env.clock->time);
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    env.clock->advance(1s);
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_EQ(presents(), 0);
    EXPECT_EQ(renderer->snapshot().last_frame, env.clock->time);  // the attempt still counts

    // The window was set up without area but its drawable has some: cleared
    // only, never a texture of no size.
    env.jobs->run_all();
    window = open({0, 240});
    window->captured->drawable = PixelSize{320, 240};
    auto cleared = create(dial_face());
    ASSERT_TRUE(cleared);
    ASSERT_EQ(presents(), 1);
    EXPECT_TRUE(std::all_of(frame().pixels.begin(), frame().pixels.end(), [](Rgba c) {
        return near(c, {2, 2, 3, 255}, 1);
    }));
    auto cleared_renderer = ready(*cleared);
    ASSERT_TRUE(cleared_renderer);
    cleared_renderer->render_frame({3, 0, 0, 0});
    ASSERT_EQ(presents(), 2);
    EXPECT_TRUE(std::all_of(frame().pixels.begin(), frame().pixels.end(), [](Rgba c) {
        return near(c, {0x10, 0x20, 0x30, 255}, 0);
    }));

    // Once the window reports its area the face is drawn.
    window->captured->size = {320, 240};
    window->captured->drawable.reset();
    cleared_renderer->resize(320, 240);
    cleared_renderer->render_frame({3, 0, 0, 0});
    EXPECT_TRUE(near(frame().at(60, 60), {0, 255, 0, 255}));
}

TEST_F(Scenario, AFaceWithoutADescriptionIsAStillPictureWithTheBadge) {
    log::Capture capture(log::parse_filter("info"));
    open({320, 240});
    auto preparation = create(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">
      <rect width="40" height="30" fill="#ff0000"/></svg>)");
    auto renderer = ready(*preparation);
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(contains(capture.messages(), "No clock elements found in metadata - rendering as static SVG"));
    EXPECT_EQ(renderer->snapshot().layer_sizes.size(), 1u);
    EXPECT_EQ(renderer->snapshot().element_count, 1u);
    renderer->render_frame({3, 0, 0, 0});
    EXPECT_TRUE(near(frame().at(160, 120), {255, 0, 0, 255}));
    EXPECT_TRUE(near(frame().at(2, 2), {0, 0, 0, 255}, 0));  // no background colour: opaque black
    EXPECT_EQ(renderer->next_frame_deadline(), std::nullopt);
}

TEST_F(Scenario, FaceErrorsComeBeforeTheGpuIsTouched) {
    open({64, 48});
    const struct {
        std::string face;
        std::string message;
    } cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><metadata><morvelant>
           <rotate id="a" value="$nonsense"/></morvelant></metadata></svg>)",
         "Errors in the clock metadata:"},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><metadata><morvelant bounds='"b"'/>
           </metadata><rect id="b" width="5" height="5" transform="scale(2)"/></svg>)svg",
         R"(bounds: bounds "b" must not be transformed)"},
    };
    for (const auto& c : cases) {
        log::Capture capture(log::parse_filter("info"));
        auto made = create_renderer(c.face, window_, {}, env.get());
        ASSERT_FALSE(made.ok()) << c.message;
        EXPECT_EQ(made.error().kind, RendererError::Kind::Other);
        EXPECT_TRUE(made.error().message.find(c.message) != std::string::npos) << made.error().message;
        EXPECT_FALSE(contains(capture.messages(), "GPU adapter: ")) << c.message;
        EXPECT_EQ(env.jobs->waiting(), 0u);
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::testing
