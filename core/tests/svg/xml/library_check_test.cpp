/*
 * Builds SVG texts that strain librsvg and holds the verdict of check_for_library on them against
 * a fixed expectation and, in the death tests, against what the library itself does. Chain
 * builders turn a number of links into a whole drawing; the parameterised suite then searches for
 * the longest chain that passes and has the library draw it on a small stack. Further tests cover
 * the number of elements drawn in total, embedded and compressed documents, size messages,
 * elements that abort the library, and the noise octaves text_for_library rewrites. Runs expected
 * to crash stand inside death test macros, so that only a child process ends.
 */
#include "svg/xml/library_check.h"

#include "library_harness.h"

#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <pthread.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelant::core::svg {
namespace {

using namespace harness;

// A chain of `levels` links, each drawing the one before: the shapes of
// reference the SVG library follows by recursion.
struct Chain {
    // Also becomes the test's name once its other characters are turned into underscores, so two
    // chains must differ in letters or digits, not just in punctuation.
    std::string_view name;
    // Gives the text of a whole drawing, not just of the links. The halving search calls it again
    // and again with different lengths, so it must keep nothing from one call to the next.
    std::function<std::string(int levels)> make;
    // Documents in data URLs are read within a budget of bytes, which nesting
    // each one in the last reaches before the depth does.
    bool embeds = false;
    // Entities nest no deeper than the library's reader takes them, which
    // stops such a chain before the depth of elements does.
    bool entities = false;
};

// Link i (element e<i>) draws e<i-1>; the drawing uses the last one.
std::function<std::string(int)> linked(std::function<std::string(int)> link, std::string_view style = "") {
    // The returned function outlives this call and is stored in a static list, so it owns a copy
    // of the style text instead of the view.
    return [link, style = std::string(style)](int levels) {
        std::string body;
        std::string css;
        for (int i = 1; i <= levels; ++i) {
            body += link(i);
            if (!style.empty()) {
                // The format gets i as {0} and i - 1 as {1}, and its literal braces must be
                // doubled: for i = 3, "#e{0} {{ mask: url(#m{0}) }}" gives "#e3 { mask: url(#m3)
                // }".
                css += fmt::format(fmt::runtime(style), i, i - 1);
            }
        }
        // The body stands inside a defs element that drawing() opens and closes. Closing it here
        // and opening another puts just this one use among the drawn elements, while the tags
        // still match. Left inside defs, the chain would never be drawn.
        body += fmt::format("</defs><use href='#e{}'/><defs>", levels);
        return drawing(body, css);
    };
}

// A document embedded in a data URL, `levels` deep.
std::string embedded(int levels, std::string_view element) {
    std::string inner =
        "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><rect width='9' height='9'/></svg>";
    // Works from the innermost document outwards: each pass encodes all that was made so far and
    // puts it at the one {} in `element`. With levels = 2 the plain rectangle is encoded twice,
    // and with 0 it is returned as it is.
    for (int i = 0; i < levels; ++i) {
        inner = fmt::format(fmt::runtime(element), percent_encoded(inner));
    }
    return inner;
}

// Link i of a mask chain: the mask draws link i - 1, element e<i> takes the
// mask through `reference` (a format of i).
std::string mask_link(int i, std::string_view reference = "") {
    // `reference` is formatted first and its result inserted as {2}, so it is a format of its own
    // and any literal braces in it need doubling. For i = 3, "mask='url(#m{})'" makes e3 take m3,
    // which draws e2. Left empty, it gives a rectangle without a mask, which sheet_chain then
    // connects through its rules.
    return fmt::format("<mask id='m{0}'><use href='#e{1}'/></mask><rect id='e{0}' width='9' height='9' {2}/>", i, i - 1,
                       fmt::format(fmt::runtime(reference), i));
}

// The counterpart of mask_link for fills: for i = 3, e3 is filled through `reference` with p3,
// whose content draws e2. The reference must name p{}, not m{}, or the chain breaks at its first
// link.
std::string pattern_link(int i, std::string_view reference) {
    return fmt::format(
        "<pattern id='p{0}' width='4' height='4' patternUnits='userSpaceOnUse'><use href='#e{1}'/>"
        "</pattern><rect id='e{0}' width='9' height='9' {2}/>",
        i, i - 1, fmt::format(fmt::runtime(reference), i));
}

// A mask chain whose references all stand in one style sheet, `rule` a format
// of i, placed by `place` (which gets the sheet's text) as the drawing's style
// text or prologue.
std::function<std::string(int)> sheet_chain(std::string_view rule, std::function<std::string(const std::string&)> style,
                                            std::function<std::string(const std::string&)> prologue = {}) {
    // The links are made without a reference, so the chain holds together only through the sheet.
    // An empty `style` or `prologue` function leaves that part of the drawing empty; a caller
    // gives the one that is to carry the sheet.
    return [rule = std::string(rule), style, prologue](int levels) {
        std::string body;
        std::string sheet;
        for (int i = 1; i <= levels; ++i) {
            body += mask_link(i);
            sheet += fmt::format(fmt::runtime(rule), i);
        }
        body += fmt::format("</defs><use href='#e{}'/><defs>", levels);
        return drawing(body, style ? style(sheet) : "", prologue ? prologue(sheet) : "");
    };
}

// The spellings of a reference the library reads as one: the chains the check
// must count whatever the spelling.
const std::vector<Chain>& spelled_chains() {
    // `pattern` has to agree with the reference text: true for references to p{}, false for those
    // to m{}. The reference is copied into the inner function because that stays in the static
    // list after this lambda is gone.
    auto in_attributes = [](std::string_view reference, bool pattern) {
        return linked([reference = std::string(reference), pattern](int i) {
            return pattern ? pattern_link(i, reference) : mask_link(i, reference);
        });
    };
    auto as_is = [](const std::string& sheet) { return sheet; };
    // In the escaped cases a CSS escape runs until a character that is no hex digit, and one space
    // after it is swallowed. So "u\72l" reads as url, and "fi\6c l" needs its space only as an end
    // mark and reads as fill.
    static const std::vector<Chain> all = {
        {"url in capitals", in_attributes("fill='URL(#p{})'", true)},
        {"escaped url in a style attribute", in_attributes("style='fill:u\\72l(#p{})'", true)},
        {"escaped fill property", in_attributes("style='fi\\6c l:url(#p{})'", true)},
        {"escaped mask property", in_attributes("style='ma\\73k:url(#m{})'", false)},
        {"escaped hash in a quoted url", in_attributes("fill='url(\"\\23 p{}\")'", true)},
        {"comment before the colon", in_attributes("style='mask/**/:url(#m{})'", false)},
        {"style sheet in capitals", sheet_chain("#e{0}{{mask:URL(#m{0})}}", as_is)},
        {"style sheet after an XML comment",
         sheet_chain("#e{0}{{mask:url(#m{0})}}", [](const std::string& s) { return "<!-- /* -->" + s; })},
        {"style sheet after a processing instruction",
         sheet_chain("#e{0}{{mask:url(#m{0})}}", [](const std::string& s) { return "<?x /* ?>" + s; })},
        {"import in capitals",
         sheet_chain("#e{0}{{mask:url(#m{0})}}",
                     [](const std::string& s) { return "@import URL(data:text/css," + percent_encoded(s) + ");"; })},
        {"escaped import", sheet_chain("#e{0}{{mask:url(#m{0})}}",
                                       [](const std::string& s) {
                                           // The sheet is encoded because it holds # signs, and a
                                           // bare # would end the data and start the URL's
                                           // fragment.
                                           return "@\\69mport url('data:text/css," + percent_encoded(s) + "');";
                                       })},
        {"use chain through included ids",
         [](int levels) {
             // Odd links stand in an included document, each naming an even one
             // of the drawing's, which names an odd one.
             std::string own;
             std::string included;
             for (int i = 1; i <= levels; ++i) {
                 (i % 2 == 1 ? included : own) += fmt::format("<use id='e{}' href='#e{}'/>", i, i - 1);
             }
             // An included document needs a single root element, hence the group around the odd
             // links. With levels = 2, e2 stands in the drawing and names e1, which comes from the
             // included text, so the chain can be followed only when ids are looked up across
             // both.
             return drawing(fmt::format(
                 "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='data:text/xml,{}'/>{}</defs><use "
                 "href='#e{}'/><defs>",
                 percent_encoded("<g xmlns='http://www.w3.org/2000/svg'>" + included + "</g>"), own, levels));
         }},
        {"xml-stylesheet instruction",
         sheet_chain("#e{0}{{mask:url(#m{0})}}", {},
                     [](const std::string& s) {
                         return "<?xml-stylesheet type=\"text/css\" href=\"data:text/css," + percent_encoded(s) +
                                "\"?>";
                     })},
        {"xml-stylesheet instruction with a tab as a reference in its URL",
         sheet_chain("#e{0}{{mask:url(#m{0})}}", {},
                     [](const std::string& s) {
                         // The character reference stands for a tab, and URL parsing drops tabs,
                         // so the address is a data URL only after the reference has been resolved
                         // and the tab removed. A reader that compares the raw text with "data:"
                         // would miss the sheet.
                         return "<?xml-stylesheet type=\"text/css\" href=\"da&#9;ta:text/css," + percent_encoded(s) +
                                "\"?>";
                     })},
    };
    return all;
}

// The plain use chain has to stay first, as the long-chain death test takes chains().front(). The
// spelled chains are appended at the end, so the parameterised suite measures them like the
// others.
const std::vector<Chain>& chains() {
    static const std::vector<Chain> all = {
        {"use", linked([](int i) { return fmt::format("<use id='e{}' href='#e{}'/>", i, i - 1); })},
        {"xlink use", linked([](int i) { return fmt::format("<use id='e{}' xlink:href='#e{}'/>", i, i - 1); })},
        {"use in a group", linked([](int i) { return fmt::format("<g id='e{}'><use href='#e{}'/></g>", i, i - 1); })},
        {"symbol", linked([](int i) { return fmt::format("<symbol id='e{}'><use href='#e{}'/></symbol>", i, i - 1); })},
        {"nested svg", linked([](int i) { return fmt::format("<svg id='e{}'><use href='#e{}'/></svg>", i, i - 1); })},
        {"pattern content", linked([](int i) {
             return fmt::format(
                 "<pattern id='p{0}' width='4' height='4' patternUnits='userSpaceOnUse'><use "
                 "href='#e{1}'/></pattern><rect id='e{0}' width='9' height='9' fill='url(#p{0})'/>",
                 i, i - 1);
         })},
        {"pattern href", linked([](int i) {
             // Here the pattern is itself the link, joined to the one before by its href, with no
             // content and no rectangle between.
             return fmt::format("<pattern id='e{}' href='#e{}' width='4' height='4' patternUnits='userSpaceOnUse'/>", i,
                                i - 1);
         })},
        {"mask content", linked([](int i) {
             return fmt::format(
                 "<mask id='m{0}'><use href='#e{1}'/></mask><rect id='e{0}' width='9' height='9' "
                 "mask='url(#m{0})'/>",
                 i, i - 1);
         })},
        {"mask on a mask", linked([](int i) {
             // The mask attribute sits on the mask element, so the step from link to link goes
             // through an attribute of the mask and not through its content.
             return fmt::format("<mask id='e{}' mask='url(#e{})'><rect width='9' height='9' fill='white'/></mask>", i,
                                i - 1);
         })},
        {"clip path in a style attribute", linked([](int i) {
             return fmt::format(
                 "<clipPath id='c{0}'><use href='#e{1}'/></clipPath><rect id='e{0}' width='9' "
                 "height='9' style='clip-path: url(\"#c{0}\")'/>",
                 i, i - 1);
         })},
        {"marker", linked([](int i) {
             return fmt::format(
                 "<marker id='k{0}' markerWidth='9' markerHeight='9'><use href='#e{1}'/></marker><path "
                 "id='e{0}' d='M1 1L8 8' stroke='black' marker-start='url(#k{0})'/>",
                 i, i - 1);
         })},
        {"filter image", linked([](int i) {
             return fmt::format(
                 "<filter id='f{0}'><feImage href='#e{1}'/></filter><rect id='e{0}' width='9' "
                 "height='9' filter='url(#f{0})'/>",
                 i, i - 1);
         })},
        {"mask from a style sheet by id",
         linked(
             [](int i) {
                 return fmt::format("<mask id='m{0}'><use href='#e{1}'/></mask><rect id='e{0}' width='9' height='9'/>",
                                    i, i - 1);
             },
             "#e{0} {{ mask: url(#m{0}) }}\n")},
        {"marker from a style sheet by class in @media",
         linked(
             [](int i) {
                 // The rule for this path combines a descendant selector, an element name, one
                 // class out of two and a :not() that holds for every path here, since their ids
                 // are e1, e2 and so on. The check has to see through all of these to find the
                 // marker.
                 return fmt::format(
                     "<marker id='k{0}' markerWidth='9' markerHeight='9'><use href='#e{1}'/></marker><path "
                     "id='e{0}' class='x{0} shape' d='M1 1L8 8' stroke='black'/>",
                     i, i - 1);
             },
             "@media all {{ svg path.x{0}:not(#none) {{ marker-start: url('#k{0}') }} }}\n")},
        {"style sheet imported from a data URL",
         [](int levels) {
             std::string body;
             std::string css;
             for (int i = 1; i <= levels; ++i) {
                 body += fmt::format("<mask id='m{0}'><use href='#e{1}'/></mask><rect id='e{0}' width='9' height='9'/>",
                                     i, i - 1);
                 css += fmt::format("#e{0} {{ mask: url(#m{0}) }}", i);
             }
             return drawing(body + fmt::format("</defs><use href='#e{}'/><defs>", levels),
                            fmt::format("@import url('data:text/css,{}');", percent_encoded(css)));
         }},
        {"elements from entities",
         [](int levels) {
             // With levels = 2, the reference to n2 expands to two groups around the rectangle.
             // The nesting exists only after expansion, so counting the tags in the raw text would
             // not show it.
             std::string dtd = "<!DOCTYPE svg [<!ENTITY n0 \"<rect width='9' height='9'/>\">";
             for (int i = 1; i <= levels; ++i) {
                 dtd += fmt::format("<!ENTITY n{} \"<g>&n{};</g>\">", i, i - 1);
             }
             dtd += "]>";
             return drawing(fmt::format("</defs>&n{};<defs>", levels), "", dtd);
         },
         false, true},
        {"drawing in an image",
         [](int levels) {
             return drawing(fmt::format(
                 "</defs>{}<defs>", embedded(levels, "<image width='9' height='9' href='data:image/svg+xml,{}'/>")));
         },
         true},
        {"drawing a use takes from a data URL",
         [](int levels) {
             std::string inner = "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='9' height='9'/></svg>";
             for (int i = 0; i < levels; ++i) {
                 // Each document gives its content the same id r, so the one fragment #r fits at
                 // every level. The fragment follows the encoded text unencoded; the # signs of
                 // the inner documents are part of the data and must not end it early.
                 inner = fmt::format(
                     "<svg xmlns='http://www.w3.org/2000/svg'><g id='r'><use "
                     "href='data:image/svg+xml,{}#r'/></g></svg>",
                     percent_encoded(inner));
             }
             return drawing(fmt::format("</defs><use href='data:image/svg+xml,{}#r'/><defs>", percent_encoded(inner)));
         },
         true},
        {"included document",
         [](int levels) {
             return drawing(fmt::format(
                 "</defs>{}<defs>",
                 embedded(levels,
                          "<g xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude'>"
                          "<xi:include href='data:text/xml,{}' parse='xml'/></g>")));
         },
         true},
    };
    // A static filled by a lambda that runs once, so the references that the tests take into this
    // list stay valid until the program ends.
    static const std::vector<Chain> with_spellings = [] {
        std::vector<Chain> out = all;
        out.insert(out.end(), spelled_chains().begin(), spelled_chains().end());
        return out;
    }();
    return with_spellings;
}

TEST(LibraryCheckDeathTest, TheLibraryOverflowsItsStackOnALongUseChain) {
    // In this style the child process runs the test binary afresh and goes through the test again
    // up to the death statement, so everything before that statement must come out the same on a
    // second run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // What the check is for: 2,000 links of <use> (a 57 KB drawing) end the
    // process inside the library, on a stack as large as the main thread's.
    const std::string text = chains().front().make(2000);
    // The empty pattern accepts any error output: what counts is that the process dies, not what
    // it prints.
    EXPECT_DEATH(library_draws(text, 8 * MIB), "");
    EXPECT_EQ(check_for_library(text).error(), TOO_DEEP);
}

TEST(LibraryCheckDeathTest, TheLibraryFollowsEverySpellingOfAReference) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 700 links in any of these spellings (about 150 KB) overflow a 1 MiB
    // stack: the library reads each spelling as a reference.
    for (const Chain& chain : spelled_chains()) {
        const std::string text = chain.make(700);
        // A spelling the library did not take for a reference would leave 700 unconnected links
        // and no crash. This line therefore proves that a spelling belongs in the list, and the
        // next one that the check counts it.
        EXPECT_DEATH(library_draws(text, 1 * MIB), "") << chain.name;
        EXPECT_EQ(check_for_library(text).error(), TOO_DEEP) << chain.name;
    }
}

