// Element renderers drawn on llvmpipe as the frame pass draws them, read back top
// row first.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

#include "builtin_face/builtin_face.h"
#include "fixtures.h"
#include "gl_harness.h"
#include "log/log.h"
#include "metadata/parser.h"

namespace morvelant::core::renderer::svg::element::testing {
namespace {

using gpu::testing::GpuTest;
using gpu::testing::near;
using gpu::testing::Readback;
using gpu::testing::Rgba;
using namespace std::chrono_literals;

// Draws renderers through prepare, upload, update and draw, and judges the pixels read back.
// Prepare works on the CPU and may run on another thread; upload and drawing happen on the thread
// that runs the test. Most tests put simple coloured shapes in a small drawing, so that a few
// sampled pixels tell which part was drawn, where and how far a fade has come. Preparing a
// renderer again takes effect with the next upload, and a failed prepare leaves something that can
// still be uploaded. BLACK is the clear colour, so a pixel equal to it was left untouched.
constexpr Rgba BLACK{0, 0, 0, 255};

class ElementDraw : public GpuTest {
protected:
    void TearDown() override { EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR)); }

    UploadContext upload_context() { return {gl().device(), gl().queue(), gl().pipelines()}; }

    // Both steps must succeed before a frame is drawn. A small max_side stands for a GPU with a
    // low texture limit.
    void prepare_and_upload(ElementRenderer& renderer, Scene& scene, std::uint32_t max_side = 8192) {
        const Status prepared = renderer.prepare(scene.context(max_side));
        ASSERT_TRUE(prepared.ok()) << prepared.error();
        const Status uploaded = renderer.upload(upload_context());
        ASSERT_TRUE(uploaded.ok()) << uploaded.error();
    }

    // One frame as the clock draws it: every renderer updated, then each drawn on
    // the shared quad fitted to `drawn`, with the pipeline it asks for, over black;
    // into a drawable of the surface's size unless another is given.
    Readback frame(const std::vector<ElementRenderer*>& renderers, PixelSize surface, PixelSize drawn,
                   ClockTime time = {}, std::optional<PixelSize> drawable = {}) {
        const PixelSize target_size = drawable.value_or(surface);
        const auto target = gl().target(target_size.width, target_size.height);
        // One quad serves all the renderers of the frame. It is fitted to the surface, so a larger
        // target stretches everything drawn on it by the same factor.
        pipelines::write_quad(gl().queue(), gl().pipelines(), drawn.width, drawn.height, surface.width, surface.height);
        // Updates come first because they write through the queue what the draws then use. They
        // also advance the fades, so each call of this helper counts as one tick of the clock for
        // the renderers given.
        for (auto* renderer : renderers) {
            renderer->update(gl().queue(), time);
        }
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        {
            // The inner block ends the pass before the target is read.
            auto pass = gl().quad_pass(encoder, target->create_view(), {0, 0, 0, 1});
            for (auto* renderer : renderers) {
                // Buffer and pipeline are set again for each renderer, so nothing that one draw
                // leaves bound reaches the next.
                pass.set_vertex_buffer(0, gl().pipelines().vertex_buffer);
                pass.set_pipeline(renderer->uses_dynamic_pipeline() ? gl().pipelines().dynamic_pipeline
                                                                    : gl().pipelines().static_pipeline);
                renderer->draw(pass, time);
            }
        }
        return gl().read(*target);
    }
};

// Whether anything but the black background lies within `radius` of (x, y).
bool lit_near(const Readback& r, std::uint32_t x, std::uint32_t y, std::uint32_t radius = 3) {
    // The point must lie at least radius pixels from each border, since the coordinates are
    // unsigned and are not clamped. A radius of 3 searches a square of 7 by 7.
    for (std::uint32_t v = y - radius; v <= y + radius; ++v) {
        for (std::uint32_t u = x - radius; u <= x + radius; ++u) {
            const Rgba c = r.at(u, v);
            // Channels up to 16 do not count, so a faint edge pixel is not taken for the part
            // itself.
            if (c.r > 16 || c.g > 16 || c.b > 16) return true;
        }
    }
    return false;
}

bool row_is_black(const Readback& r, std::uint32_t y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
        // Exact, unlike lit_near: the faintest ink makes the row count as drawn.
        if (!(r.at(x, y) == BLACK)) return false;
    }
    return true;
}

