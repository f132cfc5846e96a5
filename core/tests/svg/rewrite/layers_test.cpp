#include "svg/rewrite/layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelant::core::svg {
namespace {

TEST(LayerSplit, SplitLayersDirectly) {
    const std::string face = "<svg><rect id=\"a\"/><g id=\"k\"/><rect id=\"b\"/><g id=\"k\"/><rect id=\"c\"/></svg>";
    // Two keys that find the same element: the second segment starts at the cursor and is empty.
    auto layers = split_layers(face, {"k"}, {}, {IdKey{"k", false}, IdKey{"k", false}});
    ASSERT_TRUE(layers.ok());
    EXPECT_EQ(*layers,
              (LayerTexts{"<svg><rect id=\"a\"/></svg>", std::nullopt, "<svg><rect id=\"b\"/><rect id=\"c\"/></svg>"}));
    auto bad = split_layers("<svg>", {}, {}, {});
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("Failed to parse SVG: "));
}

// `parts` moving groups, each with a shape before it, and a description of
// `desc_bytes` that every layer keeps.
std::string many_parts(int parts, std::size_t desc_bytes) {
    std::string text = "<svg><desc>" + std::string(desc_bytes, 'd') + "</desc>";
    for (int i = 0; i < parts; ++i) {
        text += "<rect id=\"s" + std::to_string(i) + "\"/><g id=\"p" + std::to_string(i) + "\"><path/></g>";
    }
    return text + "<rect/></svg>";
}

std::vector<IdKey> keys(int parts) {
    std::vector<IdKey> out;
    for (int i = 0; i < parts; ++i) {
        out.push_back(IdKey{"p" + std::to_string(i), false});
    }
    return out;
}

TEST(LayerSplit, LayerTextsAreBoundedByTheirTotalSize) {
    // 1,000 layers, each keeping a 1 MB description: refused before any is made.
    const std::string big = many_parts(1000, 1'000'000);
    std::vector<std::string> ids;
    for (const IdKey& k : keys(1000)) {
        ids.push_back(k.text);
    }
    auto refused = split_layers(big, ids, {}, keys(1000));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the layer texts would take more than 256 MiB");

    // The same number of small layers: each is the drawing with its own shape.
    const std::string small = many_parts(1000, 10);
    auto layers = split_layers(small, ids, {}, keys(1000));
    ASSERT_TRUE(layers.ok()) << layers.error();
    ASSERT_EQ(layers->size(), 1001u);
    EXPECT_EQ((*layers)[0], "<svg><desc>dddddddddd</desc><rect id=\"s0\"/></svg>");
    EXPECT_EQ((*layers)[500], "<svg><desc>dddddddddd</desc><rect id=\"s500\"/></svg>");
    EXPECT_EQ((*layers)[1000], "<svg><desc>dddddddddd</desc><rect/></svg>");
}

}  // namespace
}  // namespace morvelant::core::svg
