// Making and preparing element renderers on the CPU: the creation pass, its logs,
// and the errors a bad face gives. No GPU is touched here.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "log/log.h"
#include "renderer/svg/element/internal.h"

namespace morvelant::core::renderer::svg::element::testing {
namespace {

// Checks the CPU half of a renderer's life: a drawing and a list of clock parts go in, and either
// a list of prepared renderers or one error text comes out. The first tests run the whole creation
// pass and read its debug log to see how far it came. The later ones build single renderers and
// prepare them against a Scene, whose context carries the glyph set cache that the renderers of a
// pass share. HANDS has groups that fail in different ways: empty holds no shape, gaps skips 1,
// hand pads its numbers with zeros.
const std::string HANDS = drawing(100, 100, R"(
  <g id="a"><rect x="45" y="10" width="10" height="40" fill="#fff"/></g>
  <g id="c"><rect x="10" y="45" width="40" height="10" fill="#fff"/></g>
  <g id="empty"/>
  <g id="f_0"><rect width="10" height="10" fill="red"/></g>
  <g id="f_1"/>
  <g id="hand_00"><rect width="10" height="10"/></g>
  <g id="hand_01"><rect width="10" height="10"/></g>
  <g id="gaps_0"><rect width="10" height="10"/></g>
  <g id="gaps_2"><rect width="10" height="10"/></g>
  <rect id="marker" x="40" y="40" width="20" height="20" fill="none"/>)");

// The three sizes are the surface, the area for the face and the drawing's own size in it: a
// drawing of 100 by 100 in an area of 180 by 90 is limited by the height and comes out 90 by 90. A
// list that succeeds is one longer than its elements, because the badge is added.
TEST(CreationPass, AFaceWithoutMovingPartsGetsTheBadgeAlone) {
    const auto list = create_element_renderers(HANDS, {}, {200, 100}, {180, 90}, {90, 90}, 8192);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_FALSE(list->front()->is_animating());
    EXPECT_FALSE(list->front()->uses_dynamic_pipeline());
}

// Elements are taken in order and the pass stops at the first error. HANDS has a and c but no b,
// so the log holds two lines for a, one for b and none for c.
TEST(CreationPass, OneFailingPartFailsTheListAndTheRestIsNeverMade) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    std::vector<ClockElement> elements{rotate("a", "$second * 6"), rotate("b", "0"), rotate("c", "0")};
    const auto list = create_element_renderers(HANDS, std::move(elements), {100, 100}, {100, 100}, {100, 100}, 8192);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), "Element 'b' not found in SVG");
    const auto lines = capture.messages();
    // A wrong count ends the test here, since the indexing below needs three entries.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "  Creating renderer for element 'a'");
    // The time taken differs from run to run, so the text around it is compared and the number is
    // not.
    EXPECT_TRUE(lines[1].starts_with("  Element 'a' prepared in ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("s")) << lines[1];
    EXPECT_EQ(lines[2], "  Creating renderer for element 'b'");
}

// The filter is not tied to one module, so a single captured line shows that no later step logged
// anything, for this part or the next. HANDS does contain a shape with the id marker; its position
// still has to arrive with the element.
TEST(CreationPass, GlyphsWithoutAMarkerPositionFailBeforeAnythingIsRasterised) {
    log::Capture capture(log::parse_filter("debug"));
    std::vector<ClockElement> elements{glyphs("digit", "0", "f", std::nullopt), rotate("a", "0")};
    const auto list = create_element_renderers(HANDS, std::move(elements), {100, 100}, {100, 100}, {100, 100}, 8192);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), "Marker 'marker' of element 'digit' was not resolved");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"  Creating renderer for element 'digit'"});
}

// The text ends inside its first tag. What follows the prefix is the library's own wording and is
// not compared.
TEST(CreationPass, ATextTheSvgLibraryRejectsMakesNothing) {
    const auto list = create_element_renderers("<svg", {rotate("a", "0")}, {100, 100}, {100, 100}, {100, 100}, 8192);
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().starts_with("Failed to parse SVG: ")) << list.error();
}

