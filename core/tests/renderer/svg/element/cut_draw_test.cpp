// Parts drawn from pictures cut to their ink, on quads of their own, against the
// same parts drawn whole on the shared quad (the reference frames): the same
// pixels, and footprints that hold every pixel drawn.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures.h"
#include "gl_harness.h"
#include "renderer/svg/element/cut_quad.h"

namespace morvelant::core::renderer::svg::element::testing {
namespace {

using gpu::testing::GpuTest;
using gpu::testing::Readback;
using gpu::testing::Rgba;

// Compares two ways of drawing one part: its whole picture on the shared quad, taken as the
// reference, and its picture cut to the ink. A test prepares two renderers from one Scene, with
// crop_to_ink off and on, uploads them and draws a frame of each. The same frame yields the
// footprint, the surface rectangle the part claims to cover, which must hold each pixel that is
// not background. The order is prepare, upload, update, footprint, draw, because the footprint
// describes what the last update settled. BLACK is the colour the frames are cleared to, so any
// other pixel counts as ink.
constexpr Rgba BLACK{0, 0, 0, 255};

// A hand of gradient and stroke with its pivot hole, and a second shape apart
// from it, so that the ink's box is not the hand's.
const std::string HAND_FACE = drawing(60, 44, R"svg(
  <defs><linearGradient id="g"><stop offset="0" stop-color="#f40"/><stop offset="1" stop-color="#4af"/></linearGradient></defs>
  <g id="hand"><path d="M28.3 22 L30 3.5 L31.7 22 Z" fill="url(#g)" stroke="#fff" stroke-width="0.6"/>
    <circle cx="30" cy="22" r="1.7" fill="#ff0"/><rect x="33.2" y="9.1" width="2.3" height="1.4" fill="#0f0"/></g>)svg");

// The footprint belongs to the same update as the pixels, so the two can be checked against each
// other.
struct Drawn {
    Readback pixels;
    Footprint footprint;
};

class CutDraw : public GpuTest {
protected:
    // A GL error does not show in the pixels by itself, so each test also ends with a check that
    // none is pending.
    void TearDown() override { EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR)); }

    UploadContext upload_context() { return {gl().device(), gl().queue(), gl().pipelines()}; }

    // With cut false the picture keeps the size of the drawn area; max_side caps the sides of the
    // texture in both modes. A failed ASSERT here leaves this helper and not the calling test,
    // which then goes on with a renderer that has nothing new uploaded.
    void prepare_and_upload(ElementRenderer& renderer, Scene& scene, bool cut, std::uint32_t max_side = 8192) {
        PrepareContext context = scene.context(max_side);
        context.crop_to_ink = cut;
        const Status prepared = renderer.prepare(context);
        ASSERT_TRUE(prepared.ok()) << prepared.error();
        const Status uploaded = renderer.upload(upload_context());
        ASSERT_TRUE(uploaded.ok()) << uploaded.error();
    }

    // One frame as the clock draws it, over black, into a drawable of the
    // surface's size unless another is given; with the footprint after update.
    Drawn frame(ElementRenderer& renderer, const Scene& scene, ClockTime time = {},
                std::optional<PixelSize> drawable = {}) {
        const PixelSize surface = scene.surface();
        const PixelSize target_size = drawable.value_or(surface);
        const auto target = gl().target(target_size.width, target_size.height);
        // The shared quad is fitted to the surface and not to the target. When the drawable is
        // larger, the whole frame is therefore stretched, as it is in a window whose size was not
        // reported.
        pipelines::write_quad(gl().queue(), gl().pipelines(), scene.drawn().width, scene.drawn().height,
                              surface.width, surface.height);
        renderer.update(gl().queue(), time);
        // Read after update, which sets it for this time, and before anything is drawn: it has to
        // be known without drawing.
        const Footprint footprint = renderer.footprint();
        auto encoder = gl().device().create_command_encoder("Test Encoder");
        {
            // The inner block ends the pass before the target is read back.
            auto pass = gl().quad_pass(encoder, target->create_view(), {0, 0, 0, 1});
            // The shared quad is bound first for both modes; a cut part replaces it with a quad of
            // its own.
            pass.set_vertex_buffer(0, gl().pipelines().vertex_buffer);
            pass.set_pipeline(renderer.uses_dynamic_pipeline() ? gl().pipelines().dynamic_pipeline
                                                               : gl().pipelines().static_pipeline);
            renderer.draw(pass, time);
        }
        return {gl().read(*target), footprint};
    }
};