// The parameter is a position in chains(), which the test and the name generator both look up.
class LibraryCheckChain : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LibraryCheckChain, IsCountedAndWhatPassesIsSafeOnASmallStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Chain& chain = chains()[GetParam()];
    // The longest chain that passes, found by halving: a chain passes when a
    // longer one does.
    int good = 0;
    // During the search `good` is the longest length seen to pass and `bad` the shortest seen to
    // fail, with the two starting values taken on trust. If 47 links were the limit, the lengths
    // tried from 121 would be 60, 30, 45, 52, 48, 46 and 47, ending with good = 47 and bad = 48.
    int bad = chain.embeds ? 61 : 121;
    while (bad - good > 1) {
        const int middle = (good + bad) / 2;
        (check_for_library(chain.make(middle)) ? good : bad) = middle;
    }
    // Needed even after the search: when every length tried passes, `bad` still has its starting
    // value and has never been checked. For a chain that is not counted this call passes too, and
    // the assertion below stops the test.
    const Status refused = check_for_library(chain.make(good + 1));
    // Deep enough for any drawing a person makes, and counted: an uncounted
    // link would let every length tried through.
    ASSERT_FALSE(refused);
    // Chains that the byte budget or the entity limit stops first may end earlier than those
    // stopped by depth, hence the lower floor of 10.
    EXPECT_GE(good, chain.embeds || chain.entities ? 10 : 20);
    ASSERT_LT(good, 100);
    if (chain.entities) {
        EXPECT_TRUE(refused.error().starts_with("entity references nest more than 17 levels deep")) << refused.error();
    } else if (chain.embeds) {
        // Which limit is hit first depends on how fast the text grows with each level, so either
        // message will do.
        EXPECT_TRUE(refused.error() == TOO_DEEP ||
                    refused.error().starts_with("the documents embedded in data URLs take more than "))
            << refused.error();
    } else {
        EXPECT_EQ(refused.error(), TOO_DEEP);
    }
    // The library draws the deepest chain that passes on a 1 MiB stack.
    const std::string deepest = chain.make(good);
    // The statement has to end the process by itself, so the exit with 0 is reached only when the
    // drawing has returned. A stack overflow would end the child by a signal and fail the match.
    EXPECT_EXIT(
        {
            library_draws(deepest, 1 * MIB);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The range is worked out when the tests are registered, before any of them runs. That works
// because chains() builds its list on the first call and does not depend on a global being ready.
INSTANTIATE_TEST_SUITE_P(Chains, LibraryCheckChain, ::testing::Range(std::size_t{0}, chains().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name;
                             for (const char c : chains()[param.param].name) {
                                 // GoogleTest takes only letters, digits and underscores in these
                                 // names: "xml-stylesheet instruction" becomes
                                 // "xml_stylesheet_instruction". The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(LibraryCheck, StyleSheetRulesCountForTheElementsTheyMaySelect) {
    // A chain of 60 uses ends at a polygon; a rule that gives the polygon a
    // filter leads on into 80 nested groups, drawn through an image.
    std::string body = "<g id='deep'>";
    for (int i = 0; i < 80; ++i) {
        body += "<g>";
    }
    body += "<rect width='1' height='1'/>";
    for (int i = 0; i < 80; ++i) {
        body += "</g>";
    }
    // The deep group stands in defs and is reached only through the filter's image, so its 80
    // levels count when a rule connects the polygon with #f and not otherwise.
    body += "</g><filter id='f'><feImage href='#deep'/></filter><polygon id='u0' class='a b' points='0 0 9 9'/>";
    for (int i = 1; i <= 60; ++i) {
        body += fmt::format("<use id='u{}' href='#u{}'/>", i, i - 1);
    }
    body += "</defs><use href='#u60'/><defs>";
    struct Case {
        std::string_view selector;
        bool selects;
    };
    // What decides is whether the last part of a selector may take the polygon. "svg > polygon" is
    // expected to count although the polygon stands in defs, so the check may count too much but
    // not too little. "polygon + rect" picks rectangles and does not count, while in "g, .a" one
    // fitting alternative is enough.
    const Case cases[] = {
        {"polygon", true}, {"*", true},        {"svg > polygon", true},   {"#u0", true},         {".b", true},
        {"g, .a", true},   {"[points]", true}, {"polygon:not(.c)", true}, {"POLYGON", true},     {"rect", false},
        {"#q", false},     {".c", false},      {"polygon + rect", false}, {"svg|polygon", true},
    };
    auto depth = [](const std::string& text) {
        auto doc = parse_svg_document(text);
        EXPECT_TRUE(doc.ok());
        return doc ? render_depth(text, *doc, 1000).value() : 0;
    };
    // The depth without any rule is the base line, so the comparison does not depend on how many
    // levels drawing() adds around the body.
    const std::size_t alone = depth(drawing(body));
    for (const Case& c : cases) {
        const std::string text = drawing(body, fmt::format("{} {{ fill: red; filter: url(#f) }}", c.selector));
        // The filter adds at least the 80 groups, so a margin of 50 separates the two outcomes
        // without fixing the exact depth. The next line asks more: 60 uses alone must still pass
        // the check, and 60 uses with the groups behind them must not.
        EXPECT_EQ(depth(text) > alone + 50, c.selects) << c.selector;
        EXPECT_EQ(!check_for_library(text), c.selects) << c.selector;
    }
}

TEST(LibraryCheck, WhatTheLibraryDoesNotFollowByRecursionIsNotCounted) {
    // Gradients resolve their href chains in a loop and draw no elements.
    std::string gradients = "<linearGradient id='g0'><stop offset='0' stop-color='#f00'/></linearGradient>";
    // If each href counted as a level, 5,000 of them would be far beyond the depth allowed, so
    // passing shows that they are not followed.
    for (int i = 1; i <= 5000; ++i) {
        gradients += fmt::format("<radialGradient id='g{}' xlink:href='#g{}'/>", i, i - 1);
    }
    gradients += "</defs><rect width='9' height='9' fill='url(#g5000)' style='stroke:url(#g9)'/><defs>";
    EXPECT_TRUE(check_for_library(drawing(gradients)));

    // Links point at nothing drawn; cycles end in the library; other files are never read.
    std::string other;
    // The a elements form a chain of 300 through their href, but for them it is a hyperlink and
    // draws nothing. Treating every href alike would refuse this drawing.
    for (int i = 0; i < 300; ++i) {
        other +=
            fmt::format("<a href='#a{0}' id='a{1}'/><use href='other.svg#x'/><rect fill='url(#nowhere)'/>", i, i + 1);
    }
    other += "<use id='self' href='#self'/><mask id='m' mask='url(#m)'/><g id='top'><use href='#top'/></g>";
    EXPECT_TRUE(check_for_library(drawing(other)));
    // This runs in the test's own process, not in a death test: if the library did recurse without
    // end on one of the cycles, the whole test program would go down.
    EXPECT_TRUE(library_draws(drawing(other), 1 * MIB));

    // Pictures in data URLs are leaves; fonts in a style sheet are no drawing.
    const std::string pictures = drawing(
        "</defs><image "
        "href='data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='/>"
        "<image href='data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ'/><defs>",
        "@font-face { font-family: x; src: url(data:font/woff2;base64,d09GMgABAAAAA) }");
    EXPECT_TRUE(check_for_library(pictures));
}

TEST(LibraryCheck, StyleSheetsAreReadWithoutRecursionAndWithoutMultiplying) {
    // 200,000 nested @media blocks around a rule count as the rule alone.
    auto depth = [](const std::string& text) {
        auto doc = parse_svg_document(text);
        return doc ? render_depth(text, *doc, 1000).value() : 0;
    };
    std::string nested;
    // The blocks are never closed, which CSS allows: the end of the sheet closes whatever is open.
    // A reader that calls itself for each block would need 200,000 frames here.
    for (int i = 0; i < 200'000; ++i) {
        nested += "@media all {";
    }
    const std::string body =
        "<mask id='m'><use href='#e40'/></mask></defs><g><g><g><g><rect id='x'/></g></g></g></g><defs>";
    std::string uses;
    for (int i = 1; i <= 40; ++i) {
        uses += fmt::format("<use id='e{}' href='#e{}'/>", i, i - 1);
    }
    // Through the mask, #x leads on to the 40 uses, so the rule must raise the depth. The two
    // comparisons belong together: without the first, a reader that lost the rule in both sheets
    // would still find them equal. A drawing that cannot be parsed gives 0 and fails the first.
    const std::size_t flat = depth(drawing(uses + body, "#x { mask: url(#m) }"));
    EXPECT_GT(flat, depth(drawing(uses + body)));
    EXPECT_EQ(depth(drawing(uses + body, nested + "#x { mask: url(#m) }")), flat);

    // 20,000 selectors on one rule of 20,000 references: each side counted once.
    std::string selectors;
    std::string urls;
    // Pairing every selector with every reference would make 400 million pairs. Only #s7 names an
    // element of this body, so the long list of selectors has to be read through to find the one
    // that matters.
    for (int i = 0; i < 20'000; ++i) {
        selectors += fmt::format("{}#s{}", i == 0 ? "" : ", ", i);
        urls += fmt::format(" url(#e{})", i % 50);
    }
    EXPECT_TRUE(check_for_library(drawing("</defs><rect id='s7'/><defs>", selectors + " { mask:" + urls + " }")));
}

// `levels` of <use> each drawing the level below `ways` times: ways^levels
// rectangles from a text that grows by levels only.
std::string fan_out(int levels, int ways, std::string_view link = "<use href='#l{}'/>", std::string_view style = "",
                    std::string_view level_tag = "g", std::string_view top = "<use href='#l{}'/>") {
    std::string body = "<rect id='l0' width='1' height='1'/>";
    for (int level = 1; level <= levels; ++level) {
        body += fmt::format("<{} id='l{}'>", level_tag, level);
        for (int i = 0; i < ways; ++i) {
            // With levels = 2 and ways = 3, l2 holds three uses of l1 and l1 three uses of l0: six
            // uses in the text, nine rectangles drawn.
            body += fmt::format(fmt::runtime(link), level - 1);
        }
        body += fmt::format("</{}>", level_tag);
    }
    // Only `top` stands outside defs, so all that is drawn hangs from it, and the levels are not
    // drawn a second time on their own.
    return drawing(fmt::format("{}</defs>{}<defs>", body, fmt::format(fmt::runtime(top), levels)), style);
}

TEST(LibraryCheck, ElementsDrawnThroughReferencesAreCountedMultipliedOut) {
    constexpr std::string_view TOO_MANY =
        "the drawing draws more than 250000 elements once its references are followed";
    struct Case {
        std::string_view name;
        std::string text;
        bool refused;
    };
    // The limit is not on rectangles alone: 16 levels of 2 give just 65,536 of them and are
    // refused. Counting one for each group, use and rectangle gives 4 * 2^16 - 3 = 262,141,
    // against 131,069 for 15 levels; 5 levels of 10 give 222,221 and pass. The style sheet case
    // spells out its rules from k0 to k6, so they must grow along with its levels.
    const Case cases[] = {
        {"6 levels of 10 uses", fan_out(6, 10), true},
        {"5 levels of 10 uses", fan_out(5, 10), false},
        {"16 levels of 2 uses", fan_out(16, 2), true},
        {"15 levels of 2 uses", fan_out(15, 2), false},
        // Masks of masks: the library draws each mask's content for every
        // element masked by it (5 levels take it 0.6 s, 6 levels 6 s).
        {"6 levels of 10 masks",
         fan_out(6, 10, "<rect width='1' height='1' mask='url(#l{})'/>", "", "mask",
                 "<rect width='9' height='9' mask='url(#l{})'/>"),
         true},
        {"6 levels of 10 masks by a style sheet's rules",
         fan_out(6, 10, "<rect class='k{}' width='1' height='1'/>",
                 ".k0{mask:url(#l0)} .k1{mask:url(#l1)} .k2{mask:url(#l2)} .k3{mask:url(#l3)} .k4{mask:url(#l4)} "
                 ".k5{mask:url(#l5)} .k6{mask:url(#l6)}",
                 "mask", "<rect class='k{}' width='9' height='9'/>"),
         true},
        // A mask that names a group is no mask: the library follows it nowhere.
        {"6 levels of 10 masks that name groups", fan_out(6, 10, "<rect width='1' height='1' mask='url(#l{})'/>"),
         false},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(c.text);
        EXPECT_EQ(!status, c.refused) << c.name;
        if (!status) {
            // Comparing the text as well makes sure that the count refused the drawing, and not
            // its depth.
            EXPECT_EQ(status.error(), TOO_MANY) << c.name;
        }
    }
}

TEST(LibraryCheck, EmbeddedDocumentsMustBeReadable) {
    struct Case {
        std::string_view name;
        std::string body;
        std::string_view error;
    };
    // The position in the message is one inside the embedded document, after decoding, not one in
    // the drawing: "<svg>" has five characters, so its missing end is found at column 6. The "#a"
    // behind it is the URL's fragment and not part of the document.
    const Case cases[] = {
        {"not XML", "<image href='data:image/svg+xml,%1F%8B%08%00'/>",
         "a document embedded in a data URL cannot be read: not well-formed (invalid token) at line 1, column 1"},
        {"broken XML", "<use href='data:image/svg+xml,%3Csvg%3E#a'/>",
         "a document embedded in a data URL cannot be read: no element found at line 1, column 6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_for_library(drawing("</defs>" + c.body + "<defs>")).error(), c.error) << c.name;
    }
    // Documents embedded in each other, each almost as large as the one around
    // it, are read at most about twice the drawing's size all told.
    std::string nested = "<svg xmlns='http://www.w3.org/2000/svg'><!--" + std::string(400'000, 'x') + "--></svg>";
    // Each layer carries the same 400,000 bytes again, so the eight embedded documents add up to
    // about 3.2 MB out of a drawing of little more than 400 KB. Eight levels are well within the
    // depth allowed, which leaves the byte budget as the reason for the refusal.
    for (int i = 0; i < 8; ++i) {
        nested = "<svg xmlns='http://www.w3.org/2000/svg'><image href='data:image/svg+xml," + percent_encoded(nested) +
                 "'/></svg>";
    }
    EXPECT_TRUE(check_for_library(nested).error().starts_with("the documents embedded in data URLs take more than "))
        << check_for_library(nested).error();
}

TEST(LibraryCheck, TheSizeMessageSaysWhatIsWrongWithTheSizeFound) {
    struct Case {
        std::string_view root;
        std::string_view error;  // empty: passes (the library reads it, or says itself what is missing)
    };
    // Width is reported before height, and the viewBox only when the size depends on it: 10 by 10
    // passes with a bad viewBox, 50% does not, and a good viewBox makes up for a bad width and
    // height. 1e39 fits a double but not a float, so it is out of range, while 1e999 is too large
    // for both and counts as infinite. For -3.5e38pt the sign is named, not the range.
    const Case cases[] = {
        {"width='NaN' height='10'", "the drawing has no size: its root's width \"NaN\" is not a number"},
        {"width='10' height='-5'", "the drawing has no size: its root's height \"-5\" is negative"},
        {"width='1e999px' height='10'", "the drawing has no size: its root's width \"1e999px\" is infinite"},
        {"width='inf' height='nan'", "the drawing has no size: its root's width \"inf\" is infinite"},
        {"width='-5' height='10' viewBox='0 0 NaN 5'", "the drawing has no size: its root's width \"-5\" is negative"},
        {"width='NaN' height='-1' viewBox='0 0 5 5'", ""},
        {"width='10' height='10'", ""},
        {"", ""},
        {"width='abc' height='10'", ""},
        {"width='1e39' height='10'", "the drawing has no size: its root's width \"1e39\" is out of range"},
        {"width='10' height='-3.5e38pt'", "the drawing has no size: its root's height \"-3.5e38pt\" is negative"},
        {"viewBox='0 0 NaN 5'",
         "the drawing has no size: its root's viewBox \"0 0 NaN 5\" is invalid (it takes four numbers, the last two "
         "above 0)"},
        {"width='50%' height='10' viewBox='0 0 -5 5'",
         "the drawing has no size: its root's viewBox \"0 0 -5 5\" is invalid (it takes four numbers, the last two "
         "above 0)"},
        {"viewBox='0 0 5'",
         "the drawing has no size: its root's viewBox \"0 0 5\" is invalid (it takes four numbers, the last two above "
         "0)"},
        {"width='10' height='10' viewBox='0 0 -5 5'", ""},
        {"viewBox='0,0,5,5'", ""},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(fmt::format("<svg xmlns='http://www.w3.org/2000/svg' {}/>", c.root));
        EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.root;
    }
}

TEST(LibraryCheckDeathTest, ElementsTheLibraryAbortsOnAreRefusedAndOnlyThose) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string_view name;
        std::string filter;
        std::string_view error;  // empty: passes, and the library draws it
    };
    constexpr std::string_view KERNEL = "ends the program on a matrix whose size does not match its order";
    constexpr std::string_view TILE = "<feTile> tiles a result that covers no pixel where <rect> is drawn";
    // With 400 numbers or more, what matters is whether the order multiplies out to 400: 20 by 20
    // and 25 by 16 pass even with 500 and 401 numbers, while 21 by 21 is refused with its full
    // 441. Below 400 a wrong count passes, such as 10 for an order of 3. Without `in`, a feTile
    // takes the result just before it; with in='r' it reaches back past the feOffset to the flood.
    const Case cases[] = {
        {"order 21, 441 numbers", "<feConvolveMatrix id='k' order='21' kernelMatrix='" + numbers(441) + "'/>",
         "<feConvolveMatrix id=\"k\"> has a kernelMatrix of 400 numbers or more for an order of 21 by 21: the SVG "
         "library ends the program on a matrix whose size does not match its order"},
        {"order 3, 400 numbers", "<feConvolveMatrix kernelMatrix='" + numbers(400) + "'/>", KERNEL},
        {"order 3, 400 numbers written together", "<feConvolveMatrix kernelMatrix='" + numbers(400, "-") + "'/>",
         KERNEL},
        {"order 25 by 16, 401 numbers with commas",
         "<feConvolveMatrix order='25,16' kernelMatrix='" + numbers(401, ",") + "'/>", ""},
        {"order 20, 400 numbers", "<feConvolveMatrix order='20' kernelMatrix='" + numbers(400) + "'/>", ""},
        {"order 20, 500 numbers", "<feConvolveMatrix order='20 20' kernelMatrix='" + numbers(500) + "'/>", ""},
        {"order 3, 399 numbers", "<feConvolveMatrix kernelMatrix='" + numbers(399) + "'/>", ""},
        {"order 3, 10 numbers", "<feConvolveMatrix kernelMatrix='" + numbers(10) + "'/>", ""},
        {"order 21, 399 numbers then a word",
         "<feConvolveMatrix order='21' kernelMatrix='" + numbers(399) + " x " + numbers(50) + "'/>", ""},
        {"tile of a flood", "<feFlood x='0' y='0' width='10' height='10'/><feTile/>", TILE},
        {"tile of a flood off the region", "<feFlood x='-100' y='-100' width='10' height='10'/><feTile/>", TILE},
        {"tile of a flood under a pixel", "<feFlood x='0' y='0' width='0.1' height='0.1'/><feTile/>", TILE},
        {"tile of a named result",
         "<feFlood x='0' y='0' width='10' height='10' result='r'/><feOffset/><feTile in='r'/>", TILE},
        {"tile of the source after a flood", "<feFlood width='10' height='10'/><feTile in=' sourceGraphic'/>", ""},
        {"tile first", "<feTile/><feFlood x='0' y='0' width='0.1' height='0.1'/>", ""},
    };
    for (const Case& c : cases) {
        const std::string text = filtered(c.filter);
        const Status status = check_for_library(text);
        // Both directions are held against the library: what passes must be drawn to the end, and
        // what is refused must really kill the process. A check that refuses too much fails here
        // just like one that refuses too little. The 8 MiB stack keeps its size from being the
        // cause of a death.
        if (c.error.empty()) {
            EXPECT_TRUE(status) << c.name << ": " << status.error();
            EXPECT_EXIT(
                {
                    library_draws(text, 8 * MIB);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << c.name;
        } else {
            ASSERT_FALSE(status) << c.name;
            EXPECT_NE(status.error().find(c.error), std::string::npos) << c.name << ": " << status.error();
            EXPECT_DEATH(library_draws(text, 8 * MIB), "") << c.name;
        }
    }
    // In a document embedded in a data URL too.
    const std::string embedded = drawing(
        fmt::format("</defs><image width='9' height='9' href='data:image/svg+xml,{}'/><defs>",
                    percent_encoded(filtered("<feConvolveMatrix order='21' kernelMatrix='" + numbers(441) + "'/>"))));
    EXPECT_NE(check_for_library(embedded).error().find(KERNEL), std::string::npos)
        << check_for_library(embedded).error();
}

TEST(LibraryCheck, NoiseOctavesAreClampedWhereTheyNoLongerShow) {
    for (std::string_view type : {"fractalNoise", "turbulence"}) {
        auto noise = [&](std::string_view octaves) {
            return filtered(
                fmt::format("<feTurbulence type='{}' baseFrequency='0.05 0.08' numOctaves='{}' "
                            "stitchTiles='stitch' seed='3'/>",
                            type, octaves));
        };
        // A million octaves never finish in the library; the text it gets asks for 24.
        const Result<LibraryText> clamped = text_for_library(noise(" 1000000 "));
        ASSERT_TRUE(clamped) << clamped.error();
        // The whole text is compared, so the value and the spaces around it are replaced and
        // nothing else in the drawing may change.
        EXPECT_EQ(clamped->text, noise(std::to_string(MAX_OCTAVES)));
        // Octaves past the clamp change no pixel: the drawing asked for a few
        // more is the clamped one's.
        const std::vector<unsigned char> at_clamp = library_pixels(noise(std::to_string(MAX_OCTAVES)));
        // Only a few octaves more are tried, because the library also draws the unclamped text
        // below, and its work grows with their number. The first comparison covers the rewritten
        // text, the second shows that leaving out the extra octaves loses nothing.
        for (int more : {1, 4, 8}) {
            const std::string asked = noise(std::to_string(MAX_OCTAVES + more));
            EXPECT_EQ(library_pixels(text_for_library(asked)->text), at_clamp) << type << " +" << more;
            EXPECT_EQ(library_pixels(asked), at_clamp) << type << " +" << more;
        }
        // Counts at the clamp and below, and values the library does not read
        // as an integer, stay as written.
        for (std::string_view kept : {"24", "3", "-5", "1e9", "30.0", "x"}) {
            EXPECT_EQ(text_for_library(noise(kept))->text, noise(kept)) << kept;
        }
    }
    // Past the clamp where the text has no bytes for it: refused.
    const std::string from_entity =
        "<!DOCTYPE svg [<!ENTITY n \"<feTurbulence numOctaves='99'/>\">]>" + filtered("&n;");
    EXPECT_NE(text_for_library(from_entity).error().find("asks for 99 octaves of noise"), std::string::npos)
        << text_for_library(from_entity).error();
}

std::string gzipped(std::string_view text) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function returning a string does not allow.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream and gives the largest size the output can take, so
    // a single deflate call with Z_FINISH is enough. The string is cut to the bytes really written
    // afterwards.
    std::string out(deflateBound(&stream, text.size()), '\0');
    // zlib's input pointer is not const by default, but deflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(LibraryCheck, CompressedDrawingsInDataUrlsAreReadInflated) {
    auto embedding = [](std::string_view inner) {
        return fmt::format(
            "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><image width='64' "
            "height='64' href='data:image/svg+xml;base64,{}'/></svg>",
            base64(gzipped(inner)));
    };
    // Drawn by the library, and passed.
    const std::string red = embedding(
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' fill='red'/></svg>");
    ASSERT_TRUE(check_for_library(red)) << check_for_library(red).error();
    const std::vector<unsigned char> pixels = library_pixels(red);
    ASSERT_FALSE(pixels.empty());
    // Row 32, column 32 of an image 64 pixels wide with 4 bytes each: (32 * 64 + 32) * 4 + 2 =
    // 8322, the red byte of the pixel at the centre. An image that was skipped would leave it at
    // 0.
    EXPECT_EQ(pixels[(32 * 64 + 32) * 4 + 2], 255) << "the inflated drawing is drawn";
    // What it holds is checked like any drawing.
    std::string deep = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>";
    // 150 groups exceed the depth allowed, and they can be seen only after decoding and inflating,
    // so TOO_DEEP shows that the check looks inside.
    for (int i = 0; i < 150; ++i) deep += "<g>";
    for (int i = 0; i < 150; ++i) deep += "</g>";
    EXPECT_EQ(check_for_library(embedding(deep + "</svg>")).error(), TOO_DEEP);
    // Inflated within the embedded documents' budget: 200 MB of spaces in 200 KB.
    const std::string bomb =
        embedding("<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(200'000'000, ' ') + "</svg>");
    // The compressed text is small, so only a budget applied to the inflated bytes can refuse it.
    // The spaces add no depth and no elements that another limit could catch.
    EXPECT_TRUE(check_for_library(bomb).error().starts_with("the documents embedded in data URLs take more than "))
        << check_for_library(bomb).error();
}

TEST(LibraryCheck, TextsTheReaderCannotReadAreRefusedWithItsDescription) {
    // Columns count from 1 and point at the name in the closing tag: "</svg>" starts at column 9,
    // so its name stands at column 11.
    EXPECT_EQ(check_for_library("<svg><g></svg>").error(), "mismatched tag at line 1, column 11");
    EXPECT_EQ(check_for_library("").error(), "no element found at line 1, column 1");
}

}  // namespace
}  // namespace morvelant::core::svg
