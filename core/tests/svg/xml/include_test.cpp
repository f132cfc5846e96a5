/*
 * Checks that check_for_library treats an xi:include as the SVG library does, by building drawings
 * whose groups arrive from data URLs or fallbacks. Content brought in has to count towards the
 * element and depth limits just as if it stood inline, and content the library ignores must not
 * count. Where the outcome can be observed, the same text is also given to the library itself, by
 * comparing pixels or by seeing it refuse the drawing or end the process.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "library_harness.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {
namespace {

using namespace harness;

constexpr std::string_view TOO_MANY = "the drawing draws more than 250000 elements once its references are followed";
// An included document is parsed on its own and inherits no namespace from the drawing around it,
// so the root of what is included has to carry this declaration.
constexpr std::string_view SVG_NS = "xmlns='http://www.w3.org/2000/svg'";

// An xi:include of `text` from a data URL, with what it holds around it.
std::string include(std::string_view text, std::string_view attributes = "", std::string_view content = "") {
    // Encoding keeps quotes, angle brackets and # in the text from ending the attribute or the
    // URL. It can be applied again, so an include may hold another include.
    return fmt::format(
        "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='data:text/xml,{}' {}>{}</xi:include>",
        percent_encoded(text), attributes, content);
}

std::string fallback(std::string_view content) {
    return fmt::format("<xi:fallback xmlns:xi='http://www.w3.org/2001/XInclude'>{}</xi:fallback>", content);
}

// Wraps one rectangle in that many groups. It declares no namespace, so it has to be placed inside
// an element that does.
std::string nested_groups(int levels) {
    std::string out;
    for (int i = 0; i < levels; ++i) out += "<g>";
    out += "<rect width='1' height='1'/>";
    for (int i = 0; i < levels; ++i) out += "</g>";
    return out;
}

// `levels` of ten <use> each drawing the level below, over a base group of
// 200 rectangles placed by `base` (given the group's text).
std::string fan_out_over(int levels, const std::function<std::string(const std::string&)>& base) {
    std::string rects;
    // Lays the rectangles out in rows of 20: number 37 lands at x 17, y 1.
    for (int i = 0; i < 200; ++i) {
        rects += fmt::format("<rect x='{}' y='{}' width='1' height='1'/>", i % 20, i / 20);
    }
    std::string body = base(fmt::format("<g {} id='l0'>{}</g>", SVG_NS, rects));
    // Each level draws the one below it ten times, so the rectangles come to 200 * 10^levels while
    // the text grows by ten short uses a level.
    for (int level = 1; level <= levels; ++level) {
        body += fmt::format("<g id='l{}'>", level);
        for (int i = 0; i < 10; ++i) {
            body += fmt::format("<use href='#l{}' x='{}'/>", level - 1, i);
        }
        body += "</g>";
    }
    // The body goes inside the <defs> that drawing() supplies. It closes that one to draw the top
    // group and opens another, which keeps the tags balanced.
    return drawing(fmt::format("{}</defs><use href='#l{}'/><defs>", body, levels));
}

TEST(LibraryCheck, AFanOutOverAnIncludedGroupCountsAsOverTheGroupInline) {
    auto inline_group = [](const std::string& group) { return group; };
    auto included_group = [](const std::string& group) { return include(group); };
    // Five levels: 2 * 10^7 rectangles from a face of about 21 KB.
    const std::string included = fan_out_over(5, included_group);
    // The small size shows that the refusal comes from following the references and not from the
    // length of the text.
    EXPECT_LT(included.size(), 24'000u);
    EXPECT_EQ(check_for_library(included).error(), TOO_MANY);
    EXPECT_EQ(check_for_library(fan_out_over(5, inline_group)).error(), TOO_MANY);
    // Two levels, 20,000 rectangles, pass either way.
    EXPECT_TRUE(check_for_library(fan_out_over(2, included_group)));
    EXPECT_TRUE(check_for_library(fan_out_over(2, inline_group)));
}

TEST(LibraryCheck, AFaceThatIncludesASmallGroupIsCheckedAndDrawnAsTheLibraryDrawsIt) {
    const std::string group = fmt::format(
        "<g {} id='dot'><rect x='8' y='8' width='16' height='16' fill='#0a0'/><circle cx='40' cy='40' r='12' "
        "fill='#00f'/></g>",
        SVG_NS);
    // The group is used twice, the second time 20 to the right, so a reference must reach the
    // included element by its id more than once.
    const std::string with_include =
        drawing(fmt::format("{}</defs><use href='#dot'/><use href='#dot' x='20'/><defs>", include(group)));
    const std::string inline_group =
        drawing(fmt::format("{}</defs><use href='#dot'/><use href='#dot' x='20'/><defs>", group));
    ASSERT_TRUE(check_for_library(with_include)) << check_for_library(with_include).error();
    const std::vector<unsigned char> drawn = library_pixels(with_include);
    EXPECT_EQ(drawn, library_pixels(inline_group));
    // Two blank pictures would be equal as well, so the result must also differ from an empty
    // drawing.
    EXPECT_NE(drawn, library_pixels(drawing("")));
}

TEST(LibraryCheck, WhatAnIncludeBringsInIsCountedWhereTheLibraryPutsIt) {
    struct Case {
        std::string_view name;
        std::string body;  // in <defs>, drawn through <use href='#x'>
        bool too_deep;
    };
    // 150 groups are past the depth limit and 5 are well within it. The exact limit is not pinned
    // here.
    const std::string deep = nested_groups(150);
    const std::string shallow = nested_groups(5);
    auto wrapped = [](std::string_view content) { return fmt::format("<g {} id='x'>{}</g>", SVG_NS, content); };
    // In the cases that pass, the deep groups still stand in the text, at a place the library does
    // not draw from. A check that counted them there would report the drawing as too deep. Without
    // an href nothing is brought in, so the use of x finds no target.
    const Case cases[] = {
        {"the included document", include(wrapped(deep)), true},
        {"a fallback, when the reference cannot be loaded",
         fmt::format("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='other.svg'>{}</xi:include>",
                     fallback(wrapped(deep))),
         true},
        {"no fallback when the reference loads", include(wrapped(shallow), "", fallback(wrapped(deep))), false},
        {"no fallback without an href",
         fmt::format("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude'>{}</xi:include>", fallback(wrapped(deep))),
         false},
        {"nothing else an include holds", include(wrapped(shallow), "", wrapped(deep)), false},
        {"an include spelled with a tab in its URL",
         fmt::format("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='data:text&#9;/xml,{}'/>",
                     percent_encoded(wrapped(deep))),
         true},
        {"an include in an included document", include(include(wrapped(deep))), true},
        {"text included as text", include(wrapped(deep), "parse='text'"), false},
        {"an include in a style element", "<style>" + include(wrapped(deep)) + "</style>", false},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(drawing(c.body + "</defs><use href='#x'/><defs>"));
        EXPECT_EQ(!status, c.too_deep) << c.name << ": " << (status ? std::string() : status.error());
        // A refusal for another reason, such as an include that cannot be read, would otherwise
        // pass for the depth limit.
        if (!status) {
            EXPECT_EQ(status.error(), TOO_DEEP) << c.name;
        }
    }
}

TEST(LibraryCheckDeathTest, AnIncludeTheLibraryRefusesOrEndsTheProgramOnIsRefused) {
    // The threadsafe style runs the test program anew for each death check instead of only forking
    // it, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view error;
        bool ends_the_program;  // else the library refuses the drawing
    };
    const std::string root = fmt::format("<svg {} width='9' height='9'/>", SVG_NS);
    // The first two stand at the root without drawing() around them, because the fault is in what
    // ends up beside or in place of the root element. In the last, column 4 is counted in the
    // included document, <g>, and not in the drawing that holds it.
    const Case cases[] = {
        {"two roots from a fallback",
         fmt::format("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='none'>{}</xi:include>",
                     fallback(root + root)),
         "an <xi:include> brings in a second root element: the SVG library ends the program", true},
        {"text at the root",
         fmt::format("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='data:,text' parse='text'/>"),
         "an <xi:include> brings in text outside the root element: the SVG library ends the program", true},
        {"a parse the library does not know", drawing(include("<g/>", "parse='html'")),
         "an <xi:include> has parse=\"html\": the SVG library reads only \"xml\" or \"text\" and refuses the drawing",
         false},
        {"a data URL with a fragment",
         drawing(
             "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='data:text/xml,%3Cg%2F%3E#x' parse='xml'/>"),
         "an <xi:include> names a data URL with a fragment or without a comma: the SVG library refuses the drawing",
         false},
        {"a document that cannot be read", drawing(include("<g>")),
         "a document an <xi:include> brings in cannot be read: no element found at line 1, column 4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_for_library(c.text).error(), c.error) << c.name;
        // The library would take the test down with it, so the drawing is made in a child process.
        // The empty pattern accepts whatever it prints.
        if (c.ends_the_program) {
            EXPECT_DEATH(library_draws(c.text, 8 * MIB), "") << c.name;
        } else {
            EXPECT_FALSE(library_draws(c.text, 8 * MIB)) << c.name;
        }
    }
    // One root brought in is the drawing's root.
    const std::string rooted = fmt::format(
        "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='none'>{}</xi:include>", fallback(root));
    EXPECT_TRUE(check_for_library(rooted)) << check_for_library(rooted).error();
    EXPECT_TRUE(library_draws(rooted, 8 * MIB));
}

}  // namespace
}  // namespace morvelant::core::svg