// The first pixel whose channels differ by more than 1, if any.
std::optional<std::string> first_difference(const Readback& a, const Readback& b) {
    // Checked first, because the loops take their bounds from a and read b at the same places.
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const Rgba p = a.at(x, y);
            const Rgba q = b.at(x, y);
            // A difference of 1 in a channel passes as rounding, a difference of 2 is reported.
            // Alpha is compared as well as the colours.
            if (std::abs(p.r - q.r) > 1 || std::abs(p.g - q.g) > 1 || std::abs(p.b - q.b) > 1 ||
                std::abs(p.a - q.a) > 1) {
                return fmt::format("({}, {}): {} {} {} {} against {} {} {} {}", x, y, p.r, p.g, p.b, p.a, q.r, q.g,
                                   q.b, q.a);
            }
        }
    }
    return std::nullopt;
}

// A pixel not the background outside the footprint, if any; `scale` maps
// surface pixels to the drawable's.
std::optional<std::string> ink_outside(const Readback& r, const Footprint& footprint, double scale = 1.0) {
    // Counts the inked pixels, so that a frame in which the part is missing cannot pass as having
    // no ink outside.
    std::uint64_t inked = 0;
    for (std::uint32_t y = 0; y < r.height; ++y) {
        for (std::uint32_t x = 0; x < r.width; ++x) {
            // The comparison is exact: even the faintest edge pixel must lie in the footprint.
            if (r.at(x, y) == BLACK) continue;
            ++inked;
            const auto& f = footprint.rect;
            // The rectangle is half open. From x 10 to right 15 it takes the columns 10 to 14, and
            // at scale 2 the columns 20 to 29. Without a rectangle no pixel is inside, so any ink
            // is then an error.
            const bool inside = f && x >= f->x * scale && x < f->right() * scale && y >= f->y * scale &&
                                y < f->bottom() * scale;
            if (!inside) return fmt::format("({}, {}) is drawn", x, y);
        }
    }
    if (inked == 0) return std::string("nothing is drawn");
    return std::nullopt;
}

// Quarter turns keep straight edges on the pixel grid; the other angles tilt them, which tests the
// filtering at the borders of the cut picture.
const float ANGLES[] = {0.0f, 30.0f, 90.0f, 135.0f, 200.0f, 315.0f, 17.3f};

