/*
 * Feeds short SVG texts to parse_svg_document and checks the Document that comes back, then the
 * helpers that search, filter and edit by it. Nodes lie in one vector in document order, and byte
 * ranges in them point back into the parsed text, so a test can slice the text by a range and
 * compare the bytes, or hand the range to TextEdits. Content that came from an entity or a DTD
 * default has no bytes of its own and is marked so. The error tests pin message wording and
 * position, and feed texts built to exhaust the parser by expansion or nesting.
 */
#include "svg/xml/document.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <string_view>
#include <vector>

namespace morvelant::core::svg {
namespace {

// The range is half open: start is the first byte and end is one past the last, so an empty value
// gives an empty slice.
std::string_view slice(std::string_view text, ByteRange r) { return text.substr(r.start, r.end - r.start); }

// The first element with that id anywhere in the document.
const Node& element_with_id(const Document& doc, std::string_view id) {
    // Nodes stand in document order, so with duplicate ids the first one written wins. Comments
    // and text nodes are passed over.
    for (const Node& node : doc.nodes) {
        if (node.is_element() && node.id() == id) {
            return node;
        }
    }
    // A missing id is recorded as a failure but does not stop the test. The first node is returned
    // so that the caller still holds a valid reference, and its later expectations may then fail
    // as well.
    ADD_FAILURE() << "no element with id " << id;
    return doc.nodes.front();
}

// Parses a text that is meant to be good. A parse error is reported with its message but the
// caller goes on with an empty Document. The error is read only on failure, as a good result has
// none to give.
Document parse_ok(std::string_view text) {
    auto doc = parse_svg_document(text);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error());
    return doc.ok() ? std::move(doc).value() : Document{};
}

// The XML declaration and the line breaks before the root make sure that ranges count from the
// first byte of the text and not from the root element.
TEST(SvgDocumentRanges, ElementsRunFromStartTagToEndOfEndTag) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
        "  <g id=\"g\"><rect id=\"r1\"/><rect\n   id='r2'  /></g>\n  <circle id=\"c\"></circle>\n</svg>\n";
    const Document doc = parse_ok(text);
    struct Case {
        std::string_view id;
        std::string_view bytes;
    };
    // A group's range takes in its children and its end tag, while an empty element ends just
    // after its own "/>". The line break and the spaces inside r2's tag belong to its range too.
    const Case cases[] = {
        {"g", "<g id=\"g\"><rect id=\"r1\"/><rect\n   id='r2'  /></g>"},
        {"r1", "<rect id=\"r1\"/>"},
        {"r2", "<rect\n   id='r2'  />"},
        {"c", "<circle id=\"c\"></circle>"},
    };
    for (const Case& c : cases) {
        const Node& node = element_with_id(doc, c.id);
        EXPECT_TRUE(node.has_range) << c.id;
        EXPECT_EQ(slice(text, node.range), c.bytes) << c.id;
        EXPECT_EQ(node.local_name, c.id == "g" ? "g" : c.id == "c" ? "circle" : "rect");
        EXPECT_EQ(node.namespace_uri, "http://www.w3.org/2000/svg");
    }
    EXPECT_EQ(doc.root_element().local_name, "svg");
    EXPECT_EQ(slice(text, doc.root_element().range).substr(0, 4), "<svg");
    // The text ends with a line break after the end tag, which must stay outside the root's range.
    EXPECT_TRUE(slice(text, doc.root_element().range).ends_with("</svg>"));
}