// Four elements give five renderers, in the order of the elements with the badge last. A turning
// part prepared whole asks for the dynamic pipeline, the other kinds for the static one.
TEST(CreationPass, EachKindOfPartGetsItsRenderer) {
    const std::string face = drawing(100, 100, R"(
      <g id="a"><rect x="45" y="10" width="10" height="40" fill="#fff"/></g>
      <g id="c"><rect x="10" y="45" width="40" height="10" fill="#fff"/></g>
      <g id="moon_0"><rect width="10" height="10"/></g>
      <g id="digit_0"><rect width="5" height="5"/></g>)");
    // 0.36 degrees a millisecond is a full turn in 1000 ms, so the first part moves between ticks,
    // while 6 degrees a second moves in 60 steps.
    std::vector<ClockElement> elements{rotate("a", "$millisecond * 0.36"), rotate("c", "$second * 6"),
                                       sprite("moon", "0", "moon"),
                                       glyphs("seconds", "0", "digit", geometry::Point{50, 50}, 300)};
    const auto list = create_element_renderers(face, std::move(elements), {100, 100}, {100, 100}, {100, 100}, 8192);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 5u);
    const auto& r = *list;
    EXPECT_TRUE(r[0]->uses_dynamic_pipeline());
    EXPECT_TRUE(r[0]->is_animating());  // reads the milliseconds
    EXPECT_TRUE(r[1]->uses_dynamic_pipeline());
    EXPECT_FALSE(r[1]->is_animating());  // turns on the clock's ticks only
    EXPECT_FALSE(r[2]->uses_dynamic_pipeline());
    EXPECT_FALSE(r[3]->uses_dynamic_pipeline());
    EXPECT_FALSE(r[3]->is_animating());  // no fade before a change
    EXPECT_FALSE(r[4]->uses_dynamic_pipeline());
}

// Building these renderers succeeds even for bad input; the error appears in prepare, as its
// Status.
TEST(BadInput, EachPartsErrorTextComesThroughUnchanged) {
    const std::string wordmark(assets::WORDMARK_PNG);
    // Half of the bytes begin like the real picture and then end early, a different failure from
    // text that is no picture at all.
    const std::string truncated = wordmark.substr(0, wordmark.size() / 2);
    struct Case {
        std::unique_ptr<ElementRenderer> renderer;
        std::string error;  // a prefix for the decoder's own words
    };
    // The formula 0 asks for frame 0, yet the sequence f fails at frame 1: preparing draws the
    // whole sequence, not just the frame shown. f_1 exists as an empty group, so it counts as a
    // frame and fails when drawn, while the absent gaps_1 fails in the numbering.
    Case cases[] = {
        {make(rotate("nope", "0")), "Element 'nope' not found in SVG"},
        {make(rotate("empty", "0")), "Element 'empty' has no visible area"},
        {make(sprite("s", "0", "missing")), "no frames missing_0, missing_1 and on in the drawing"},
        {make(sprite("s", "0", "gaps")), "frame gaps_1 is missing: frames are numbered from 0 without gaps"},
        {make(sprite("s", "0", "f")), "Failed to create sprite texture for digit 1: Element 'f_1' has no visible area"},
        // hand_00 and hand_01 count as frames 0 and 1, but the groups drawn are hand_0 and hand_1.
        {make(sprite("s", "0", "hand")),
         "Failed to create sprite texture for digit 0: Element 'hand_0' not found in SVG"},
        {make(glyphs("g", "0", "digit", geometry::Point{50, 50})), "no frames digit_0, digit_1 and on in the drawing"},
        {make(glyphs("g", "0", "f", geometry::Point{50, 50})), "Element 'f_1' has no visible area"},
        {create_badge_renderer(truncated), "Badge does not load: "},
        {create_badge_renderer(""), "Badge does not load: "},
        {create_badge_renderer("not a picture at all"), "Badge does not load: "},
    };
    for (auto& c : cases) {
        // A new scene for each case keeps one case's glyph cache out of the next.
        Scene scene(HANDS, {100, 100});
        ASSERT_TRUE(c.renderer);
        const Status status = c.renderer->prepare(scene.context());
        ASSERT_FALSE(status.ok()) << c.error;
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(status.error().starts_with(c.error)) << status.error();
            // Something must follow the prefix, or the decoder's reason has been lost.
            EXPECT_GT(status.error().size(), c.error.size()) << status.error();
        } else {
            EXPECT_EQ(status.error(), c.error);
        }
    }
}