// The columns of a row that are not background: [first, last], or none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> inked_columns(const Readback& r, std::uint32_t y) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
    for (std::uint32_t x = 0; x < r.width; ++x) {
        if (r.at(x, y) == BLACK) continue;
        // The first inked column sets both ends, later ones move the second. Ink in columns 3, 4
        // and 9 gives (3, 9): gaps inside are not reported.
        if (!span) span.emplace(x, x);
        span->second = x;
    }
    return span;
}

TEST_F(ElementDraw, TheBuiltInFacesMinuteHandTurnsClockwiseForPositiveDegrees) {
    // 550 by 400 units at 0.8 pixels each; the hand turns about the canvas centre.
    Scene scene(std::string(morvelant::core::builtin_face::BUILTIN_FACE), {440, 320});
    // The four flags say on which side of the centre the hand is expected. Since the other three
    // must be false, a hand drawn twice or mirrored fails too.
    struct Case {
        const char* angle;
        bool up, right, down, left;
    } cases[] = {
        {"0", true, false, false, false},
        {"90", false, true, false, false},
        {"-90", false, false, false, true},
        {"180", false, false, true, false},
    };
    for (const auto& c : cases) {
        auto hand = make(rotate("minute_hand", c.angle));
        prepare_and_upload(*hand, scene);
        // The centre is at (220, 160), and rows count from the top, so the point above it is (220,
        // 90) and the one below (220, 230).
        const Readback r = frame({hand.get()}, scene.surface(), scene.drawn());
        // 70 px from the centre: past the tail, well before the tip at 122 px.
        EXPECT_EQ(lit_near(r, 220, 90), c.up) << c.angle;
        EXPECT_EQ(lit_near(r, 290, 160), c.right) << c.angle;
        EXPECT_EQ(lit_near(r, 220, 230), c.down) << c.angle;
        EXPECT_EQ(lit_near(r, 150, 160), c.left) << c.angle;
    }
}

TEST_F(ElementDraw, AFrameSequenceShowsTheFrameItsFormulaPicks) {
    const std::string face = drawing(40, 40, R"(
      <g id="phase_0"><rect x="0" y="0" width="20" height="20" fill="#ff0000"/></g>
      <g id="phase_1"><rect x="20" y="0" width="20" height="20" fill="#00ff00"/></g>
      <g id="phase_2"><rect x="0" y="20" width="40" height="20" fill="#0000ff"/></g>)");
    Scene scene(face, {40, 40});
    // The quotient is cut down to a whole number and then held to the last frame: second 25 gives
    // 2.5 and shows frame 2, second 59 gives 5.9 and shows frame 2 as well.
    auto phases = make(sprite("phase", "$second / 10", "phase"));
    prepare_and_upload(*phases, scene);
    struct Case {
        std::uint32_t second;
        Rgba top_left, top_right, bottom;
    } cases[] = {
        {0, {255, 0, 0, 255}, BLACK, BLACK},
        {19, BLACK, {0, 255, 0, 255}, BLACK},  // 1.9 shows frame 1
        {25, BLACK, BLACK, {0, 0, 255, 255}},
        {59, BLACK, BLACK, {0, 0, 255, 255}},  // past the last frame: the last
    };
    for (const auto& c : cases) {
        const Readback r = frame({phases.get()}, scene.surface(), scene.drawn(), {0, 0, c.second, 0});
        // The three points lie inside the three rectangles, one in each, so the two that must be
        // black show that the other frames are not drawn along with the chosen one.
        EXPECT_TRUE(near(r.at(10, 10), c.top_left)) << c.second;
        EXPECT_TRUE(near(r.at(30, 10), c.top_right)) << c.second;
        EXPECT_TRUE(near(r.at(20, 30), c.bottom)) << c.second;
    }
}

