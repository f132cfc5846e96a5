// Drawings made of pictures (<image>): the library measures no ink for them,
// yet they draw, as the whole drawing, as a layer and as a moving part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

using pixels::max_difference;
using pixels::pixel;
using pixels::Rgba;

// Small pictures of one colour each.
constexpr const char* PNG_RED =  // 2 by 2, #ff0000
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";
constexpr const char* JPEG_RED =  // 4 by 4, #ff0000, (lossy: within a few steps)
    "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCw"
    "kJDRENDg8QEBEQCgwSExIQEw8QEBD/2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ"
    "EBAQEBD/wAARCAAEAAQDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/"
    "xAAVAQEBAAAAAAAAAAAAAAAA"
    "AAAHCf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==";
constexpr const char* GIF_GREEN =  // 4 by 4, #00ff00
    "data:image/gif;base64,R0lGODlhBAAEAPAAAAD/AAAAACH5BAAAAAAALAAAAAAEAAQAAAIEhI8JBQA7";
// An SVG picture: a yellow square filling its 10 by 10 canvas.
constexpr const char* SVG_YELLOW =
    "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIxMCIgaGVpZ2h0PSIxMCI+"
    "PHJlY3Qgd2lkdGg9IjEwIiBoZWlnaHQ9IjEwIiBmaWxsPSIjZmYwIi8+PC9zdmc+";

// The root has a viewBox but no width or height, so the drawing is 10 by 10 units. The xlink
// namespace has to be declared here because the bodies refer to pictures and symbols through
// xlink:href.
std::string svg(const std::string& body) {
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10">)svg" +
           body + "</svg>";
}

// Without preserveAspectRatio="none" a square picture in a 5 by 10 box would be drawn 5 by 5 in
// its middle. Stretching it over the whole box lets the cases name points by the box alone. By
// default the picture covers the canvas.
std::string image(const std::string& href, const std::string& attributes = R"(width="10" height="10")") {
    return "<image " + attributes + R"( preserveAspectRatio="none" xlink:href=")" + href + R"("/>)";
}