// Four surfaces, three pivots and seven angles make 84 comparisons, each between two newly made
// renderers.
TEST_F(CutDraw, ATurningPartCutToItsInkDrawsTheReferencePixelsAtEveryAngle) {
    // The drawing is 60 by 44, so its middle is (30, 22), which is also the centre of the hole:
    // the first two cases differ in whether the pivot is given. The third lies well away from the
    // hand, so the hand swings around it in a wide arc.
    struct Pivot {
        const char* name;
        std::optional<geometry::Point> center;
    } pivots[] = {
        {"middle", std::nullopt},
        {"hand's hole", geometry::Point{30.0f, 22.0f}},
        // Near the top: turned, the hand passes the drawn area's side and is cut there.
        {"off centre", geometry::Point{17.5f, 6.25f}},
    };
    // Odd and even in each side; the drawing fits one side, centred in the other.
    const PixelSize surfaces[] = {{97, 64}, {120, 91}, {61, 45}, {80, 58}};
    for (const PixelSize surface : surfaces) {
        // At 97 by 64 the height decides, since 64 / 44 is 1.45 and 97 / 60 is 1.62, and the
        // drawing is about 87 wide with a margin at each side. At 120 by 91 the width decides with
        // a scale of 2, and the margins are above and below.
        Scene scene(HAND_FACE, surface);
        for (const auto& pivot : pivots) {
            for (const float angle : ANGLES) {
                SCOPED_TRACE(::testing::Message()
                             << surface.width << "x" << surface.height << ", " << pivot.name << ", " << angle);
                // An angle reaches the renderer as formula text. Formatting gives the shortest
                // digits that read back as the same float, so 17.3f becomes 17.3.
                const std::string degrees = fmt::format("{}", angle);
                auto reference = make(rotate("hand", degrees, pivot.center));
                auto cut = make(rotate("hand", degrees, pivot.center));
                prepare_and_upload(*reference, scene, false);
                prepare_and_upload(*cut, scene, true);
                EXPECT_TRUE(reference->uses_dynamic_pipeline());
                // The cut part takes the static pipeline although it turns, so the turn has to be
                // in the quad it draws on. A caller must ask for the pipeline after prepare and
                // not assume it from the kind of part.
                EXPECT_FALSE(cut->uses_dynamic_pipeline());
                const Drawn want = frame(*reference, scene);
                const Drawn got = frame(*cut, scene);
                EXPECT_EQ(first_difference(got.pixels, want.pixels), std::nullopt);
                EXPECT_EQ(ink_outside(got.pixels, got.footprint), std::nullopt);
                // The reference covers the drawn area.
                EXPECT_EQ(want.footprint.rect, drawn_rect(scene.drawn(), surface));
                EXPECT_EQ(ink_outside(want.pixels, want.footprint), std::nullopt);
            }
        }
    }
}

// The surface is 2.5 times the drawing in both directions, so there are no margins, and the
// drawable is exactly twice the surface.
TEST_F(CutDraw, ACappedPictureAndALargerDrawableStillMatchTheReference) {
    Scene scene(HAND_FACE, {150, 110});
    const PixelSize drawable{300, 220};
    for (const float angle : {0.0f, 17.3f, 135.0f}) {
        SCOPED_TRACE(angle);
        const std::string degrees = fmt::format("{}", angle);
        auto reference = make(rotate("hand", degrees, geometry::Point{17.5f, 6.25f}));
        auto cut = make(rotate("hand", degrees, geometry::Point{17.5f, 6.25f}));
        // Drawn from a picture of at most 56 pixels a side, scaled up.
        prepare_and_upload(*reference, scene, false, 56);
        // The cap must hit both modes alike: were the cut picture given more detail than the whole
        // one, its pixels would be finer than the reference's.
        prepare_and_upload(*cut, scene, true, 56);
        const Drawn want = frame(*reference, scene);
        const Drawn got = frame(*cut, scene);
        EXPECT_EQ(first_difference(got.pixels, want.pixels), std::nullopt);
        EXPECT_EQ(ink_outside(got.pixels, got.footprint), std::nullopt);

        // A window that never reported its size: both stretched alike.
        prepare_and_upload(*reference, scene, false);
        // Preparing the same renderers again without the cap replaces the small pictures, so the
        // second comparison is about the stretching alone.
        prepare_and_upload(*cut, scene, true);
        const Drawn want_large = frame(*reference, scene, {}, drawable);
        const Drawn got_large = frame(*cut, scene, {}, drawable);
        EXPECT_EQ(first_difference(got_large.pixels, want_large.pixels), std::nullopt);
        // Footprints stay in surface pixels, so they are scaled by 300 / 150 = 2 to be compared
        // with the drawable's.
        EXPECT_EQ(ink_outside(got_large.pixels, got_large.footprint, 2.0), std::nullopt);
    }
}