TEST_F(ElementDraw, ADigitFadesFromTheOldGlyphToTheNewOne) {
    // Two squares of one size at different places: both are drawn centred on the marker.
    const std::string face = drawing(60, 40, R"(
      <g id="d_0"><rect x="5" y="15" width="10" height="10" fill="#ff0000"/></g>
      <g id="d_1"><rect x="40" y="15" width="10" height="10" fill="#0000ff"/></g>)");
    Scene scene(face, {60, 40});
    // The fade takes its time from this variable, which the test moves by hand, so the progress
    // does not depend on how long drawing takes.
    Clock::time_point now = Clock::time_point{} + 1h;
    auto digit = make(glyphs("seconds", "$second", "d", geometry::Point{30, 20}, 1000), [&] { return now; });
    prepare_and_upload(*digit, scene);

    // Each call draws a whole frame and so also updates the renderer: the calls below have to stay
    // in this order, as each one sees the state the last one left.
    const auto at = [&](std::uint32_t second) {
        return frame({digit.get()}, scene.surface(), scene.drawn(), {0, 0, second, 0}).at(30, 20);
    };
    EXPECT_TRUE(near(at(0), {255, 0, 0, 255}));  // the first glyph shows without a fade
    EXPECT_FALSE(digit->is_animating());
    now += 1s;
    // The fade counts from the first update that sees the new digit. The second that passed before
    // it leaves the progress at 0, and the old glyph is still shown in full.
    EXPECT_TRUE(near(at(1), {255, 0, 0, 255}));  // the change starts the fade at 0
    EXPECT_TRUE(digit->is_animating());
    now += 500ms;
    // At 500 of 1000 ms each glyph has half the weight, and half of 255 is about 128 in red and in
    // blue.
    EXPECT_TRUE(near(at(1), {128, 0, 128, 255}));  // half way
    now += 499ms;
    EXPECT_TRUE(near(at(1), {0, 0, 255, 255}));
    // At 999 ms the colour can no longer be told from the final one, but the fade is still running
    // and another frame is needed to end it.
    EXPECT_TRUE(digit->is_animating());
    now += 1ms;
    EXPECT_TRUE(near(at(1), {0, 0, 255, 255}, 0));  // over: the new glyph alone
    EXPECT_FALSE(digit->is_animating());
    // The glyph sits on the marker: nothing outside its ten pixels.
    const Readback r = frame({digit.get()}, scene.surface(), scene.drawn(), {0, 0, 1, 0});
    // A glyph of 10 pixels centred on (30, 20) covers columns 25 to 34 and rows 15 to 24. These
    // are its first and last corner, and the black pixels below lie directly beside it.
    EXPECT_TRUE(near(r.at(25, 15), {0, 0, 255, 255}));
    EXPECT_TRUE(near(r.at(34, 24), {0, 0, 255, 255}));
    EXPECT_EQ(r.at(24, 20), BLACK);
    EXPECT_EQ(r.at(35, 20), BLACK);
    // This point and the next are where the two squares stand in the drawing. They stay black
    // because a glyph is moved to the marker and not drawn in its old place.
    EXPECT_EQ(r.at(10, 20), BLACK);
    EXPECT_EQ(r.at(45, 20), BLACK);
}

// A window that never reports its size: the surface is configured at 60 by 40
// while the drawable is twice that, and everything is stretched alike.
TEST_F(ElementDraw, ADigitFadeLiesOnItsGlyphsWhenTheDrawableIsLargerThanTheSurface) {
    const std::string face = drawing(60, 40, R"(
      <g id="d_0"><rect x="5" y="15" width="10" height="10" fill="#ff0000"/></g>
      <g id="d_1"><rect x="40" y="15" width="10" height="10" fill="#0000ff"/></g>)");
    Scene scene(face, {60, 40});
    const PixelSize drawable{120, 80};
    Clock::time_point now = Clock::time_point{} + 1h;
    auto digit = make(glyphs("seconds", "$second", "d", geometry::Point{30, 20}, 1000), [&] { return now; });
    prepare_and_upload(*digit, scene);

    // Draws on the larger target. The clock is moved between the calls, so their order decides how
    // far the fade is.
    const auto draw = [&](std::uint32_t second) {
        return frame({digit.get()}, scene.surface(), scene.drawn(), {0, 0, second, 0}, drawable);
    };
    const Readback still = draw(0);
    now += 1s;
    // Switching from a still glyph to a fade must not move it: the same pixels are compared before
    // the change and at its start.
    const Readback started = draw(1);  // the fade at 0: the old glyph, where it was
    now += 500ms;
    const Readback half = draw(1);
    // The glyph covers 50..69 by 30..49 of the drawable.
    for (auto [x, y] : {std::pair{51u, 31u}, {60u, 40u}, {68u, 48u}}) {
        // The points are one pixel inside two opposite corners of the glyph, and its middle.
        EXPECT_TRUE(near(still.at(x, y), {255, 0, 0, 255})) << x << ", " << y;
        EXPECT_TRUE(near(started.at(x, y), still.at(x, y))) << x << ", " << y << ": " << started.at(x, y);
        EXPECT_TRUE(near(half.at(x, y), {128, 0, 128, 255})) << x << ", " << y << ": " << half.at(x, y);
    }
    // Four of the points lie just outside the glyph. The last, (25, 20), would be covered if the
    // fade were placed by surface pixels without the stretch.
    for (auto [x, y] : {std::pair{48u, 40u}, {71u, 40u}, {60u, 28u}, {60u, 51u}, {25u, 20u}}) {
        EXPECT_EQ(half.at(x, y), BLACK) << x << ", " << y;
    }
}

