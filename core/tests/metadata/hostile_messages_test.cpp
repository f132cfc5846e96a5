// Hostile faces are refused with words that say what is wrong: the limit a
// face passes, a marker that cannot be measured, an encoding that is not read;
// and a face of thousands of errors gives a report of a readable length.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// In the entity chain each entity holds a single reference, so the text never grows and only the
// depth can be refused. An entity e249 leads through 249 references down to e0.
TEST(HostileMessages, EachFaceIsRefusedWithWhatIsWrong) {
    std::string chain = "<!DOCTYPE svg [<!ENTITY e0 \"x\">";
    for (int i = 1; i < 250; ++i) {
        chain += fmt::format("<!ENTITY e{} \"&e{};\">", i, i - 1);
    }
    chain += "]>" + face_text("", "<desc>&e249;</desc>");
    struct Case {
        std::string_view name;
        std::string face;
        std::string error;  // its beginning
    };
    // The start tag's length is 10 bytes for <desc id=', 10,000,000 for the value and 3 for '/>,
    // hence 10000013. The Latin-1 row holds bytes that are not valid UTF-8, yet the error must
    // name the declared encoding.
    const Case cases[] = {
        {"a 250-deep entity chain", chain, "Failed to parse SVG: entity references nest more than 17 levels deep"},
        {"a 10 MB attribute", face_text("", "<desc id='" + std::string(10'000'000, 'a') + "'/>"),
         "Failed to parse SVG: a start tag of 10000013 bytes is longer than the SVG library reads (9000000 bytes)"},
        {"Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?>" + face_text("", "<desc>\xe9t\xe9</desc>"),
         "Failed to parse SVG: the text is in ISO-8859-1, an encoding that is not supported (a face must be UTF-8)"},
        {"a pivot that draws nothing", face_text("<rotate id='h' value='0' pivot='p'/>", "<g id='h'/><g id='p'/>"),
         "Pivot marker 'p' of element 'h' cannot be measured: it draws nothing the SVG library can give a box to"},
        {"a glyph place that draws nothing",
         face_text("<sprite id='s' value='0' glyphs='d' at='p'/>", "<g id='d_0'/><g id='p'/>"),
         "Marker 'p' of element 's' cannot be measured: it draws nothing the SVG library can give a box to"},
        {"a pivot that is not there", face_text("<rotate id='h' value='0' pivot='p'/>", "<g id='h'/>"),
         "Pivot marker 'p' of element 'h' not found"},
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.face);
        EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error.substr(0, 300);
    }
}

// All twelve parts name the same pivot, and each must get the centre of the circle, (30, 40), not
// only the first one that has it measured.
TEST(HostileMessages, PartsOfOneMarkerShareItsMeasure) {
    std::string declarations;
    for (int i = 0; i < 12; ++i) {
        declarations += fmt::format("<rotate id='h{}' value='0' pivot='pin'/>", i);
    }
    std::string body = "<circle id='pin' cx='30' cy='40' r='5'/>";
    for (int i = 0; i < 12; ++i) {
        body += fmt::format("<g id='h{}'/>", i);
    }
    const ClockMetadata m = parsed(face_text(declarations, body));
    ASSERT_EQ(m.elements.size(), 12u);
    for (const ClockElement& e : m.elements) {
        EXPECT_EQ(rotate_of(e).center, (Point{30, 40})) << e.id;
    }
}

// The report lists 100 errors and then counts the rest: 5,000 faults give 100 lines and one that
// speaks of 4,900 more. Both kinds of fault, in declarations and in options, come under the same
// limit.
TEST(HostileMessages, ReportsOfThousandsOfErrorsAreCut) {
    struct Case {
        std::string_view name;
        std::string face;
        std::string first_line;
    };
    const Case cases[] = {
        {"declarations", face_text(repeated("<rotate value='0'/>", 5000)), "<rotate>: it needs id"},
        {"options", face_text(repeated("<option value='1'/>", 5000)), "<option> has no name"},
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.face);
        const std::string head = "Errors in the clock metadata:\n";
        ASSERT_TRUE(error.starts_with(head)) << c.name;
        std::vector<std::string_view> lines;
        // Splits what follows the heading into lines. The last line has no line break, so find
        // gives npos and min turns that into the end of the text; start then passes the size and
        // the loop stops.
        for (std::size_t start = head.size(); start <= error.size();) {
            const std::size_t end = std::min(error.find('\n', start), error.size());
            lines.push_back(std::string_view(error).substr(start, end - start));
            start = end + 1;
        }
        // An ASSERT, because the checks below use the last line and need the list to be filled.
        ASSERT_EQ(lines.size(), 101u) << c.name;
        EXPECT_TRUE(std::all_of(lines.begin(), lines.end() - 1, [&](std::string_view l) { return l == c.first_line; }))
            << c.name;
        EXPECT_EQ(lines.back(), "... and 4900 more errors, not listed") << c.name;
    }
    // A hundred errors are all listed, with no line after them.
    const std::string hundred = error_of(face_text(repeated("<rotate value='0'/>", 100)));
    // One line break ends the heading and 99 stand between the hundred errors. A closing line
    // about further errors would make it 101.
    EXPECT_EQ(std::count(hundred.begin(), hundred.end(), '\n'), 100);
    EXPECT_TRUE(hundred.ends_with("<rotate>: it needs id"));
}

}  // namespace
}  // namespace morvelant::core::metadata
