/*
 * Holds the check and the library to the same reading of data URLs. A table of spellings is
 * crossed with a table of places a URL can stand, and each pair yields a drawing that embeds
 * another on which librsvg ends the process. Where the library follows the spelling, the check
 * must refuse with the kernel message and drawing must kill a child process; where it does not,
 * the check must pass and the child must live to exit with 0. A separate test covers base64 with
 * line breaks.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library_harness.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {
namespace {

using namespace harness;

constexpr std::string_view KERNEL =
    "<feConvolveMatrix> has a kernelMatrix of 400 numbers or more for an order of 21 by 21: the SVG library ends "
    "the program on a matrix whose size does not match its order";

// A drawing the library ends the program on, drawn whole or through its mask "m".
std::string aborting_drawing() {
    // 441 is 21 times 21, one number for each cell of the order. The filter stands on the visible
    // square and again inside the mask, so a reference to the mask alone still reaches it.
    return fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><filter id='k'><feConvolveMatrix "
        "order='21' kernelMatrix='{}'/></filter><mask id='m'><rect width='64' height='64' fill='white' "
        "filter='url(#k)'/></mask><rect width='64' height='64' filter='url(#k)'/></svg>",
        numbers(441));
}

// A URL as an XML attribute between single quotes holds it: tab, LF and CR
// only as character references, which survive the attribute's normalisation.
std::string in_attribute(std::string_view url) {
    std::string out;
    for (const char c : url) {
        // The text is escaped in a single pass, so the ampersands these references bring in are
        // not escaped again.
        switch (c) {
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// A URL as a CSS string holds it, controls escaped; the CSS then stands in XML.
std::string in_css_string(std::string_view url) {
    std::string out = "\"";
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '"' || c == '\\') {
            // The space ends the escape and is swallowed with it. A tab before "a" becomes "\9 a";
            // without the space, "\9a" would name the one character 0x9A.
            out += fmt::format("\\{:x} ", u);
        } else {
            out += c;
        }
    }
    // XML escaping comes last because the XML parser undoes it first, before the CSS parser sees
    // the string.
    return in_attribute(out + "\"");
}

struct Spelling {
    std::string_view name;
    std::function<std::string(const std::string& url)> spell;
    bool followed;          // the library reads the URL as the data URL
    bool css_only = false;  // no XML text can hold it
};

const std::vector<Spelling>& spellings() {
    static const std::vector<Spelling> all = {
        {"as written", [](const std::string& u) { return u; }, true},
        {"a tab inside the scheme", [](const std::string& u) { return u.substr(0, 2) + "\t" + u.substr(2); }, true},
        {"a line feed inside a percent escape",
         [](const std::string& u) {
             // Cuts between the two hex digits: the escape "%3C" becomes "%3", a line feed, then
             // "C". The URL must contain a percent escape, as the encoded drawing and the encoded
             // style sheet both do.
             const std::size_t escape = u.find('%');
             return u.substr(0, escape + 2) + "\n" + u.substr(escape + 2);
         },
         true},
        {"carriage returns around the scheme's end",
         [](const std::string& u) { return "\r" + u.substr(0, 4) + "\r" + u.substr(4); }, true},
        {"spaces and line feeds at both ends", [](const std::string& u) { return " \n " + u + " \n"; }, true},
        {"the scheme in mixed case", [](const std::string& u) { return "DaTa" + u.substr(4); }, true},
        {"C0 controls first", [](const std::string& u) { return "\x01\x1f" + u; }, true, true},
        {"a space inside the scheme", [](const std::string& u) { return u.substr(0, 2) + " " + u.substr(2); }, false},
        {"a no-break space first", [](const std::string& u) { return "\xc2\xa0" + u; }, false},
    };
    return all;
}

// Where a URL stands: each face draws the aborting drawing through the URL.
struct Placement {
    std::string_view name;
    bool css;
    std::function<std::string(const Spelling&)> face;
};

const std::vector<Placement>& placements() {
    // Static, so the lambdas below can use it without a capture and after this function has
    // returned.
    static const std::string picture = "data:image/svg+xml," + percent_encoded(aborting_drawing());
    static const std::vector<Placement> all = {
        {"href of <image>", false,
         [](const Spelling& s) {
             return drawing(
                 fmt::format("</defs><image width='64' height='64' href='{}'/><defs>", in_attribute(s.spell(picture))));
         }},
        {"xlink:href of <image>", false,
         [](const Spelling& s) {
             return drawing(fmt::format("</defs><image width='64' height='64' xlink:href='{}'/><defs>",
                                        in_attribute(s.spell(picture))));
         }},
        {"href of <feImage>", false,
         [](const Spelling& s) {
             return drawing(
                 fmt::format("<filter id='i'><feImage href='{}'/></filter></defs><rect width='64' height='64' "
                             "filter='url(#i)'/><defs>",
                             in_attribute(s.spell(picture))));
         }},
        {"url() in a style attribute", true,
         [](const Spelling& s) {
             // The fragment is added after the spelling, so what a spelling appends to the URL
             // stands before "#m" here.
             return drawing(fmt::format("</defs><rect width='64' height='64' style='mask:url({})'/><defs>",
                                        in_css_string(s.spell(picture) + "#m")));
         }},
        {"@import", true,
         [](const Spelling& s) {
             // Only the URL of the import is spelled; the picture's URL inside the sheet stays
             // plain. The rule then masks the drawing's own rectangle with the aborting mask.
             const std::string sheet = fmt::format("rect {{ mask: url(\"{}#m\") }}", picture);
             return drawing(
                 "</defs><rect width='64' height='64'/><defs>",
                 fmt::format("@import url({});", in_css_string(s.spell("data:text/css," + percent_encoded(sheet)))));
         }},
    };
    return all;
}

// One placement a test, so that the placements' death tests run side by side.
class LibraryUrlDeathTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LibraryUrlDeathTest, EveryUrlIsReadAsTheLibraryReadsIt) {
    // The threadsafe style runs the test program afresh in the child instead of only forking,
    // which suits a statement that starts a thread. The child goes through this loop again up to
    // its own death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Placement& placement = placements()[GetParam()];
    for (const Spelling& spelling : spellings()) {
        if (spelling.css_only && !placement.css) {
            continue;
        }
        const std::string face = placement.face(spelling);
        const Status status = check_for_library(face);
        const std::string which = fmt::format("{}, {}", placement.name, spelling.name);
        if (spelling.followed) {
            EXPECT_EQ(status ? std::string() : status.error(), KERNEL) << which;
            EXPECT_DEATH(library_draws(face, 8 * MIB), "") << which;
        } else {
            EXPECT_TRUE(status) << which << ": " << status.error();
            // What library_draws returns does not matter here: exit code 0 shows only that the
            // library came back from the text.
            EXPECT_EXIT(
                {
                    library_draws(face, 8 * MIB);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << which;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, LibraryUrlDeathTest, ::testing::Range(std::size_t{0}, placements().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name;
                             for (const char c : placements()[param.param].name) {
                                 // gtest accepts letters, digits and underscores in these names,
                                 // and they must differ: "@import" becomes "_import". The cast
                                 // keeps negative values from isalnum, which is undefined for
                                 // them.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(LibraryCheckDeathTest, ABase64DataUrlIsReadWithTheWhiteSpaceTheLibraryDrops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string wrapped = base64(aborting_drawing());
    // Breaks the text into lines of 60: a line feed goes in at 60, the next line starts at 61, and
    // 61 + 60 = 121 is the next break.
    for (std::size_t at = 60; at < wrapped.size(); at += 61) {
        wrapped.insert(at, "\n");
    }
    for (std::string_view header : {"data:image/svg+xml;base64,", "data:image/svg+xml; BASE64,"}) {
        const std::string face = drawing(
            fmt::format("</defs><image width='64' height='64' href='{}{}'/><defs>", header, in_attribute(wrapped)));
        EXPECT_EQ(check_for_library(face).error(), KERNEL) << header;
        EXPECT_DEATH(library_draws(face, 8 * MIB), "") << header;
    }
}

}  // namespace
}  // namespace morvelant::core::svg