// A set enters the cache when it is complete: f_0 can be drawn and f_1 cannot, and neither is left
// for another renderer to find.
TEST(BadInput, ABadGlyphSetEntersNoCacheAndAPoisonedCacheIsSaid) {
    Scene scene(HANDS, {100, 100});
    auto bad = make(glyphs("g", "0", "f", geometry::Point{50, 50}));
    ASSERT_FALSE(bad->prepare(scene.context()).ok());
    {
        // The inner block releases the lock before the cache is locked again below.
        auto lock = scene.glyph_sets().lock();
        ASSERT_TRUE(lock.ok());
        EXPECT_TRUE(lock->sets().empty());
    }
    try {
        // The exception leaves the scope while this lock is held, and that poisons the cache for
        // whoever locks it next.
        auto lock = scene.glyph_sets().lock();
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {}
    // HANDS has no a_0, so the error expected here also shows that the cache is locked before
    // frames are looked for.
    auto good = make(glyphs("h", "0", "a", geometry::Point{50, 50}));
    const Status status = good->prepare(scene.context());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Glyph set cache is poisoned");
}

TEST(Glyphs, DigitPositionsOfOnePrefixShareOneSetPerPass) {
    const std::string face = drawing(100, 100, R"(
      <g id="d_0"><rect x="0" y="0" width="10" height="20"/></g>
      <g id="d_1"><rect x="20" y="0" width="4" height="20"/></g>
      <g id="e_0"><rect x="40" y="0" width="10" height="20"/></g>)");
    Scene scene(face, {100, 100});
    auto tens = make(glyphs("tens", "0", "d", geometry::Point{30, 50}));
    auto ones = make(glyphs("ones", "0", "d", geometry::Point{60, 50}));
    auto other = make(glyphs("other", "0", "e", geometry::Point{60, 50}));
    ASSERT_TRUE(tens->prepare(scene.context()).ok());
    // This one finds the set that the renderer before it put in the cache under the prefix d; the
    // prefix e then makes the second entry.
    ASSERT_TRUE(ones->prepare(scene.context()).ok());
    ASSERT_TRUE(other->prepare(scene.context()).ok());
    auto lock = scene.glyph_sets().lock();
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(lock->sets().size(), 2u);
    EXPECT_EQ(lock->sets().count("d"), 1u);
    // The renderers hold the set; the pass's cache one more share of it.
    EXPECT_EQ(lock->sets().at("d").use_count(), 3);
}

// The kind alone does not decide: a Sprite element without glyph placement is refused just as a
// Rotate element is, and both at construction, before any prepare.
TEST(Glyphs, TheConstructorTakesOnlyPlacedSequences) {
    const auto made = make_glyph_renderer(rotate("hand", "0"), {});
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().starts_with("GlyphRenderer requires Sprite transform with glyphs, got Rotate"))
        << made.error();
    const auto plain = make_glyph_renderer(sprite("s", "0", "f"), {});
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(plain.error().starts_with("GlyphRenderer requires Sprite transform with glyphs, got Sprite"))
        << plain.error();
}

// The capture has to exist before prepare runs. The whole list is compared, so an extra line from
// the sprite module would fail too: two frames give two lines between the opening and the closing
// one.
TEST(Sprites, PreparationIsLoggedFrameByFrame) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::element::sprite=debug"));
    const std::string face = drawing(20, 20, R"(
      <g id="moon_0"><rect width="10" height="10"/></g>
      <g id="moon_1"><rect x="10" width="10" height="10"/></g>)");
    Scene scene(face, {20, 20});
    auto moon = make(sprite("moon", "0", "moon"));
    ASSERT_TRUE(moon->prepare(scene.context()).ok());
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Preparing sprite textures for element 'moon'...", "  Rendering sprite texture for digit 0",
                  "  Rendering sprite texture for digit 1", "  All sprite textures created successfully"}));
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::element::testing