// Both parts are drawn in the same frames, so the pixels also show that the far one does not
// disturb its neighbour.
TEST_F(ElementDraw, AFadeOfNoLengthShowsTheNewGlyphAndAFarMarkerDrawsNothing) {
    const std::string face = drawing(60, 40, R"(
      <g id="d_0"><rect x="5" y="15" width="10" height="10" fill="#ff0000"/></g>
      <g id="d_1"><rect x="40" y="15" width="10" height="10" fill="#0000ff"/></g>)");
    Scene scene(face, {60, 40});
    // A length of 0 must not lead to a division by zero when the progress is worked out: the
    // change is over as soon as it is seen.
    auto instant = make(glyphs("instant", "$second", "d", geometry::Point{30, 20}, 0));
    auto far = make(glyphs("far", "$second", "d", geometry::Point{2e9f, 20}, 500));
    prepare_and_upload(*instant, scene);
    prepare_and_upload(*far, scene);
    (void)frame({instant.get(), far.get()}, scene.surface(), scene.drawn(), {0, 0, 0, 0});
    // The first frame, at second 0, gives both parts a glyph to change from. Without it this one
    // would show digit 1 as a first glyph, with no fade to test.
    const Readback r = frame({instant.get(), far.get()}, scene.surface(), scene.drawn(), {0, 0, 1, 0});
    EXPECT_TRUE(near(r.at(30, 20), {0, 0, 255, 255}, 0));
    // Being out of sight does not stop the fade: the part still reports that it needs frames.
    EXPECT_TRUE(far->is_animating());
    for (std::uint32_t y = 0; y < r.height; ++y) {
        for (std::uint32_t x = 0; x < r.width; ++x) {
            // These are the bounds of the glyph of 10 by 10 pixels around (30, 20); everything
            // outside them must be untouched.
            if (x < 25 || x >= 35 || y < 15 || y >= 25) {
                ASSERT_EQ(r.at(x, y), BLACK) << x << ", " << y;
            }
        }
    }
}

TEST_F(ElementDraw, TheBadgeSitsInTheMiddleOfTheMarginBelowTheFace) {
    // The area of 972 rows is centred in 1080 and leaves 54 rows below it, from 1026 on. Their
    // middle is 1053, and a badge 21 high around it covers the rows 1043 to 1063.
    Scene with_margin(drawing(10, 10, ""), {1920, 1080}, PixelSize{1728, 972});
    Scene without(drawing(10, 10, ""), {1920, 1080}, PixelSize{1920, 1080});
    auto badge = create_badge_renderer();
    prepare_and_upload(*badge, with_margin);
    const Readback r = frame({badge.get()}, {1920, 1080}, with_margin.drawn());
    EXPECT_TRUE(row_is_black(r, 1042));
    EXPECT_TRUE(row_is_black(r, 1064));
    // Starts beyond the right border, and right starts at 0, so that the first inked row replaces
    // both.
    std::uint32_t left = 1920;
    std::uint32_t right = 0;
    for (std::uint32_t y = 1043; y <= 1063; ++y) {
        const auto span = inked_columns(r, y);
        ASSERT_TRUE(span) << "row " << y;
        left = std::min(left, span->first);
        right = std::max(right, span->second);
    }
    // 122 by 21 pixels from (899, 1043).
    EXPECT_GE(left, 899u);
    // The ink may begin or end up to two pixels inside the badge's box, whose columns are 899 to
    // 1020.
    EXPECT_LE(left, 901u);
    EXPECT_LE(right, 1020u);
    EXPECT_GE(right, 1018u);

    // With no margin only its upper half is seen, from 1070 down.
    prepare_and_upload(*badge, without);
    // Without a margin the middle is row 1080, the bottom of the surface. The badge begins at 1070
    // and its last rows fall off the surface.
    const Readback low = frame({badge.get()}, {1920, 1080}, without.drawn());
    EXPECT_TRUE(row_is_black(low, 1069));
    EXPECT_TRUE(inked_columns(low, 1070));
    EXPECT_TRUE(inked_columns(low, 1079));
}