// The tolerance holds for each channel by itself, alpha included; 0 asks for equal pixels.
bool near(const Rgba& got, const Rgba& want, int tolerance) {
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(got[i] - want[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// Points are in canvas units, and each test multiplies them by its own scale to find the pixel.
// Only empty_x is tested for being negative.
struct Case {
    const char* name;
    std::string body;        // drawn in a 10 by 10 canvas
    float x, y;              // a point in canvas units where the picture shows
    Rgba colour;             // its colour there
    int tolerance;           // lossy pictures
    float empty_x, empty_y;  // a point where nothing shows; negative: none
};

// Each point lies well inside or outside its picture, away from blended edges. The clip cuts the
// picture at x = 4, so 2 shows red and 8 shows nothing. In the last case the picture is far from
// the shape, so a box measured from the shape alone would miss it.
std::vector<Case> cases() {
    return {
        {"a PNG picture alone", image(PNG_RED), 5, 5, {255, 0, 0, 255}, 0, -1, -1},
        {"a JPEG picture", image(JPEG_RED, R"(x="2" y="2" width="6" height="6")"), 5, 5, {255, 0, 0, 255}, 8, 1, 1},
        {"a GIF picture", image(GIF_GREEN, R"(x="5" width="5" height="10")"), 7.5, 5, {0, 255, 0, 255}, 0, 2, 5},
        {"an SVG picture", image(SVG_YELLOW, R"(y="5" width="10" height="5")"), 5, 7.5, {255, 255, 0, 255}, 0, 5, 2},
        {"a clip on a picture",
         R"(<defs><clipPath id="c"><rect width="4" height="10"/></clipPath></defs>)" +
             image(PNG_RED, R"svg(width="10" height="10" clip-path="url(#c)")svg"),
         2,
         5,
         {255, 0, 0, 255},
         0,
         8,
         5},
        {"a picture in a symbol",
         R"(<defs><symbol id="s" viewBox="0 0 10 10">)" + image(GIF_GREEN) +
             R"(</symbol></defs><use xlink:href="#s" x="5" y="5" width="5" height="5"/>)",
         7.5,
         7.5,
         {0, 255, 0, 255},
         0,
         2,
         2},
        {"a picture beside a shape far from it",
         R"(<rect width="1" height="1" fill="#000"/>)" + image(PNG_RED, R"(x="6" y="6" width="4" height="4")"),
         8,
         8,
         {255, 0, 0, 255},
         0,
         4,
         4},
    };
}

// Each case is drawn by itself with both thread settings, then once more as one layer among
// others, which must give the same pixels.
TEST(Pictures, DrawAsTheWholeDrawingAndAsLayers) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = svg(c.body);
        for (const Threads threads : {Threads::Shared, Threads::One}) {
            auto whole = rasterize_fit(text, 600, 400, threads);
            ASSERT_TRUE(whole.ok()) << whole.error();
            // A 10 by 10 drawing fits into 600 by 400 at the smaller scale, min(60, 40) = 40, so
            // it is 400 wide. This is the 40 the points are multiplied by below: 7.5 becomes pixel
            // 300.
            ASSERT_EQ(whole->width(), 400u);
            // A blank pixmap has a size but no memory, so the size alone would not show that the
            // picture was passed over as empty.
            ASSERT_FALSE(whole->is_blank());
            const Rgba shown =
                pixel(*whole, static_cast<std::uint32_t>(c.x * 40), static_cast<std::uint32_t>(c.y * 40));
            EXPECT_TRUE(near(shown, c.colour, c.tolerance))
                << shown[0] << " " << shown[1] << " " << shown[2] << " " << shown[3];
            // A picture that covers the whole canvas has no empty point to look at.
            if (c.empty_x >= 0) {
                EXPECT_EQ(pixel(*whole, static_cast<std::uint32_t>(c.empty_x * 40),
                                static_cast<std::uint32_t>(c.empty_y * 40)),
                          (Rgba{0, 0, 0, 0}));
            }
        }
        // An empty drawing and a missing layer come first, so the result must keep each layer at
        // its own index: the picture is still number 2.
        const std::vector<std::optional<std::string>> layers{svg(""), std::nullopt, text};
        auto drawn = rasterize_layers(layers, 600, 400);
        ASSERT_TRUE(drawn.ok()) << drawn.error();
        auto one = rasterize_fit(text, 600, 400, Threads::One);
        ASSERT_TRUE(one.ok()) << one.error();
        ASSERT_TRUE((*drawn)[2].has_value());
        // Zero also proves equal sizes, since max_difference gives -1 when they differ.
        EXPECT_EQ(max_difference(*(*drawn)[2], *one), 0);
    }
}

// The group holds everything in the drawing, so drawing it alone in place must match the whole
// drawing pixel for pixel, whether asked for singly or through a list of ids.
TEST(Pictures, AMovingPartHoldingOnlyAPictureDrawsInPlaceAndCropped) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The definitions sit inside the group too, so the clip and the symbol must still be found
        // when only the group is drawn.
        const std::string text = svg(R"(<g id="hand">)" + c.body + "</g>");
        auto tree = parse_svg(text);
        ASSERT_TRUE(tree.ok()) << tree.error();
        // A group holding only a picture must still have a layer box.
        ASSERT_TRUE(tree->layer_bounds("hand").has_value());

        auto whole = rasterize_fit(text, 600, 400, Threads::One);
        ASSERT_TRUE(whole.ok()) << whole.error();
        auto alone = rasterize_element_in_place(*tree, "hand", 600, 400, Threads::One);
        ASSERT_TRUE(alone.ok()) << alone.error();
        EXPECT_EQ(max_difference(*alone, *whole), 0);
        const std::vector<std::string> ids{"hand"};
        auto parts = rasterize_elements_in_place(*tree, ids, 600, 400);
        ASSERT_TRUE(parts[0].ok()) << parts[0].error();
        EXPECT_EQ(max_difference(parts[0].value(), *whole), 0);

        // The scale here is 20 pixels per canvas unit, and the pixmap starts at the crop's origin
        // instead of the canvas corner.
        auto cropped = rasterize_element_cropped(*tree, "hand", 20);
        ASSERT_TRUE(cropped.ok()) << cropped.error();
        // The origin is in canvas units, so it is subtracted before scaling. With an origin at x =
        // 5, the point 7.5 would be pixel (7.5 - 5) * 20 = 50.
        const Rgba shown = pixel(cropped->pixmap, static_cast<std::uint32_t>((c.x - cropped->origin.x) * 20),
                                 static_cast<std::uint32_t>((c.y - cropped->origin.y) * 20));
        EXPECT_TRUE(near(shown, c.colour, c.tolerance))
            << shown[0] << " " << shown[1] << " " << shown[2] << " " << shown[3];
        // The ink box is in canvas units as well, so it is compared with the point directly and
        // must enclose it.
        EXPECT_LE(cropped->ink.left(), c.x);
        EXPECT_GE(cropped->ink.right(), c.x);
        EXPECT_LE(cropped->ink.top(), c.y);
        EXPECT_GE(cropped->ink.bottom(), c.y);
    }
}

}  // namespace
}  // namespace morvelant::core::svg
