// Drawings whose references come back to themselves. The library stops a chain
// only where a <use>, or a pattern, mask, marker, clip or filter, comes back
// while it is being drawn: a group may come round again through each of its
// other uses, so a group with a few uses of itself is drawn in every order of
// them, and the check counts it so.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "library_harness.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {
namespace {

using namespace harness;

constexpr std::string_view TOO_MANY = "the drawing draws more than 250000 elements once its references are followed";

// A group `g` holding a square and `uses` uses of itself, drawn once.
std::string group_using_itself(int uses) {
    std::string body = "<g id='g'><rect width='4' height='4'/>";
    for (int i = 0; i < uses; ++i) {
        body += fmt::format("<use href='#g' x='{}'/>", 8 * (i + 1));
    }
    return drawing(body + "</g></defs><use href='#g'/><defs>");
}

// The square of the pixels at (x, y), whether anything is drawn there.
bool drawn_at(const std::vector<unsigned char>& pixels, int x, int y) { return pixels[(y * 64 + x) * 4 + 3] != 0; }

TEST(LibraryCheck, TheLibraryDrawsAGroupAgainThroughEachOfItsOtherUses) {
    // Uses that move it right and down: the group comes round through the
    // other use (the square at 8, 8), never through the same one twice (none
    // at 16, 0 or 0, 16).
    const std::vector<unsigned char> pixels = library_pixels(
        drawing("<g id='g'><rect width='4' height='4'/><use href='#g' x='8'/><use href='#g' y='8'/></g></defs>"
                "<use href='#g'/><defs>"));
    ASSERT_EQ(pixels.size(), 64u * 64 * 4);
    EXPECT_TRUE(drawn_at(pixels, 1, 1));
    EXPECT_TRUE(drawn_at(pixels, 9, 1));
    EXPECT_TRUE(drawn_at(pixels, 1, 9));
    EXPECT_TRUE(drawn_at(pixels, 9, 9));
    EXPECT_FALSE(drawn_at(pixels, 17, 1));
    EXPECT_FALSE(drawn_at(pixels, 1, 17));
}

TEST(LibraryCheck, CyclesAreCountedAsTheLibraryWalksThem) {
    std::string nested;  // 50 groups, the innermost with 20 uses of the outermost
    for (int i = 0; i < 50; ++i) nested += fmt::format("<g id='n{}'>", i);
    for (int i = 0; i < 20; ++i) nested += "<use href='#n0'/>";
    for (int i = 0; i < 50; ++i) nested += "</g>";
    std::string ring;  // nine groups, each using the next, the last the first
    for (int i = 0; i < 9; ++i)
        ring += fmt::format("<g id='r{}'><rect width='1' height='1'/><use href='#r{}'/></g>", i, (i + 1) % 9);
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view error;  // empty: passes
    };
    const Case cases[] = {
        {"a group with 3 uses of itself: 16 chains", group_using_itself(3), ""},
        // 9! e chains, about a million: the library walks them for 16 s and more.
        {"a group with 9 uses of itself", group_using_itself(9), TOO_MANY},
        // Each chain goes 50 groups deep again for every use on it.
        {"50 nested groups, the innermost using the outermost 20 times",
         drawing(nested + "</defs><use href='#n0'/><defs>"), TOO_DEEP},
        {"a ring of nine uses, walked round once", drawing(ring + "</defs><use href='#r0'/><defs>"), ""},
        {"a pattern filled with itself",
         drawing("<pattern id='p' width='4' height='4'><rect width='4' height='4' fill='url(#p)'/></pattern></defs>"
                 "<rect width='9' height='9' fill='url(#p)'/><defs>"),
         ""},
        {"a mask that names the group it is in, which no mask can be",
         drawing("<g id='m'><rect width='4' height='4' mask='url(#m)'/></g></defs><use href='#m'/><defs>"), ""},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(status) << c.name << ": " << status.error();
        } else {
            EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.name;
        }
    }
}

// Pictures of drawings of their own, each a group with `uses` uses of itself.
std::string pictures_of_groups_using_themselves(int pictures, int uses) {
    std::string images;
    for (int i = 0; i < pictures; ++i) {
        std::string group = fmt::format("<g id='g' class='c{}'>", i);
        for (int u = 0; u < uses; ++u) group += "<use href='#g'/>";
        const std::string inner =
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + group + "</g></svg>";
        images += fmt::format("<image width='9' height='9' href='data:image/svg+xml;base64,{}'/>", base64(inner));
    }
    return drawing("</defs>" + images + "<defs>");
}

std::uint64_t walk_steps(const std::string& text) {
    const auto doc = parse_svg_document(text);
    EXPECT_TRUE(doc);
    const auto work = render_work(text, *doc, MAX_RENDER_DEPTH);
    EXPECT_TRUE(work) << work.error();
    return work ? work->walk_steps : 0;
}

TEST(LibraryCheck, TheDrawingAndTheDocumentsItEmbedsShareOneWalkBudget) {
    // Walks that fit add up over the documents.
    const std::uint64_t one = walk_steps(pictures_of_groups_using_themselves(1, 3));
    EXPECT_GT(one, 0u);
    EXPECT_EQ(walk_steps(pictures_of_groups_using_themselves(3, 3)), 3 * one);
    // Each of these documents alone walks past the budget: the first takes it
    // all, the others have none left.
    const std::string text = pictures_of_groups_using_themselves(3, 10);
    EXPECT_EQ(walk_steps(text), CYCLE_WALK_BUDGET);
    EXPECT_EQ(check_for_library(text).error(), TOO_MANY);
}

}  // namespace
}  // namespace morvelant::core::svg
