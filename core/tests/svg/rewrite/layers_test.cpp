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
    EXPECT_EQ(*layers, (LayerTexts{"<svg><rect id=\"a\"/></svg>", std::nullopt,
                                   "<svg><rect id=\"b\"/><rect id=\"c\"/></svg>"}));
    auto bad = split_layers("<svg>", {}, {}, {});
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("Failed to parse SVG: "));
}

}  // namespace
}  // namespace morvelant::core::svg