TEST(SvgDocumentRanges, AttributesKeepNameEndAndValueRanges) {
    const std::string text =
        "<!DOCTYPE svg [ <!ENTITY col \"#ff0000\"> ]>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<use id=\"u\" a = 'x&amp;y' xlink:href=\"#g\"\n fill=\"&col;\" b=\"&#65;\" empty=\"\"/></svg>";
    const Document doc = parse_ok(text);
    const Node& use = element_with_id(doc, "u");
    // Three views of one attribute: value is what a reader of the SVG sees, raw_value is the bytes
    // between the quotes, and written is the whole attribute without the white space before it.
    struct Case {
        std::string_view local;
        std::string_view ns;
        std::string_view value;
        std::string_view written;  // from the name to just after the closing quote
        std::string_view raw_value;
    };
    // Value and bytes differ in length once a reference is resolved: x&y is 3 characters, but
    // x&amp;y takes 7 bytes. An end position therefore cannot be worked out from the value. Spaces
    // around the equals sign and single quotes count as part of the written attribute.
    const Case cases[] = {
        {"id", "", "u", "id=\"u\"", "u"},
        {"a", "", "x&y", "a = 'x&amp;y'", "x&amp;y"},
        {"href", "http://www.w3.org/1999/xlink", "#g", "xlink:href=\"#g\"", "#g"},
        {"fill", "", "#ff0000", "fill=\"&col;\"", "&col;"},
        {"b", "", "A", "b=\"&#65;\"", "&#65;"},
        {"empty", "", "", "empty=\"\"", ""},
    };
    // Stops the test on a wrong count, because the loop below reads both lists by the same index.
    // It also pins that attributes keep the order they were written in.
    ASSERT_EQ(use.attributes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Attribute& a = use.attributes[i];
        const Case& c = cases[i];
        EXPECT_EQ(a.local_name, c.local);
        EXPECT_EQ(a.namespace_uri, c.ns) << c.local;
        EXPECT_EQ(a.value, c.value) << c.local;
        // An empty value still has a range: for empty="" the value range has no bytes, but the
        // attribute itself runs over 8.
        ASSERT_TRUE(a.has_range) << c.local;
        EXPECT_EQ(text.substr(a.name_start, a.end - a.name_start), c.written) << c.local;
        EXPECT_EQ(slice(text, a.value_range), c.raw_value) << c.local;
    }
    // Namespace declarations are not attributes.
    EXPECT_TRUE(doc.root_element().attributes.empty());
    // Lookup by a bare name passes over attributes in a namespace, although the list above does
    // hold this one under its local name.
    EXPECT_EQ(use.attribute("href"), nullptr);  // only in the XLink namespace
    ASSERT_NE(use.attribute("fill"), nullptr);
    EXPECT_EQ(use.attribute("fill")->value, "#ff0000");
}

TEST(SvgDocumentRanges, ElementsFromEntitiesHaveNoRanges) {
    const std::string text =
        "<!DOCTYPE svg [\n <!ENTITY inner \"<rect id='deep' fill='#fff'/>\">\n"
        " <!ENTITY grp \"<g id='from-entity'>&inner;</g>\">\n"
        " <!ATTLIST rect extra CDATA 'dflt'>\n]>\n"
        "<svg><rect id=\"before\"/>&grp;<rect id=\"after\" fill=\"red\"/></svg>";
    const Document doc = parse_ok(text);
    // The declaration spells the name without the ampersand, so this finds the reference in the
    // body.
    const std::size_t reference = text.find("&grp;");
    // The element "deep" comes through a second entity inside the first, yet both get the same
    // empty range, at the reference that stands in the document itself. There is nothing there to
    // cut, only a place to point to.
    for (std::string_view id : {"from-entity", "deep"}) {
        const Node& node = element_with_id(doc, id);
        EXPECT_FALSE(node.has_range) << id;
        EXPECT_EQ(node.range, (ByteRange{reference, reference})) << id;
        for (const Attribute& a : node.attributes) {
            EXPECT_FALSE(a.has_range) << id << " " << a.local_name;
        }
    }
    // The element after the reference shows that positions are right again once the expansion has
    // ended.
    const Node& after = element_with_id(doc, "after");
    ASSERT_TRUE(after.has_range);
    EXPECT_EQ(slice(text, after.range), "<rect id=\"after\" fill=\"red\"/>");
    // The default from the DTD comes after the written attributes and has no bytes.
    ASSERT_EQ(after.attributes.size(), 3u);
    // An attribute can have a range while its neighbour has none, so has_range must be asked of
    // the attribute and not inferred from its element.
    EXPECT_TRUE(after.attributes[1].has_range);
    EXPECT_EQ(after.attributes[2].local_name, "extra");
    EXPECT_EQ(after.attributes[2].value, "dflt");
    EXPECT_FALSE(after.attributes[2].has_range);
}