// Does all the CPU work for the built-in face and touches no GL, so it can be called from any
// thread.
ElementRenderers builtin_renderers(PixelSize surface, PixelSize area, PixelSize drawn) {
    auto metadata = metadata::parse_metadata(morvelant::core::builtin_face::BUILTIN_FACE, {});
    // EXPECT and not ASSERT, which returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_TRUE(metadata.ok()) << metadata.error();
    auto list = create_element_renderers(morvelant::core::builtin_face::BUILTIN_FACE, metadata->elements, surface, area,
                                         drawn, 8192);
    EXPECT_TRUE(list.ok()) << list.error();
    // An error gives an empty list, which callers notice by its size.
    return list.ok() ? std::move(list).value() : ElementRenderers{};
}

// The pointers are borrowed: the list has to outlive the frame drawn from them.
std::vector<ElementRenderer*> pointers(const ElementRenderers& list) {
    std::vector<ElementRenderer*> out;
    for (const auto& r : list) out.push_back(r.get());
    return out;
}

TEST_F(ElementDraw, PreparedOnAWorkerAndUploadedHereDrawsAsPreparedHere) {
    // The area is nine tenths of the surface. The face of 550 by 400 is limited by the height
    // there: 243 / 400 * 550 is about 334.
    const PixelSize surface{480, 270};
    const PixelSize area{432, 243};
    const PixelSize drawn{334, 243};
    ElementRenderers from_worker;
    std::thread worker([&] { from_worker = builtin_renderers(surface, area, drawn); });
    // The join comes before the list is read here, so the two threads do not use it at the same
    // time.
    worker.join();
    ASSERT_EQ(from_worker.size(), 5u);  // three hands, the glass, the badge
    const Status uploaded = upload_element_renderers(from_worker, upload_context());
    ASSERT_TRUE(uploaded.ok()) << uploaded.error();

    // The comparison needs a second list made on this thread from the same sizes; the worker's is
    // not reused.
    const ElementRenderers here = builtin_renderers(surface, area, drawn);
    ASSERT_TRUE(upload_element_renderers(here, upload_context()).ok());

    const ClockTime ten_past_ten{10, 10, 30, 0};
    const Readback a = frame(pointers(from_worker), surface, drawn, ten_past_ten);
    const Readback b = frame(pointers(here), surface, drawn, ten_past_ten);
    // No tolerance: the thread on which a picture was prepared must not change a single pixel. The
    // check after it keeps two black frames from passing as equal.
    EXPECT_TRUE(a.pixels == b.pixels);
    EXPECT_TRUE(lit_near(a, 240, 100, 6));  // something of the hands is drawn
}

