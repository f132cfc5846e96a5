// Centres of rotation and glyph places measured from marker elements, and the
// moving parts put into the document order of what they move.

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "metadata/markers.h"
#include "svg/xml/document.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;

// Root attributes come first here, although Face takes them last, after the declarations, the body
// and the description attributes. All four are strings, so a swapped pair would still compile and
// put the text in the wrong part of the drawing.
std::string drawing(std::string_view root_attributes, std::string_view body, std::string_view declarations,
                    std::string_view description_attributes = "") {
    return face_text(Face{declarations, body, description_attributes, root_attributes});
}

// The view box is scaled by the smaller of the two canvas ratios and centred in the space left
// over. With 550 by 400 on 1100 by 800 the scale is 2, so (275, 200) becomes (550, 400). On 1100
// by 400 the scale is 1, 550 units stay free across and half of them is added: 275 + 275 = 550. A
// view box starting at (100, 50) is subtracted, which gives (175, 150).
TEST(Markers, CentresAreMappedFromUserUnitsToCanvasUnits) {
    const struct {
        const char* root;
        Point center;
    } cases[] = {
        {"viewBox='0 0 550 400' width='1100' height='800'", {550, 400}},
        {"width='1100' height='800'", {275, 200}},
        {"viewBox='0,0,550,400' width='550' height='400'", {275, 200}},
        // A wider canvas: the smaller scale, the view box centred across.
        {"viewBox='0 0 550 400' width='1100' height='400'", {550, 200}},
        {"viewBox='100 50 550 400' width='550' height='400'", {175, 150}},
        // Only a view box: the canvas is the view box.
        {"viewBox='0 0 550 400'", {275, 200}},
    };
    for (const auto& c : cases) {
        // The group with the id is empty, so the centre can come only from the declared numbers.
        // The second one is written 2e2 and must be read as 200.
        const ClockMetadata m =
            parsed(drawing(c.root, "<g id='hand'/>", "<rotate id='hand' value='0' center-x='275' center-y='2e2'/>"));
        ASSERT_EQ(m.elements.size(), 1u) << c.root;
        EXPECT_EQ(rotate_of(m.elements[0]).center, c.center) << c.root;
        // A centre given as numbers leaves the pivot unset; the pivot is filled only when a marker
        // is named.
        EXPECT_EQ(rotate_of(m.elements[0]).pivot, std::nullopt);
    }
}

// Too few numbers, too many, a unit after a number and plain words are all refused, and the
// message quotes the attribute as it was written. The rotate carries a centre because the view box
// matters only when there is a point to map.
TEST(Markers, ViewBoxMustBeFourNumbers) {
    for (const char* view_box : {"0 0 550", "0 0 550px 400", "0 0 550 400 1", "", "a b c d"}) {
        const std::string text = drawing(fmt::format("viewBox='{}' width='550' height='400'", view_box),
                                         "<g id='hand'/>", "<rotate id='hand' value='0' center-x='1' center-y='1'/>");
        EXPECT_EQ(error_of(text), fmt::format("viewBox must be four numbers, got '{}'", view_box));
    }
}

// Both outcomes are accepted for these view boxes: an error, or a result. The one demand on a
// result is that the declared centre has not been dropped; its coordinates are left unchecked
// because no finite mapping need exist.
TEST(Markers, ViewBoxesWithoutFiniteNumbersGiveAResultNotACrash) {
    for (const char* view_box : {"NaN 0 100 100", "0 0 inf 100", "0 0 0 0", "-inf -inf inf inf", "0 0 nan nan"}) {
        const std::string text = drawing(fmt::format("viewBox='{}' width='100' height='100'", view_box),
                                         "<g id='hand'/>", "<rotate id='hand' value='0' center-x='1' center-y='1'/>");
        // The result is kept as it is rather than unwrapped, since a refusal is as good as a value
        // here.
        auto r = parse_metadata(text, {});
        if (r) {
            EXPECT_TRUE(rotate_of(r->elements[0]).center.has_value()) << view_box;
        }
    }
}

