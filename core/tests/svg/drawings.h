#pragma once
// Small drawings for the rasteriser's tests: a body wrapped in an svg element,
// and its parsed tree.

#include <gtest/gtest.h>

#include <string>

#include "svg/drawing/raster.h"

namespace morvelant::core::svg::drawings {

inline std::string svg(const std::string& body, const std::string& size = R"svg(width="100" height="80")svg") {
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" )svg" + size + ">" + body + "</svg>";
}

inline RenderTree tree_of(const std::string& text) {
    auto tree = parse_svg(text);
    EXPECT_TRUE(tree.ok()) << tree.error();
    return std::move(tree).value();
}

}  // namespace morvelant::core::svg::drawings