TEST_F(ElementDraw, AFailedPrepareKeepsWhatTheRendererHad) {
    const std::string with_hand =
        drawing(40, 40, R"(<g id="hand"><rect x="18" y="4" width="4" height="16" fill="#fff"/></g>)");
    Scene good(with_hand, {40, 40});
    // The size differs too, so a renderer that took over the new size before failing would draw
    // its old picture in the wrong place.
    Scene bad(drawing(40, 40, R"(<g id="other"/>)"), {80, 80});
    auto hand = make(rotate("hand", "90"));
    prepare_and_upload(*hand, good);
    const Readback before = frame({hand.get()}, good.surface(), good.drawn());
    // The bar spans columns 18 to 21 and rows 4 to 19. Turned by 90 degrees about (20, 20) it
    // points right, along row 20 to about column 36, so (28, 20) is inside it.
    ASSERT_TRUE(lit_near(before, 28, 20, 1));

    const Status failed = hand->prepare(bad.context());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Element 'hand' not found in SVG");
    // Uploading after the failed prepare is allowed and leaves the hand as it was.
    ASSERT_TRUE(hand->upload(upload_context()).ok());
    const Readback after = frame({hand.get()}, good.surface(), good.drawn());
    EXPECT_TRUE(before.pixels == after.pixels);

    // A sequence that fails at frame 1 keeps frame 0 of the new size and no older frame.
    const std::string three = drawing(40, 40, R"(
      <g id="f_0"><rect width="40" height="40" fill="#ff0000"/></g>
      <g id="f_1"><rect width="40" height="40" fill="#00ff00"/></g>
      <g id="f_2"><rect width="40" height="40" fill="#0000ff"/></g>)");
    const std::string broken = drawing(40, 40, R"(
      <g id="f_0"><rect width="40" height="40" fill="#ffffff"/></g>
      <g id="f_1"/>
      <g id="f_2"><rect width="40" height="40" fill="#0000ff"/></g>)");
    Scene whole(three, {40, 40});
    Scene partial(broken, {40, 40});
    // The formula asks for frame 2 throughout, so the colour drawn tells how many frames the
    // renderer holds.
    auto frames = make(sprite("f", "2", "f"));
    prepare_and_upload(*frames, whole);
    EXPECT_TRUE(near(frame({frames.get()}, whole.surface(), whole.drawn()).at(20, 20), {0, 0, 255, 255}));
    const Status partly = frames->prepare(partial.context());
    ASSERT_FALSE(partly.ok());
    EXPECT_EQ(partly.error(), "Failed to create sprite texture for digit 1: Element 'f_1' has no visible area");
    ASSERT_TRUE(frames->upload(upload_context()).ok());
    // One frame is left, so the request for 2 is held to frame 0 and shows white. Blue would mean
    // that the old last frame had survived.
    EXPECT_TRUE(near(frame({frames.get()}, whole.surface(), whole.drawn()).at(20, 20), {255, 255, 255, 255}));
}

// A renderer holds no GL objects before upload, so it can be destroyed on a thread that has no GL
// context.
TEST_F(ElementDraw, ARendererDroppedOnAWorkerBeforeUploadTouchesNoGl) {
    log::Capture capture(log::parse_filter("error"));
    std::thread worker([] {
        auto list = builtin_renderers({480, 270}, {432, 243}, {334, 243});
        EXPECT_EQ(list.size(), 5u);
        // Abandoned: the list dies here, on the worker.
    });
    // After the join the worker's list is gone, and anything logged while it was destroyed has
    // been captured.
    worker.join();
    EXPECT_TRUE(capture.messages().empty()) << ::testing::PrintToString(capture.messages());
}

TEST_F(ElementDraw, APictureLargerThanTheGpuTakesIsDrawnScaledUp) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::element=warn"));
    Scene scene(std::string(morvelant::core::builtin_face::BUILTIN_FACE), {440, 320});
    auto hand = make(rotate("minute_hand", "90"));
    auto second = make(rotate("second_hand", "-90"));
    // The picture of 440 by 320 has to fit in 64 pixels a side, so it is about 64 by 47 and is
    // scaled up almost sevenfold when drawn.
    prepare_and_upload(*hand, scene, 64);
    prepare_and_upload(*second, scene, 64);
    const Readback r = frame({hand.get(), second.get()}, scene.surface(), scene.drawn());
    EXPECT_TRUE(lit_near(r, 290, 160, 4));
    EXPECT_TRUE(lit_near(r, 150, 160, 4));
    // The two hands point right and left, so nothing may show above the centre; this would catch a
    // small picture drawn unturned.
    EXPECT_FALSE(lit_near(r, 220, 90, 4));
    // Both hands are over the limit, but the list must hold exactly one warning for the two.
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"The GPU takes textures of at most 64 pixels a side: pictures of 440x320 are "
                                       "drawn from smaller textures, scaled up"});
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::element::testing