// Transforms of the ancestors count, and so do markers that paint nothing. The 4 by 6 box at the
// origin has its centre at (2, 3), which translate(10 20) moves to (12, 23). The 10 by 10 box at
// (10, 10) has its centre at (15, 15), which scale(2) moves to (30, 30), although the marker is
// hidden.
TEST(Markers, PivotsAreTheCentreOfTheMarkersBoxWithoutStroke) {
    const struct {
        const char* body;
        Point center;
    } cases[] = {
        {"<circle id='p' cx='100' cy='50' r='5' stroke='black' stroke-width='20'/>", {100, 50}},
        {"<circle id='p' cx='100' cy='50' r='5'/>", {100, 50}},
        {"<g transform='translate(10 20)'><rect id='p' x='0' y='0' width='4' height='6' fill='none'/></g>", {12, 23}},
        {"<g transform='scale(2)'><rect id='p' x='10' y='10' width='10' height='10' visibility='hidden'/></g>",
         {30, 30}},
    };
    for (const auto& c : cases) {
        const ClockMetadata m =
            parsed(drawing("width='300' height='200'", c.body, "<rotate id='hand' value='0' pivot='p'/>"));
        ASSERT_EQ(m.elements.size(), 1u) << c.body;
        EXPECT_EQ(rotate_of(m.elements[0]).center, c.center) << c.body;
        // The id of the marker is kept next to the measured centre, so the marker can later be cut
        // from the drawing together with its part.
        EXPECT_EQ(rotate_of(m.elements[0]).pivot, "p");
    }
    // Marker centres are canvas units already: a view box does not move them again.
    const ClockMetadata scaled =
        parsed(drawing("viewBox='0 0 150 100' width='300' height='200'", "<circle id='p' cx='50' cy='25' r='5'/>",
                       "<rotate id='hand' value='0' pivot='p'/>"));
    // The view box scales by 2, so the marker centre (50, 25) is measured as (100, 50). Mapping it
    // a second time, as declared centres are mapped, would give (200, 100).
    EXPECT_EQ(rotate_of(scaled.elements[0]).center, (Point{100, 50}));
}

// Ids are compared without trimming, so ' m ' stays a name with blanks that nothing matches. A
// marker inside <metadata> is found but has no box, which gives a different message from a missing
// one. In the last case both parts fail, and the sprite is reported because it was declared first.
TEST(Markers, FailuresComeAloneAfterTheDeclarationsPassed) {
    const struct {
        const char* body;
        const char* declarations;
        const char* error;
    } cases[] = {
        {"<circle id='p' r='1'/>", "<rotate id='hand' value='0' pivot='p' center-x='1' center-y='2'/>",
         "Element 'hand' has both pivot and center-x/center-y, use one of them"},
        {"", "<rotate id='hand' value='0' pivot='nope'/>", "Pivot marker 'nope' of element 'hand' not found"},
        {"", "<rotate id='hand' value='0' pivot=''/>", "Pivot marker '' of element 'hand' not found"},
        {"<g id='empty'/>", "<rotate id='hand' value='0' pivot='empty'/>",
         "Pivot marker 'empty' of element 'hand' cannot be measured: it draws nothing the SVG library can give a box "
         "to"},
        {"<metadata><circle id='hidden' r='3'/></metadata>", "<rotate id='hand' value='0' pivot='hidden'/>",
         "Pivot marker 'hidden' of element 'hand' cannot be measured: it draws nothing the SVG library can give a box "
         "to"},
        {"", "<sprite id='digits' value='0' glyphs='d' at='nope'/>", "Marker 'nope' of element 'digits' not found"},
        {"<g id='d_0'/>", "<sprite id='digits' value='0' glyphs='d' at=' m '/>",
         "Marker ' m ' of element 'digits' not found"},
        {"", "<digital-clock><hour1 id='h' glyphs='d' at='m'/></digital-clock>", "Marker 'm' of element 'h' not found"},
        // The first failing part in reading order is reported.
        {"", "<sprite id='b' value='0' glyphs='d' at='x'/><rotate id='a' value='0' pivot='y'/>",
         "Marker 'x' of element 'b' not found"},
    };
    for (const auto& c : cases) {
        // The whole error is compared, not a part of it, so a second message or a heading for a
        // list of errors would fail the test.
        EXPECT_EQ(error_of(drawing("width='100' height='100'", c.body, c.declarations)), c.error) << c.declarations;
    }
}