TEST(SvgDocumentTree, ParentsChildrenAndSubtrees) {
    const std::string text = "<svg><g id=\"a\"><!-- c --><rect id=\"b\"/>text</g><g id=\"c\"/></svg>";
    const Document doc = parse_ok(text);
    // The six nodes in document order are 0 svg, 1 group a, 2 the comment, 3 rect b, 4 the text
    // and 5 group c. The indexes below rely on this numbering.
    ASSERT_EQ(doc.nodes.size(), 6u);
    EXPECT_EQ(doc.nodes[2].type, Node::Type::Comment);
    EXPECT_EQ(doc.nodes[4].type, Node::Type::Text);
    EXPECT_EQ(doc.nodes[4].text, "text");
    EXPECT_EQ(doc.nodes[1].parent, 0u);
    EXPECT_EQ(doc.nodes[3].parent, 1u);
    EXPECT_EQ(doc.nodes[1].children, (std::vector<std::size_t>{2, 3, 4}));
    // subtree_end is the index just past the last descendant. Group a holds nodes 2 to 4 and so
    // ends at 5, while the childless node 5 ends at 6. A loop can skip a whole subtree by jumping
    // there.
    EXPECT_EQ(doc.nodes[0].subtree_end, 6u);
    EXPECT_EQ(doc.nodes[1].subtree_end, 5u);
    EXPECT_EQ(doc.nodes[5].subtree_end, 6u);
}

TEST(SvgDocumentErrors, BadTextsFailWithTheReadersDescription) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Lines and columns count from 1. The lone comment is 23 bytes long, so the missing element is
    // reported at column 24, the end of the text. In the mismatched tag the column is that of the
    // name, two past the start of the end tag.
    const Case cases[] = {
        {"", "Failed to parse SVG: no element found at line 1, column 1"},
        {"<!-- only a comment -->", "Failed to parse SVG: no element found at line 1, column 24"},
        {"<svg>\n  <g>\n</svg>", "Failed to parse SVG: mismatched tag at line 3, column 3"},
        {"<svg><rect x=1/></svg>", "Failed to parse SVG: not well-formed (invalid token) at line 1, column 14"},
        {"<svg>&nope;</svg>", "Failed to parse SVG: undefined entity at line 1, column 6"},
        {"<svg><a:b/></svg>", "Failed to parse SVG: unbound prefix at line 1, column 6"},
        {"<svg a=\"1\" a=\"2\"/>", "Failed to parse SVG: duplicate attribute at line 1, column 12"},
        {"<svg/><svg/>", "Failed to parse SVG: junk after document element at line 1, column 7"},
    };
    for (const Case& c : cases) {
        auto doc = parse_svg_document(c.text);
        ASSERT_FALSE(doc.ok()) << c.text;
        EXPECT_EQ(doc.error(), c.error) << c.text;
    }
}

