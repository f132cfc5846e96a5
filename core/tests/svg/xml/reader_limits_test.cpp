// The XML reader refuses, with its own words, the texts that the SVG library's
// reader would refuse later with words of its own; and whatever passes the
// reader at its limits, the library reads.

#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

#include "svg/xml/document.h"

namespace morvelant::core::svg {
namespace {

// Holds an opening tag alone: each text built on it must add its own closing </svg>. The root is
// itself an element and counts towards the element limit.
constexpr std::string_view ROOT = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";

// A chain of `levels` entities, each naming the one before; the last one is used.
std::string entity_chain(int levels, bool in_attribute) {
    // With levels = 3 the declarations are e0 "x", e1 "&e0;" and e2 "&e1;", and the body uses
    // &e2;, so reading it opens three entities inside one another. The body puts the reference
    // either in an attribute value or in content, because the two places have different limits.
    std::string text = "<!DOCTYPE svg [<!ENTITY e0 \"x\">";
    for (int i = 1; i < levels; ++i) {
        text += fmt::format("<!ENTITY e{} \"&e{};\">", i, i - 1);
    }
    text += "]>" + std::string(ROOT);
    text += in_attribute ? fmt::format("<g id='&e{};'/>", levels - 1) : fmt::format("<desc>&e{};</desc>", levels - 1);
    return text + "</svg>";
}

// The tag around the value takes 10 bytes, 7 for <g id=' and 3 for '/>, so a value of n - 10 bytes
// gives a start tag of exactly n bytes.
std::string attribute_of(std::size_t bytes) {
    return std::string(ROOT) + "<g id='" + std::string(bytes, 'a') + "'/></svg>";
}

// The loop starts at 1 because the root is the first element: a count of 3 gives the root and two
// <g/>.
std::string elements(std::size_t count) {
    std::string text(ROOT);
    text.reserve(count * 4 + 16);
    for (std::size_t i = 1; i < count; ++i) {
        text += "<g/>";
    }
    return text + "</svg>";
}

// Answers only whether the library loads the text; nothing is drawn. The length is passed along,
// so the text needs no terminating zero. A failed load gives no handle but an error that the
// caller owns, so the error is freed before the handle is looked at.
bool library_reads(const std::string& text) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (error != nullptr) {
        g_error_free(error);
    }
    if (handle == nullptr) {
        return false;
    }
    g_object_unref(handle);
    return true;
}

// Each row is tried twice, at its largest size and at one more, so a limit that moves by a single
// step either way fails here.
TEST(XmlReaderLimits, TheLargestTextsThatPassAreReadByTheLibraryAndOneStepMoreIsTold) {
    struct Case {
        std::string_view name;
        std::function<std::string(std::size_t)> make;
        std::size_t largest;    // passes the reader
        std::string_view told;  // the error of one step more, after "Failed to parse SVG: "
        // The library takes some ten seconds over a million elements: that
        // limit is its own documented one.
        bool ask_library = true;
    };
    // The sizes are counted in each maker's own unit: levels, bytes of the start tag, or elements.
    // For the long attribute, one step more is 9000001, which makes a value of 8999991 bytes and a
    // tag of the 9000001 bytes that the message names.
    const Case cases[] = {
        {"entity chain in content", [](std::size_t n) { return entity_chain(static_cast<int>(n), false); }, 17,
         "entity references nest more than 17 levels deep at line 1"},
        {"entity chain in an attribute", [](std::size_t n) { return entity_chain(static_cast<int>(n), true); }, 8,
         "entity references in an attribute value nest more than 8 levels deep at line 1"},
        {"one long attribute", [](std::size_t n) { return attribute_of(n - 10); }, MAX_START_TAG_BYTES,
         "a start tag of 9000001 bytes is longer than the SVG library reads (9000000 bytes) at line 1"},
        {"many elements", elements, MAX_ELEMENTS,
         "the drawing has more than 1000000 elements, more than the SVG library loads at line 1", false},
    };
    for (const Case& c : cases) {
        const std::string largest = c.make(c.largest);
        auto passed = parse_svg_document(largest);
        EXPECT_TRUE(passed.ok()) << c.name << ": " << (passed ? "" : passed.error());
        // A row that does not ask the library passes here at once, since library_reads is then not
        // called.
        EXPECT_TRUE(!c.ask_library || library_reads(largest)) << c.name;

        const std::string beyond = c.make(c.largest + 1);
        auto refused = parse_svg_document(beyond);
        // An ASSERT, because the next check reads the error, which only a refused text has. It
        // ends the whole test, so later rows are not tried after it fails.
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_TRUE(refused.error().starts_with("Failed to parse SVG: " + std::string(c.told)))
            << c.name << ": " << refused.error();
    }
}

TEST(XmlReaderLimits, RecursionAndDeepChainsAreToldApart) {
    struct Case {
        std::string_view dtd;
        std::string_view error;
    };
    // In the second row a leads to b, b to c and c back to a; the error names c, whose text closes
    // the loop. In the third row b is reached twice, through a and directly from c, which is
    // repetition and no loop.
    const Case cases[] = {
        {"<!ENTITY a \"&a;\">", "Failed to parse SVG: entity 'a' references itself"},
        {"<!ENTITY a \"&b;\"><!ENTITY b \"&c;\"><!ENTITY c \"&a;\">",
         "Failed to parse SVG: entity 'c' references itself"},
        {"<!ENTITY a \"&b;x\"><!ENTITY b \"y\"><!ENTITY c \"&a;&b;\">", ""},
    };
    for (const Case& c : cases) {
        // The body refers to no entity, so a loop has to be found from the declarations alone.
        const std::string text = "<!DOCTYPE svg [" + std::string(c.dtd) + "]><svg/>";
        const auto doc = parse_svg_document(text);
        if (c.error.empty()) {
            // The message after << is evaluated only when the check fails, so error() is not asked
            // of a document that parsed.
            EXPECT_TRUE(doc.ok()) << c.dtd << ": " << doc.error();
        } else {
            ASSERT_FALSE(doc.ok()) << c.dtd;
            EXPECT_TRUE(doc.error().starts_with(c.error)) << doc.error();
        }
    }
    // 250 levels: a chain, not a loop.
    const std::string chain = entity_chain(250, false);
    auto deep = parse_svg_document(chain);
    ASSERT_FALSE(deep.ok());
    EXPECT_TRUE(deep.error().starts_with("Failed to parse SVG: entity references nest more than 17 levels deep"))
        << deep.error();
}

TEST(XmlReaderLimits, TextsInOtherEncodingsAreToldSo) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view error;  // empty: parses
    };
    using namespace std::string_literals;
    // The byte E9 is e-acute in Latin-1. In UTF-8 it would open a three-byte sequence, and the <
    // after it cannot continue one.
    const std::string latin1_body = "<svg><desc>caf\xe9</desc></svg>";
    // The s suffix keeps the zero bytes that would otherwise end the UTF-16 and UTF-32 texts. The
    // UTF-32 mark begins with the same FF FE as the UTF-16 one, so the two can be told apart only
    // by the bytes that follow. Column 58 in the first row comes from 43 bytes of declaration and
    // 14 of <svg><desc>caf before the bad byte; without a declaration the same byte is at column
    // 15.
    const Case cases[] = {
        {"Latin-1 with a byte past ASCII", "<?xml version='1.0' encoding='ISO-8859-1'?>" + latin1_body,
         "Failed to parse SVG: the text is in ISO-8859-1, an encoding that is not supported (a face must be UTF-8) at "
         "line 1, column 58"},
        {"Windows-1252 in double quotes", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + latin1_body,
         "Failed to parse SVG: the text is in windows-1252, an encoding that is not supported"},
        {"Latin-1 that is all ASCII", "<?xml version='1.0' encoding='ISO-8859-1'?><svg><desc>cafe</desc></svg>", ""},
        {"UTF-16 with its byte order mark", "\xff\xfe<\0s\0v\0g\0/\0>\0"s,
         "Failed to parse SVG: the text is in UTF-16, an encoding that is not supported"},
        {"UTF-16 big-endian without a mark", "\0<\0s\0v\0g\0/\0>"s,
         "Failed to parse SVG: the text is in UTF-16, an encoding that is not supported"},
        {"UTF-32", "\xff\xfe\0\0<\0\0\0"s,
         "Failed to parse SVG: the text is in UTF-32, an encoding that is not supported"},
        {"a bad byte in a UTF-8 text", "<svg><desc>caf\xe9</desc></svg>",
         "Failed to parse SVG: not well-formed (invalid token) at line 1, column 15"},
        {"a bad byte in a text declared UTF-8", "<?xml version='1.0' encoding='utf-8'?>" + latin1_body,
         "Failed to parse SVG: not well-formed (invalid token)"},
    };
    for (const Case& c : cases) {
        auto doc = parse_svg_document(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(doc.ok()) << c.name << ": " << doc.error();
        } else {
            ASSERT_FALSE(doc.ok()) << c.name;
            EXPECT_TRUE(doc.error().starts_with(c.error)) << c.name << ": " << doc.error();
        }
    }
}

}  // namespace
}  // namespace morvelant::core::svg