// The three frames have ink boxes of different size and place, and the last one touches three
// sides of the drawing. A cut that lost a border or mixed up the frames' boxes would show.
TEST_F(CutDraw, AFrameSequenceCutToItsInkDrawsTheReferencePixels) {
    const std::string face = drawing(40, 30, R"(
      <g id="moon_0"><circle cx="9.5" cy="8.2" r="5.3" fill="#fe8"/></g>
      <g id="moon_1"><path d="M20 20 Q28 4 36 20 Z" fill="#8cf" stroke="#fff" stroke-width="0.7"/></g>
      <g id="moon_2"><rect x="0" y="24" width="40" height="6" fill="#f0f"/></g>)");
    // The first surface leaves margins at the sides. The second is square: the drawing is 64 by 48
    // there, with 8 rows free above and below.
    for (const PixelSize surface : {PixelSize{81, 47}, PixelSize{64, 64}}) {
        Scene scene(face, surface);
        auto reference = make(sprite("moon", "$second", "moon"));
        auto cut = make(sprite("moon", "$second", "moon"));
        prepare_and_upload(*reference, scene, false);
        prepare_and_upload(*cut, scene, true);
        // The formula is the second itself, so these times pick the frames 0, 1 and 2 from
        // pictures uploaded once.
        for (std::uint32_t second : {0u, 1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << surface.width << "x" << surface.height << ", frame " << second);
            const Drawn want = frame(*reference, scene, {0, 0, second, 0});
            const Drawn got = frame(*cut, scene, {0, 0, second, 0});
            EXPECT_EQ(first_difference(got.pixels, want.pixels), std::nullopt);
            EXPECT_EQ(ink_outside(got.pixels, got.footprint), std::nullopt);
            EXPECT_EQ(got.footprint.index, second);
            // The reference's rectangle is the drawn area whichever frame is shown; the cut one's
            // follows the frame.
            EXPECT_EQ(want.footprint.rect, drawn_rect(scene.drawn(), surface));
        }
    }
}