TEST(SvgDocumentErrors, HostileTextsFailOrParseWithoutCrashing) {
    // Billion laughs: expat's amplification limit stops it.
    std::string laughs = "<!DOCTYPE l [\n<!ENTITY l0 \"lollollollollollollol\">\n";
    // Each entity names the one below it ten times, so l9 stands for 10^9 copies of l0 although
    // the text stays small.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "\">\n";
    }
    laughs += "]>\n<svg>&l9;</svg>";
    auto bomb = parse_svg_document(laughs);
    ASSERT_FALSE(bomb.ok());
    EXPECT_TRUE(bomb.error().starts_with("Failed to parse SVG: limit on input amplification factor")) << bomb.error();

    // A long chain of entities, each referencing the next: expat would recurse once per link.
    for (bool reversed : {false, true}) {
        // Entities are expanded in element content and in attribute values, so the chain is tried
        // in both places.
        for (bool in_attribute : {false, true}) {
            const int n = 50000;
            std::string chain = "<!DOCTYPE svg [\n";
            for (int k = 0; k < n; ++k) {
                // Reversed, the chain is declared from its last link down, so each entity names
                // one that is not declared yet. In the other order each names one already
                // declared. The depth has to be found either way.
                const int i = reversed ? n - 1 - k : k;
                chain += "<!ENTITY e" + std::to_string(i) + " \"" +
                         (i == 0 ? std::string("x") : "&e" + std::to_string(i - 1) + ";") + "\">\n";
            }
            const std::string use = "&e" + std::to_string(n - 1) + ";";
            chain += in_attribute ? "]><svg a=\"" + use + "\"/>" : "]><svg>" + use + "</svg>";
            auto deep = parse_svg_document(chain);
            ASSERT_FALSE(deep.ok());
            EXPECT_TRUE(
                deep.error().starts_with("Failed to parse SVG: entity references nest more than 17 levels deep"))
                << deep.error();
        }
    }
    // Neither entity is used in the drawing: the circle between the two declarations is enough to
    // fail the parse.
    auto cycle = parse_svg_document("<!DOCTYPE svg [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><svg/>");
    EXPECT_FALSE(cycle.ok());
    // A modest chain is fine.
    auto short_chain = parse_svg_document(
        "<!DOCTYPE svg [<!ENTITY a \"A\"><!ENTITY b \"&a;&a;\"><!ENTITY c \"&b;\">]><svg x=\"&c;\"/>");
    ASSERT_TRUE(short_chain.ok());
    // The nesting is three deep here: c gives b, and b gives a twice, hence the two letters.
    EXPECT_EQ(short_chain->root_element().attribute("x")->value, "AA");

    // 100,000 levels of elements: parsed, searched and filtered without recursion.
    const int depth = 100000;
    std::string nested;
    for (int i = 0; i < depth; ++i) {
        nested += "<g>";
    }
    nested += "<rect id=\"deep\"/>";
    for (int i = 0; i < depth; ++i) {
        nested += "</g>";
    }
    auto doc = parse_svg_document(nested);
    ASSERT_TRUE(doc.ok()) << doc.error();
    // The key asks for the exact id, as its second member, which would make it a frame prefix, is
    // false.
    const auto found = IdIndex(*doc, true).find(IdKey{"deep", false});
    ASSERT_TRUE(found);
    EXPECT_EQ(shape_elements(*doc), std::vector<std::size_t>{*found});
    // Removes the second group with all it holds, which leaves the outermost pair of tags. The
    // range of a deep element must therefore reach to its matching end tag, not to the first one
    // met.
    TextEdits edits;
    edits.remove(doc->nodes[1].range);
    EXPECT_EQ(edits.apply(nested).value(), "<g></g>");
}

TEST(SvgDocumentSearch, IdIndexPassesOverMetadata) {
    struct Case {
        std::string_view name;
        std::string text;
        IdKey key;
        std::optional<std::string_view> found_name;  // local name of the match
    };
    const std::string meta =
        "<metadata><m:morvelant xmlns:m=\"urn:m\"><m:rotate id=\"hand\"/><g id=\"digit_1\"/>"
        "</m:morvelant></metadata>";
    // In the frame prefix case, digit_1 is inside metadata, "digit" has no underscore and "digit_"
    // has no number, so the first match is digit_10. The later digit_0 shows that document order
    // decides and not the lowest number.
    const Case cases[] = {
        {"group after metadata", "<svg>" + meta + "<g id=\"hand\"/></svg>", {"hand", false}, "g"},
        {"group before metadata", "<svg><path id=\"hand\"/>" + meta + "</svg>", {"hand", false}, "path"},
        {"only in metadata", "<svg>" + meta + "</svg>", {"hand", false}, std::nullopt},
        {"metadata itself", "<svg><metadata id=\"m\"/></svg>", {"m", false}, std::nullopt},
        {"frame prefix",
         "<svg>" + meta + "<g id=\"digit\"/><g id=\"digit_\"/><g id=\"digit_10\"/><rect id=\"digit_0\"/></svg>",
         {"digit", true},
         "g"},
        {"exact id is not a prefix", "<svg><g id=\"digit_0\"/></svg>", {"digit", false}, std::nullopt},
        {"byte for byte", "<svg><g id=\"Hand\"/><g id=\"hand \"/></svg>", {"hand", false}, std::nullopt},
        {"namespaced id does not count",
         "<svg xmlns:x=\"urn:x\"><g x:id=\"hand\"/></svg>",
         {"hand", false},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Document doc = parse_ok(c.text);
        const auto found = IdIndex(doc, true).find(c.key);
        // Both sides must agree on whether there is a match before either is read: the expected
        // name has no value where nothing should be found.
        ASSERT_EQ(found.has_value(), c.found_name.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(doc.nodes[*found].local_name, *c.found_name) << c.name;
            if (c.key.is_frame_prefix) {
                // The local name does not settle this case, because the groups "digit" and
                // "digit_" are passed over but are called g as well.
                EXPECT_EQ(doc.nodes[*found].id(), "digit_10") << c.name;
            }
        }
    }
}

TEST(SvgDocumentSearch, FrameIds) {
    struct Case {
        std::string_view id;
        std::string_view prefix;
        bool matches;
    };
    // An id matches when it is the prefix, one underscore and then at least one ASCII digit up to
    // its end. Leading zeros are accepted, a sign is not. The prefix may hold underscores itself
    // or be empty, but a_b_1 does not match a, since b_1 is left over.
    const Case cases[] = {
        {"hand_0", "hand", true},         {"hand_12", "hand", true},  {"hand_007", "hand", true},
        {"hand_", "hand", false},         {"hand_1a", "hand", false}, {"hand1", "hand", false},
        {"hand_x_1", "hand", false},      {"a_b_1", "a_b", true},     {"a_b_1", "a", false},
        {"hand", "hand", false},          {"_1", "", true},           {"hand_-1", "hand", false},
        {"hand_\xd9\xa1", "hand", false},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_frame_id(c.id, c.prefix), c.matches) << c.id << " / " << c.prefix;
    }
}

