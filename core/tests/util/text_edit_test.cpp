/*
 * Checks edits that are collected first and applied to a text in one go. Offsets refer to the
 * original text, whatever other edits do to it, and the order of adding matters only for
 * insertions at one place. Removals may nest or repeat, while other overlaps make apply return an
 * error.
 */
#include "util/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvelant {
namespace {

// Folds success and failure into one string, so a row can expect either.
std::string removed(std::string_view text, const std::vector<ByteRange>& ranges) {
    TextEdits edits;
    for (const ByteRange& r : ranges) {
        edits.remove(r);
    }
    auto out = edits.apply(text);
    return out ? *out : "error: " + out.error();
}

TEST(TextEdits, Removals) {
    struct Case {
        std::string_view name;
        std::vector<ByteRange> ranges;
        std::string_view expected;
    };
    // Each digit is its own offset, and a range leaves out its end: {2, 4} takes away 2 and 3.
    const std::string_view text = "0123456789";
    // A range within another adds nothing, in whichever order they come. Ranges that merely touch
    // are no overlap, but {1, 4} and {3, 6} cross and are refused.
    const Case cases[] = {
        {"none", {}, "0123456789"},
        {"one", {{2, 4}}, "01456789"},
        {"nested vanish once", {{1, 8}, {2, 4}}, "089"},
        {"nested, inner first", {{2, 4}, {1, 8}}, "089"},
        {"same range twice", {{2, 4}, {2, 4}}, "01456789"},
        {"adjacent", {{2, 4}, {4, 6}}, "016789"},
        {"out of order", {{6, 8}, {0, 2}}, "234589"},
        {"empty", {{3, 3}}, "0123456789"},
        {"whole", {{0, 10}}, ""},
        {"to the end", {{5, 10}}, "01234"},
        {"starts inside, reaches further", {{1, 4}, {3, 6}}, "error: the edit of bytes 3 to 6 overlaps another edit"},
        {"past the end", {{8, 11}}, "error: an edit of bytes 8 to 11 lies outside a text of 10 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(removed(text, c.ranges), c.expected) << c.name;
    }
}

TEST(TextEdits, InsertionsAndReplacements) {
    const std::string_view text = "<svg a=\"1\" b=\"2\">x</svg>";
    TextEdits edits;
    // In the original text byte 8 is the 1 between the first quotes, and 10 to 16 is the whole of
    // b="2" with the space before it. The longer "one" does not shift the later offsets.
    edits.replace({8, 9}, "one");
    edits.insert(4, " first");
    edits.insert(4, " second");  // same place: in the order added
    edits.remove({10, 16});      // an insertion where it starts comes first
    edits.insert(10, " c=\"3\"");
    // The text's size is a valid place to insert, after the last byte.
    edits.insert(text.size(), "\n");
    EXPECT_EQ(edits.apply(text).value(), "<svg first second a=\"one\" c=\"3\">x</svg>\n");
    // Applying changes nothing in the edits.
    EXPECT_EQ(edits.apply(text).value(), "<svg first second a=\"one\" c=\"3\">x</svg>\n");
}

TEST(TextEdits, OverlapsAreErrors) {
    struct Case {
        std::string_view name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*add)(TextEdits&);
    };
    // Equal or nested ranges pass when both are removals, but not once one of the edits carries
    // text: that text would be lost or two texts would compete for one place. An insertion at 3
    // lies strictly inside 1 to 6; at the removal's start it would be accepted.
    const Case cases[] = {
        {"two replacements of one range",
         [](TextEdits& e) {
             e.replace({2, 4}, "a");
             e.replace({2, 4}, "b");
         }},
        {"a removal inside a replacement",
         [](TextEdits& e) {
             e.replace({1, 6}, "a");
             e.remove({2, 4});
         }},
        {"a replacement inside a removal",
         [](TextEdits& e) {
             e.remove({1, 6});
             e.replace({2, 4}, "a");
         }},
        {"an insertion inside a removal",
         [](TextEdits& e) {
             e.remove({1, 6});
             e.insert(3, "a");
         }},
        {"ranges that cross",
         [](TextEdits& e) {
             e.replace({1, 4}, "a");
             e.replace({3, 6}, "b");
         }},
    };
    for (const Case& c : cases) {
        TextEdits edits;
        c.add(edits);
        auto out = edits.apply("0123456789");
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_NE(out.error().find("overlaps another edit"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace morvelant
