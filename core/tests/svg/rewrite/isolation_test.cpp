// Group isolation as a text pass, without the SVG library.
#include "svg/rewrite/isolation.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelant::core::svg {
namespace {

// Parse failures and failures of the pass both come back as text starting with "error: ", so one
// string comparison covers success and failure alike.
std::string isolated(const std::string& text, std::string_view id) {
    auto doc = parse_svg_document(text);
    if (!doc) {
        return "error: " + doc.error();
    }
    auto out = isolate_group_text(text, *doc, id);
    return out ? *out : "error: " + out.error();
}

// The stylesheet the pass adds, with the root's prefix.
std::string reset(std::string_view prefix) {
    // The selector must match byte for byte. Each :not(#...) adds the weight of one id to the
    // rule, so with four of them it also outranks !important rules in the drawing that carry fewer
    // ids.
    return "<" + std::string(prefix) +
           "style>[data-zembrant-ancestor]:not(#zembrant-none-1):not(#zembrant-none-2):not(#zembrant-none-3)"
           ":not(#zembrant-none-4) { opacity: 1 !important; clip-path: none !important; mask: none !important; "
           "filter: none !important; }</" +
           std::string(prefix) + "style>";
}

// The leading space lets the mark go straight after the element name, before the attributes
// already there.
constexpr std::string_view MARK = " data-zembrant-ancestor=\"\"";

TEST(GroupIsolation, MarksEveryAncestorAndResetsThem) {
    const std::string text =
        "<svg width=\"10\"><g opacity=\"0.5\"><g/><g clip-path=\"url(#c)\"\n><g id=\"d\"><g id=\"inner\"/></g></g></g>"
        "<g id=\"after\"/></svg>";
    // Group d has three ancestors: the root, the opacity group and the clip-path group. Each gets
    // a mark, while the empty sibling group does not. The stylesheet follows the root's start tag,
    // and the line break inside the clip-path tag survives.
    EXPECT_EQ(isolated(text, "d"), "<svg" + std::string(MARK) + " width=\"10\">" + reset("") + "<g" +
                                       std::string(MARK) + " opacity=\"0.5\"><g/><g" + std::string(MARK) +
                                       " clip-path=\"url(#c)\"\n><g id=\"d\"><g id=\"inner\"/></g></g></g>"
                                       "<g id=\"after\"/></svg>");
    // The group itself and what lies below it stay as they are.
    EXPECT_EQ(isolated(text, "after"), "<svg" + std::string(MARK) + " width=\"10\">" + reset("") +
                                           "<g opacity=\"0.5\"><g/><g clip-path=\"url(#c)\"\n><g id=\"d\"><g "
                                           "id=\"inner\"/></g></g></g><g id=\"after\"/></svg>");
}

TEST(GroupIsolation, TheStylesheetTakesTheRootsPrefix) {
    // The quoted '>' in attribute a must not be taken for the end of the root's tag, or the
    // stylesheet would land inside that tag.
    const std::string text = "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" a='>'><s:g id=\"d\"/></s:svg>";
    EXPECT_EQ(isolated(text, "d"), "<s:svg" + std::string(MARK) + " xmlns:s=\"http://www.w3.org/2000/svg\" a='>'>" +
                                       reset("s:") + "<s:g id=\"d\"/></s:svg>");
}

TEST(GroupIsolation, TheFirstElementWithTheIdMustBeAGroup) {
    const std::string text = "<svg><metadata><x id=\"d\"/></metadata><g id=\"d\"/><rect id=\"r\"/></svg>";
    // The x element in the metadata comes first, so the real group with the same id further on is
    // not considered.
    EXPECT_EQ(isolated(text, "d"), "error: Element 'd' must be a group <g>");
    EXPECT_EQ(isolated(text, "r"), "error: Element 'r' must be a group <g>");
    EXPECT_EQ(isolated(text, "none"), "error: Element 'none' not found in SVG");
}

TEST(GroupIsolation, AncestorsFromEntitiesAreLeftAlone) {
    const std::string text = "<!DOCTYPE svg [<!ENTITY w \"<g id='w'><g id='d'/></g>\">]><svg>&w;</svg>";
    // Group w is an ancestor of d too, but its text sits in the DOCTYPE. Only the root is marked,
    // and the reference &w; stays unexpanded.
    EXPECT_EQ(isolated(text, "d"), "<!DOCTYPE svg [<!ENTITY w \"<g id='w'><g id='d'/></g>\">]><svg" +
                                       std::string(MARK) + ">" + reset("") + "&w;</svg>");
}

}  // namespace
}  // namespace morvelant::core::svg