// Two footprints compare equal when the part would look the same, so a change of angle, frame or
// fade has to show in one even where the rectangle stays.
TEST_F(CutDraw, FootprintsChangeWithWhatIsShownAndOnlyThen) {
    Scene scene(HAND_FACE, {97, 64});
    auto hand = make(rotate("hand", "$second * 6"));
    prepare_and_upload(*hand, scene, true);
    // No frame is drawn here: update alone must settle the footprint.
    const auto at_second = [&](std::uint32_t second) {
        hand->update(gl().queue(), {0, 0, second, 0});
        return hand->footprint();
    };
    const Footprint ten = at_second(10);
    EXPECT_TRUE(ten.known);
    EXPECT_FLOAT_EQ(ten.value, 60.0f);
    EXPECT_EQ(at_second(10), ten);
    // One second more is 66 degrees instead of 60.
    EXPECT_NE(at_second(11), ten);
    // Half a turn later the hand covers other pixels.
    EXPECT_NE(at_second(40).rect, ten.rect);

    const std::string face = drawing(40, 30, R"(
      <g id="f_0"><rect x="2" y="2" width="10" height="10" fill="#f00"/></g>
      <g id="f_1"><rect x="2" y="2" width="10" height="10" fill="#0f0"/></g>)");
    Scene frames_scene(face, {40, 30});
    auto frames = make(sprite("f", "$second", "f"));
    prepare_and_upload(*frames, frames_scene, true);
    frames->update(gl().queue(), {0, 0, 0, 0});
    const Footprint first = frames->footprint();
    frames->update(gl().queue(), {0, 0, 0, 0});
    EXPECT_EQ(frames->footprint(), first);
    frames->update(gl().queue(), {0, 0, 1, 0});
    // The same place, another frame.
    EXPECT_EQ(frames->footprint().rect, first.rect);
    // Both frames fill the same square in different colours, so the rectangle cannot tell them
    // apart and the difference has to come from the index.
    EXPECT_NE(frames->footprint(), first);

    // Digits: the index is the digit; a fade covers both glyphs and counts its progress.
    const std::string digit_face = drawing(60, 40, R"(
      <g id="d_0"><rect x="5" y="15" width="4" height="10" fill="#f00"/></g>
      <g id="d_1"><rect x="40" y="15" width="10" height="10" fill="#00f"/></g>)");
    Scene digit_scene(digit_face, {60, 40});
    // The fade reads this variable through the lambda, so the test sets its progress exactly. It
    // is declared before the renderer, which keeps the reference to it valid for the renderer's
    // whole life.
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    auto digit = make(glyphs("d", "$second", "d", geometry::Point{30, 20}, 1000), [&] { return now; });
    prepare_and_upload(*digit, digit_scene, true);
    digit->update(gl().queue(), {0, 0, 0, 0});
    const Footprint zero = digit->footprint();
    EXPECT_EQ(zero.index, 0u);
    ASSERT_TRUE(zero.rect);
    // The surface has the drawing's size, so the glyph of 4 units covers 4 pixels, centred on the
    // marker.
    EXPECT_EQ(zero.rect->width, 4);
    now += std::chrono::milliseconds(400);
    // The fade starts at this update, the first to see the new digit. The 400 ms before it do not
    // count, and 250 ms after it the progress is 250 / 1000 = 0.25.
    digit->update(gl().queue(), {0, 0, 1, 0});
    now += std::chrono::milliseconds(250);
    digit->update(gl().queue(), {0, 0, 1, 0});
    const Footprint fading = digit->footprint();
    EXPECT_EQ(fading.index, 1u);
    EXPECT_FLOAT_EQ(fading.value, 0.25f);
    ASSERT_TRUE(fading.rect);
    // The old glyph of 4 pixels and the new one of 10 share a centre, so the rectangle over both
    // is as wide as the new one.
    EXPECT_EQ(fading.rect->width, 10);
    EXPECT_LE(fading.rect->x, zero.rect->x);
    EXPECT_GE(fading.rect->right(), zero.rect->right());
    now += std::chrono::seconds(1);
    digit->update(gl().queue(), {0, 0, 1, 0});
    // 1250 ms after the start the fade of 1000 ms is over, and the value goes back to 0 instead of
    // staying at 1.
    EXPECT_FLOAT_EQ(digit->footprint().value, 0.0f);

    // The badge never changes.
    auto badge = create_badge_renderer();
    // The area is smaller than the surface, which leaves a margin below the face for the badge to
    // sit in.
    Scene wide(drawing(10, 10, ""), {1920, 1080}, PixelSize{1728, 972});
    prepare_and_upload(*badge, wide, true);
    badge->update(gl().queue(), {0, 0, 0, 0});
    const Footprint still = badge->footprint();
    badge->update(gl().queue(), {1, 2, 3, 4});
    EXPECT_EQ(badge->footprint(), still);
    ASSERT_TRUE(still.rect);
    EXPECT_EQ(ink_outside(frame(*badge, wide).pixels, still), std::nullopt);
}

// The shape has an area but is fully transparent. Unlike an empty group, it passes prepare, so
// drawing has to cope with a picture in which no ink is found.
TEST_F(CutDraw, APartWithoutInkDrawsNothingAndCoversNothing) {
    const std::string face = drawing(40, 30, R"(
      <g id="clear"><rect x="5" y="5" width="20" height="10" fill="#fff" fill-opacity="0"/></g>)");
    Scene scene(face, {40, 30});
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut);
        auto part = make(rotate("clear", "45"));
        prepare_and_upload(*part, scene, cut);
        const Drawn drawn = frame(*part, scene);
        // The reference's whole picture is uploaded, transparent, over the drawn area.
        EXPECT_EQ(drawn.footprint.rect,
                  cut ? std::nullopt : std::optional<window::PixelRect>(drawn_rect(scene.drawn(), scene.surface())));
        // Known without a rectangle means that nothing is covered, which is not the same as a
        // footprint that is unknown.
        EXPECT_TRUE(drawn.footprint.known);
        // Compared directly, because ink_outside would report a frame without ink as an error.
        for (const Rgba& p : drawn.pixels.pixels) ASSERT_EQ(p, BLACK);
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::element::testing