// The frame starts at (100, 50), and that corner becomes the origin for everything placed in the
// drawing. The marker's box has its centre at (110, 55), which becomes (10, 5); the declared
// centre at the same point must end up there as well.
TEST(Markers, GlyphPositionsAreMeasuredInTheCroppedDrawing) {
    const ClockMetadata m = parsed(drawing(
        "viewBox='0 0 550 400' width='550' height='400'",
        "<rect id='frame' x='100' y='50' width='200' height='100'/>"
        "<rect id='m' x='100' y='50' width='20' height='10'/>",
        "<sprite id='digits' value='0' glyphs='d' at='m'/><rotate id='r' value='0' center-x='110' center-y='55'/>",
        "bounds='\"frame\"'"));
    // The bounds themselves stay in canvas units of the uncropped drawing; only the points inside
    // are shifted.
    EXPECT_EQ(m.bounds, (BoundsRect{100, 50, 200, 100}));
    ASSERT_EQ(m.elements.size(), 2u);
    const Sprite* sprite = nullptr;
    const Rotate* rotate = nullptr;
    // Parts are looked up by id because their order follows the drawing and not the declarations.
    for (const auto& e : m.elements) {
        if (e.id == "digits") sprite = &sprite_of(e);
        if (e.id == "r") rotate = &rotate_of(e);
    }
    // Both pointers lead into the elements of the result and are used below, so a missing part
    // must end the test here.
    ASSERT_TRUE(sprite && rotate);
    EXPECT_EQ(sprite->glyphs->position, (Point{10, 5}));
    EXPECT_EQ(rotate->center, (Point{10, 5}));
}

// The same drawing without a size is parsed twice. A rotate without a centre and a sprite without
// a marker need no measuring, so the first pass succeeds.
TEST(Markers, NoMarkerPassWithoutCentresPivotsOrPlacements) {
    // The SVG library would refuse this drawing (it has no size), so any
    // measuring would fail.
    const ClockMetadata m = parsed(
        "<svg xmlns='http://www.w3.org/2000/svg'><g id='a'/><metadata><morvelant>"
        "<rotate id='a' value='0'/><sprite id='b' value='0' glyphs='a'/></morvelant></metadata></svg>");
    ASSERT_EQ(m.elements.size(), 2u);
    EXPECT_EQ(rotate_of(m.elements[0]).center, std::nullopt);

    // A centre at (0, 0) is still a declared centre and has to be mapped, so this text does reach
    // the SVG library and fails there.
    const std::string measured =
        "<svg xmlns='http://www.w3.org/2000/svg'><g id='a'/><metadata><morvelant>"
        "<rotate id='a' value='0' center-x='0' center-y='0'/></morvelant></metadata></svg>";
    // Only the start of the message is pinned, as the rest carries the reason for the refusal.
    EXPECT_TRUE(error_of(measured).starts_with("Failed to parse SVG for markers: ")) << error_of(measured);
}

// A part is placed by the first element it stands for: its own group, the first of its frame
// groups, or its marker when it has one. Each case declares the parts in an order that differs
// from the expected one, so returning them as read would fail.
TEST(PartOrder, FollowsTheDrawingNotTheDeclarations) {
    const struct {
        const char* body;
        const char* declarations;
        std::vector<std::string> order;
    } cases[] = {
        {"<g id='minute_hand'/><g id='hour_hand'/>",
         "<rotate id='hour_hand' value='0'/><rotate id='minute_hand' value='0'/>",
         {"minute_hand", "hour_hand"}},
        // Parts whose groups do not exist go last, in the order read.
        {"<g id='b'/>",
         "<rotate id='x' value='0'/><rotate id='y' value='0'/><rotate id='b' value='0'/>",
         {"b", "x", "y"}},
        // A sprite without placement stands where its first frame group stands.
        {"<g id='hand'/><g id='digit_7'/><g id='digit'/><g id='tens_0'/>",
         "<sprite id='tens' value='0' glyphs='tens'/><sprite id='digit' value='0' glyphs='digit'/>"
         "<rotate id='hand' value='0'/>",
         {"hand", "digit", "tens"}},
        // A digital clock's parts stand where their markers stand, not their frames.
        {"<g id='d_0'/><rect id='m2' width='1' height='1'/><rect id='m1' width='1' height='1'/>",
         "<digital-clock><hour1 id='h1' glyphs='d' at='m1'/><hour2 id='h2' glyphs='d' at='m2'/></digital-clock>",
         {"h2", "h1"}},
    };
    for (const auto& c : cases) {
        const ClockMetadata m = parsed(drawing("width='100' height='100'", c.body, c.declarations));
        std::vector<std::string> order;
        for (const auto& e : m.elements) order.push_back(e.id);
        EXPECT_EQ(order, c.order) << c.declarations;
    }
}

// The declarations carry the same ids as the groups and come before them in the text, with early
// first. If they counted as places, early would lead; the groups put late first.
TEST(PartOrder, DeclarationsNeverStandForTheirOwnParts) {
    const ClockMetadata m = parsed(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><metadata><morvelant>"
        "<rotate id='early' value='0'/><rotate id='late' value='0'/></morvelant></metadata>"
        "<g id='late'/><g id='early'/></svg>");
    ASSERT_EQ(m.elements.size(), 2u);
    EXPECT_EQ(m.elements[0].id, "late");
    EXPECT_EQ(m.elements[1].id, "early");
}

