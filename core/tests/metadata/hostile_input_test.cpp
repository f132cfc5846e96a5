// Hostile faces: each gives a clear error or a result, never a crash or a hang.

#include <gtest/gtest.h>

#include "fixtures.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;

TEST(HostileFaces, EntityExpansionIsRefusedByTheReader) {
    std::string dtd = "<!DOCTYPE svg [<!ENTITY a0 \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 12; ++i) {
        dtd += fmt::format("<!ENTITY a{} \"", i);
        for (int j = 0; j < 10; ++j) dtd += fmt::format("&a{};", i - 1);
        dtd += "\">";
    }
    dtd += "]>";
    const std::string text =
        dtd + "<svg xmlns='http://www.w3.org/2000/svg'><metadata><morvelant><rotate id='&a12;' value='0'/>"
              "</morvelant></metadata></svg>";
    EXPECT_TRUE(error_of(text).starts_with("Failed to parse SVG: ")) << error_of(text).substr(0, 200);
}

TEST(HostileFaces, DeepNestingIsNoCrash) {
    constexpr int depth = 100'000;
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    for (int i = 0; i < depth; ++i) text += "<g>";
    text += "<circle id='p' r='1'/><g id='a'/><g id='b'/>";
    for (int i = 0; i < depth; ++i) text += "</g>";
    const std::string plain = text + "<metadata><morvelant><rotate id='b' value='0'/><rotate id='a' value='0'/>"
                                     "</morvelant></metadata></svg>";
    const std::string with_marker = text + "<metadata><morvelant><rotate id='a' value='0' pivot='p'/>"
                                           "</morvelant></metadata></svg>";
    auto r = parse_metadata(plain, {});
    if (r) {
        ASSERT_EQ(r->elements.size(), 2u);
        EXPECT_EQ(r->elements[0].id, "a");
    } else {
        EXPECT_TRUE(r.error().starts_with("Failed to parse SVG: ")) << r.error();
    }
    auto m = parse_metadata(with_marker, {});
    if (!m) {
        EXPECT_TRUE(m.error().starts_with("Failed to parse SVG")) << m.error();
    }
    // A description nested that deep is still found.
    std::string deep_description = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < depth; ++i) deep_description += "<g>";
    deep_description += "<morvelant><show id='x' value='1'/></morvelant>";
    for (int i = 0; i < depth; ++i) deep_description += "</g>";
    deep_description += "</svg>";
    const std::string error = error_of(deep_description);
    EXPECT_TRUE(error == "Errors in the clock metadata:\n<show id=\"x\">: value must be true or false, it is a number" ||
                error.starts_with("Failed to parse SVG: "))
        << error.substr(0, 200);
}

TEST(HostileFaces, HugeAttributesAndManyPartsStayLinear) {
    const std::string huge(4'000'000, 'x');
    const std::string text = face_text(fmt::format("<rotate id='{}' value='0'/><show id='s' value='{}'/>", huge, huge));
    const std::string error = error_of(text);
    EXPECT_TRUE(error.starts_with("Errors in the clock metadata:\n<show id=\"s\">: formula 'xxx")) << error.size();

    // Many parts whose groups do not exist: each key is found without a pass per part.
    std::string declarations;
    std::string body;
    for (int i = 0; i < 20'000; ++i) {
        declarations += fmt::format("<rotate id='p{}' value='0'/>", i);
        body += fmt::format("<g id='q{}'/>", i);
    }
    const ClockMetadata m = parsed(face_text(declarations, body));
    EXPECT_EQ(m.elements.size(), 20'000u);
}

TEST(HostileFaces, IdsWithQuotesAndControlCharacters) {
    const std::string text = face_text(
        "<sprite id='a&quot;b&#x7f;&#x9f;' value='0' glyphs='&quot;' at='&apos;&#9;&quot;'/>",
        "<rect id='&apos;&#9;&quot;' width='2' height='4'/><g id='&quot;_1'/>");
    const ClockMetadata m = parsed(text);
    ASSERT_EQ(m.elements.size(), 1u);
    EXPECT_EQ(m.elements[0].id, "a\"b\x7f\xc2\x9f");
    EXPECT_EQ(sprite_of(m.elements[0]).glyphs->position, (Point{1, 2}));

    const std::string bad = face_text("<rotate id='a&quot;b&#9;c' value='0'/>");
    EXPECT_EQ(error_of(bad), "Errors in the clock metadata:\n<rotate id=\"a\"b\tc\">: it moves one group, id names several");
    const std::string missing = face_text("<rotate id='x' value='0' pivot='&quot;&#x7f;'/>");
    EXPECT_EQ(error_of(missing), "Pivot marker '\"\x7f' of element 'x' not found");
}

TEST(HostileFaces, MalformedDocuments) {
    for (const char* text : {"<svg", "<svg xmlns='http://www.w3.org/2000/svg'><metadata><morvelant>",
                             "<svg><a></b></svg>", "\xff\xfe<svg/>", "<svg>&undefined;</svg>",
                             "<?xml version='1.0'?><svg/><svg/>"}) {
        EXPECT_TRUE(error_of(text).starts_with("Failed to parse SVG: ")) << text;
    }
}

}  // namespace
}  // namespace morvelant::core::metadata