TEST(SvgDocumentFilters, ShapeElements) {
    const std::string text =
        "<svg>"
        "<use id=\"top-use\"/>"
        "<g><g><g><text id=\"deep-text\"><tspan id=\"span\"/></text></g></g></g>"
        "<clipPath><circle id=\"clip-circle\"/></clipPath>"
        "<defs><pattern><rect id=\"pattern-rect\"/></pattern></defs>"
        "<marker><path id=\"marker-path\"/></marker>"
        "<mask><g><rect id=\"mask-rect\"/></g></mask>"
        "<a><ellipse id=\"linked\"/></a>"
        "<svg><polyline id=\"nested-svg\"/></svg>"
        "<text id=\"outer-text\"><a><image id=\"in-shape\"/></a></text>"
        "<g id=\"group\"/><foo id=\"unknown\"/>"
        "<line id=\"line\"/><polygon id=\"polygon\"/>"
        "<metadata><rect id=\"meta-rect\"/></metadata>"
        "</svg>";
    const Document doc = parse_ok(text);
    struct Case {
        std::string_view id;
        bool shape;
    };
    // A shape counts when it is reached through groups, links or nested svg elements. It does not
    // count inside defs, clipPath, marker, mask or metadata, nor inside another shape: the image
    // within outer-text is part of that text.
    const Case cases[] = {
        {"top-use", true},       {"deep-text", true},    {"span", false},      {"clip-circle", false},
        {"pattern-rect", false}, {"marker-path", false}, {"mask-rect", false}, {"linked", true},
        {"nested-svg", true},    {"in-shape", false},    {"outer-text", true}, {"group", false},
        {"unknown", false},      {"line", true},         {"polygon", true},    {"meta-rect", false},
    };
    const std::vector<std::size_t> shapes = shape_elements(doc);
    // Filled in node order, so the comparison at the end checks the order of the result too.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const auto id = doc.nodes[i].id();
        if (!id) {
            continue;
        }
        for (const Case& c : cases) {
            if (c.id == *id) {
                EXPECT_EQ(std::find(shapes.begin(), shapes.end(), i) != shapes.end(), c.shape) << c.id;
                if (c.shape) {
                    expected.push_back(i);
                }
            }
        }
    }
    // The checks above name the id that went wrong. This one also catches what they cannot see,
    // such as a shape listed twice or an element without an id.
    EXPECT_EQ(shapes, expected);
}