// The drawing has b before a while the rules name a first. Sorting the rules like the parts would
// put b at the front.
TEST(PartOrder, StateRulesKeepTheOrderRead) {
    const ClockMetadata m = parsed(drawing("width='10' height='10'", "<g id='b'/><g id='a'/>",
                                           "<show id='a' value='true'/><show id='b' value='true'/>"));
    ASSERT_EQ(m.states.size(), 2u);
    EXPECT_EQ(m.states[0].ids, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace morvelant::core::metadata

namespace morvelant::core::metadata {
namespace {

// The plain search the keys must agree with: the first element outside
// <metadata> with the id, or with a frame id of the prefix.
std::optional<std::size_t> first_element(const svg::Document& doc, const svg::IdKey& key) {
    // The nodes are tried by index and the first match is returned, so a repeated id resolves to
    // its earliest element outside <metadata>.
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const svg::Node& node = doc.nodes[i];
        bool in_metadata = false;
        // The climb starts at the node itself, so a <metadata> element is excluded along with
        // everything below it, at whatever depth.
        for (std::optional<std::size_t> at = i; at; at = doc.nodes[*at].parent) {
            in_metadata = in_metadata || doc.nodes[*at].local_name == "metadata";
        }
        const auto id = node.id();
        if (!node.is_element() || in_metadata || !id) {
            continue;
        }
        if (key.is_frame_prefix ? svg::matches_frame_id(*id, key.text) : *id == key.text) {
            return i;
        }
    }
    return std::nullopt;
}

// The fast keys are compared with the plain search over ids chosen to be confusing: twins of hand
// and d_1 inside <metadata> that must be passed over, and near misses such as d_, x_d_2 and d_x_3
// around the prefix d.
TEST(PartOrder, KeysAreWhereTheIdSearchFindsTheParts) {
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg'><metadata><g id='hand'/><g id='d_1'/></metadata>"
        "<g id='d'/><g id='d_'/><g id='x_d_2'/><g id='d_x_3'/><g id='d_007'/><g id='hand'/><g id='d_1'/>"
        "<g id='_5'/><g id='a_1_2'/><g id='a_1'/><g id='5'/></svg>";
    auto doc = svg::parse_svg_document(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    const formula::ValueExpression none{"0", nullptr};
    // Each case pairs what the plain search looks for with the element that should lead to the
    // same place. Sprites with a placement use the frame prefix zzz, which no id in the text has,
    // so only their marker can give the offset.
    const struct {
        svg::IdKey key;
        ClockElement element;
    } cases[] = {
        {{"hand", false}, {"hand", Rotate{none, std::nullopt, std::nullopt}}},
        {{"nowhere", false}, {"nowhere", Rotate{none, std::nullopt, std::nullopt}}},
        {{"d", true}, {"s", Sprite{none, "d", std::nullopt}}},
        {{"", true}, {"s", Sprite{none, "", std::nullopt}}},
        {{"a", true}, {"s", Sprite{none, "a", std::nullopt}}},
        {{"a_1", true}, {"s", Sprite{none, "a_1", std::nullopt}}},
        {{"d_x", true}, {"s", Sprite{none, "d_x", std::nullopt}}},
        {{"d_1", false}, {"s", Sprite{none, "zzz", GlyphPlacement{"zzz", "d_1", std::nullopt, std::nullopt}}}},
        {{"5", false}, {"s", Sprite{none, "zzz", GlyphPlacement{"zzz", "5", std::nullopt, std::nullopt}}}},
    };
    std::vector<ClockElement> elements;
    for (const auto& c : cases) elements.push_back(c.element);
    // All elements go in with one call, as they share one document; a key that leaked from one
    // element to another would show up here.
    const std::vector<OrderKey> keys = order_keys(elements, *doc);
    ASSERT_EQ(keys.size(), elements.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto node = first_element(*doc, cases[i].key);
        // The key is the position in the source text where the element starts. A part without an
        // element gets the largest 64-bit number, which sorts it after all real offsets, and the
        // index checked below then keeps such parts in the order read.
        const std::uint64_t expected = node ? doc->nodes[*node].range.start : std::numeric_limits<std::uint64_t>::max();
        EXPECT_EQ(keys[i].offset, expected) << cases[i].key.text;
        EXPECT_EQ(keys[i].position, i);
    }
}

}  // namespace
}  // namespace morvelant::core::metadata