TEST(SvgDocumentFilters, MatchesIds) {
    const Document doc = parse_ok(
        "<svg><g id=\"hand\"/><g id=\"digit_3\"/><g id=\"digit\"/><g/><metadata><rotate "
        "id=\"glass\"/></metadata></svg>");
    const std::vector<std::string> ids = {"hand", "glass"};
    const std::vector<std::string> prefixes = {"digit"};
    std::vector<bool> got;
    for (const Node& node : doc.nodes) {
        // Leaves five elements: hand, digit_3, digit, the group without an id and the rotate
        // inside metadata.
        if (node.is_element() && node.local_name != "svg" && node.local_name != "metadata") {
            got.push_back(matches_ids(node, ids, prefixes));
        }
    }
    // The bare "digit" fails because a prefix needs a frame number after it, and an element
    // without an id matches nothing. The one inside metadata does match: unlike the index search,
    // this test looks at the node alone and not at where it stands.
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, false, true}));
}

TEST(SvgDocumentRanges, GroupAndShapeInsideVanishOnce) {
    const std::string text = "<svg>\n<g id=\"g\"><rect id=\"r\"/></g>\n<!-- keep -->\n</svg>";
    const Document doc = parse_ok(text);
    TextEdits edits;
    // The inner range is handed over first and lies wholly inside the second. Overlapping removals
    // have to merge, or bytes after the group would be lost. The line breaks on both sides of the
    // group stay, hence the empty line in the result.
    edits.remove(element_with_id(doc, "r").range);
    edits.remove(element_with_id(doc, "g").range);
    EXPECT_EQ(edits.apply(text).value(), "<svg>\n\n<!-- keep -->\n</svg>");
}

TEST(SvgDocumentRanges, WhatTheLexerFoundInStartTags) {
    const std::string text =
        "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"\n  width = '5'\theight=\"6\"><s:g/><g id=\"a\" >x</g></s:svg>";
    const Document doc = parse_ok(text);
    // Gives the text from a position onwards, so a failed check is about what follows that
    // position and not about a bare number.
    auto at = [&](std::size_t pos) { return text.substr(pos); };
    const Node& root = doc.root_element();
    // The name ends after its prefix and local part, s:svg, and before the white space that
    // follows.
    EXPECT_TRUE(at(root.name_end).starts_with(" xmlns:s="));
    EXPECT_TRUE(at(root.start_tag_end).starts_with("<s:g/>"));
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_TRUE(at(root.attributes[0].space_start).starts_with("\n  width = '5'"));
    EXPECT_TRUE(at(root.attributes[1].space_start).starts_with("\theight"));
    // space_start is where the white space before an attribute begins, so cutting from there
    // leaves no gap behind. Here one tab lies between it and the name.
    EXPECT_EQ(root.attributes[1].space_start + 1, root.attributes[1].name_start);
    const Node& empty = doc.nodes[1];
    EXPECT_TRUE(at(empty.name_end).starts_with("/><g"));
    // An empty element has no end tag, so its start tag ends where the element does.
    EXPECT_EQ(empty.start_tag_end, empty.range.end);
    const Node& group = element_with_id(doc, "a");
    EXPECT_TRUE(at(group.name_end).starts_with(" id="));
    EXPECT_TRUE(at(group.start_tag_end).starts_with("x</g>"));

    // Elements from an entity have no bytes of their own.
    const Document expanded = parse_ok("<!DOCTYPE svg [<!ENTITY e \"<g id='e' x='1'/>\">]><svg>&e;</svg>");
    const Node& from_entity = element_with_id(expanded, "e");
    EXPECT_FALSE(from_entity.has_range);
    // Zero stands for no position here, but it is also a valid offset, so has_range has to be
    // asked first.
    EXPECT_EQ(from_entity.name_end, 0u);
    EXPECT_EQ(from_entity.start_tag_end, 0u);
    EXPECT_EQ(from_entity.attributes[1].space_start, 0u);
}

}  // namespace
}  // namespace morvelant::core::svg

namespace morvelant::core::svg {
namespace {

TEST(SvgDocumentValues, ResolvedValuesWhetherViewedInTheTextOrCopied) {
    // The entity's value is resolved twice. Declaring it turns the first &#38; into an ampersand,
    // which leaves x&#38;y, and using it resolves that to x&y.
    const std::string text =
        "<!DOCTYPE svg [<!ENTITY e \"<g id='from-entity' v='x&#38;#38;y'>inner</g>\"><!ATTLIST rect d CDATA 'dflt'>]>\n"
        "<svg a=\"plain\" b=\"tab\there\" c=\"line\r\nbreak\" d=\"&lt;&#x41;\">one&amp;two\r\nthree<!--c-->"
        "<![CDATA[<raw>]]>&e;<rect/><rect d='own'/></svg>";
    Document doc = parse_ok(text);
    const Node& root = doc.root_element();
    EXPECT_EQ(root.attribute("a")->value, "plain");
    EXPECT_EQ(root.attribute("b")->value, "tab here");  // white space in values is normalised
    EXPECT_EQ(root.attribute("c")->value, "line break");
    EXPECT_EQ(root.attribute("d")->value, "<A");
    // A reference and a line break in the middle do not split the text into several nodes, and the
    // CR LF pair becomes a single LF.
    EXPECT_EQ(doc.nodes[1].text, "one&two\nthree");
    EXPECT_EQ(doc.nodes[2].text, "c");
    // A CDATA section gives its content as it stands, so the angle brackets are text and make no
    // element.
    EXPECT_EQ(doc.nodes[3].text, "<raw>");
    EXPECT_EQ(element_with_id(doc, "from-entity").attribute("v")->value, "x&y");
    std::vector<std::string_view> defaults;
    for (const Node& node : doc.nodes) {
        if (node.local_name == "rect") {
            defaults.push_back(node.attribute("d")->value);
        }
    }
    // The default fills in where the attribute was not written, and a written value wins over it.
    EXPECT_EQ(defaults, (std::vector<std::string_view>{"dflt", "own"}));

    // Moved, the document still reads the same: its views do not point into itself.
    std::vector<Document> moved;
    // A short value such as "line break" differs from its bytes and has to be kept somewhere. In a
    // short string member its characters would change address with each move, and a view to them
    // would dangle. The swap moves the document again.
    moved.push_back(std::move(doc));
    moved.emplace_back();
    std::swap(moved[0], moved[1]);
    EXPECT_EQ(moved[1].root_element().attribute("c")->value, "line break");
    EXPECT_EQ(moved[1].nodes[1].text, "one&two\nthree");
    EXPECT_EQ(moved[1].root_element().local_name, "svg");
    // The six are the text, the comment, the CDATA section, the group from the entity and the two
    // rects.
    EXPECT_EQ(moved[1].root_element().children.size(), 6u);
}

TEST(SvgDocumentErrors, TheDocumentTypeMayGrowTheTextOnlyAFewTimes) {
    // An entity of 1 KiB used n times: within four times the text past the
    // first MiB of expansion, or refused.
    auto uses = [](int n) {
        std::string text = "<!DOCTYPE svg [<!ENTITY k \"" + std::string(1024, 'k') + "\">]><svg>";
        for (int i = 0; i < n; ++i) {
            text += "&k;";
        }
        return text + "</svg>";
    };
    // 900 * 1024 is 921,600 bytes, still under the first MiB, so the growth of some 240 times is
    // let through.
    const std::string within = uses(900);  // 0.9 MiB from 3 KB
    EXPECT_TRUE(parse_svg_document(within).ok());
    const std::string beyond = uses(5000);  // 5 MiB from 16 KB
    auto grown = parse_svg_document(beyond);
    ASSERT_FALSE(grown.ok());
    EXPECT_TRUE(grown.error().starts_with("Failed to parse SVG: limit on input amplification factor")) << grown.error();

    // Default attribute values are not entities, but are added to every element.
    std::string defaults = "<!DOCTYPE svg [<!ATTLIST g a CDATA '" + std::string(100'000, 'd') + "'>]><svg>";
    // Each of the 100 groups leaves the attribute out and is given 100,000 bytes, 10 MB in all
    // from a text of about 100 KB.
    for (int i = 0; i < 100; ++i) {
        defaults += "<g/>";
    }
    defaults += "</svg>";
    auto added = parse_svg_document(defaults);
    ASSERT_FALSE(added.ok());
    EXPECT_TRUE(
        added.error().starts_with("Failed to parse SVG: attribute defaults from the document type add more than "))
        << added.error();
}

}  // namespace
}  // namespace morvelant::core::svg
