/*
 * Tests how the check measures the pictures a drawing embeds as data URLs and when it refuses
 * them. Small helpers write just enough of a PNG, JPEG, GIF, WebP or BMP to state a size, and
 * others wrap the bytes in an element that goes into drawing(). check_for_library() is asked for
 * the verdict and its message, text_for_library() for the pixels counted in picture_pixels. Some
 * answers are held against the real thing: the pixels librsvg draws, or the size gdk-pixbuf gives
 * an SVG.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "library_harness.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {
namespace {

using namespace harness;

// Picture headers of a given size, with as little after them as a reader of
// sizes needs.
std::string be32(std::uint32_t v) {
    // Most significant byte first, as PNG stores numbers. The braces build the string from four
    // characters, zero bytes included: be32(13) is 00 00 00 0D.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }

// The 13 announced bytes are width, height and the five after them. The variant goes where the
// chunk's checksum belongs, so it changes the bytes, and with them the URL, but not the size.
std::string png_header(std::uint32_t w, std::uint32_t h, char variant = 0) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string{8, 6, 0, 0, 0} +
           be32(static_cast<std::uint32_t>(variant));
}
std::string jpeg_header(std::uint32_t w, std::uint32_t h, std::size_t metadata) {
    std::string out("\xff\xd8", 2);
    for (std::size_t left = metadata; left > 0;) {
        // A segment's length is 16 bits and counts its own two bytes, so 60000 plus 2 fits below
        // 65536. 300,000 bytes of metadata make five segments, all ahead of the size.
        const std::size_t part = std::min<std::size_t>(left, 60000);
        out += std::string("\xff\xe1", 2) + static_cast<char>((part + 2) >> 8) + static_cast<char>(part + 2) +
               std::string(part, 'x');
        left -= part;
    }
    // The frame header holds height before width, 16 bits each, so neither side may pass 65535.
    return out + std::string("\xff\xc0\x00\x11\x08", 5) + static_cast<char>(h >> 8) + static_cast<char>(h) +
           static_cast<char>(w >> 8) + static_cast<char>(w) + std::string(13, '\0');
}
// Each frame covers just 1 by 1 pixel of the w by h canvas, yet the test below expects the whole
// canvas to be counted for each one: five frames of 4000 by 4000 are 80,000,000 pixels.
std::string gif_frames(std::uint32_t w, std::uint32_t h, int frames) {
    std::string out = "GIF89a" + le16(w) + le16(h) + std::string("\0\0\0", 3);
    for (int i = 0; i < frames; ++i) {
        out += std::string("\x21\xf9\x04\0\0\0\0\0", 8);  // a frame's timing
        out += "," + le16(0) + le16(0) + le16(1) + le16(1) + std::string("\0\x02\x02\x44\x01\0", 6);
    }
    return out + ";";
}
std::string webp_lossless(std::uint32_t w, std::uint32_t h) {
    // Each side is stored less one in 14 bits, the height above the width. 16384 is the largest
    // that fits: 16383 fills its 14 bits, and a wider picture would spill into the height.
    const std::uint32_t bits = (w - 1) | (h - 1) << 14;
    return "RIFF" + le32(30) + "WEBPVP8L" + le32(10) + "\x2f" + le32(bits) + std::string(5, '\0');
}
// Width stands at byte 18 and height at byte 22. The height is signed because a negative one marks
// rows stored from the top down; the size is then its absolute value.
std::string bmp_header(std::uint32_t w, std::int32_t h) {
    return "BM" + std::string(16, '\0') + le32(w) + le32(static_cast<std::uint32_t>(h)) + std::string(8, '\0');
}

// The type is "image/x" whatever the bytes are, so the check has to tell the formats apart by
// their content. With "feImage" as the element, the picture stands outside a filter and is counted
// all the same.
std::string image(std::string_view bytes, std::string_view element = "image") {
    return fmt::format("<{} width='9' height='9' href='data:image/x;base64,{}'/>", element, base64(bytes));
}

TEST(LibraryCheck, PicturesAreMeasuredFromTheirHeadersAgainstTheirBudget) {
    struct Case {
        std::string_view name;
        std::string pictures;
        std::string_view error;  // empty: passes
    };
    constexpr std::string_view TIFF =
        "the drawing embeds a TIFF or icon picture, whose size cannot be read before "
        "the SVG library decodes it";
    constexpr std::string_view RIFF =
        "the drawing embeds a RIFF picture that is not WebP (an animated cursor, say), whose size cannot be read "
        "before the SVG library decodes it";
    // The first 24 base64 characters are 18 bytes, which end halfway through the PNG's width, at
    // bytes 16 to 19. The spaces put in below therefore split the very number to be read.
    const std::string big_png = base64(png_header(16384, 16384));
    // The expected amounts come to 8 bytes a pixel, with the MiB rounded down: 10000 by 10000 is
    // 800,000,000 bytes, 762 MiB. One PNG of 8192 by 8192 takes 512 MiB exactly and passes, so the
    // budget is inclusive.
    const Case cases[] = {
        {"PNG of 16384 by 16384", image(png_header(16384, 16384)),
         "the pictures the drawing embeds take 2048 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"PNG of 16384 by 16384, 600,000 spaces into its base64",
         fmt::format("<image width='9' height='9' href='data:image/png;base64,{}{}{}'/>", big_png.substr(0, 24),
                     std::string(600'000, ' '), big_png.substr(24)),
         "the pictures the drawing embeds take 2048 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"PNG of 8192 by 8192", image(png_header(8192, 8192)), ""},
        {"one PNG of 8192 by 8192 drawn twice", image(png_header(8192, 8192)) + image(png_header(8192, 8192)), ""},
        {"two PNGs of 8192 by 8192", image(png_header(8192, 8192)) + image(png_header(8192, 8192, 1), "feImage"),
         "the pictures the drawing embeds take 1024 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"JPEG behind 300 KB of metadata", image(jpeg_header(30000, 20000, 300'000)),
         "the pictures the drawing embeds take 4577 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"JPEG of 8000 by 8000", image(jpeg_header(8000, 8000, 100)), ""},
        {"GIF of 5 frames of 4000 by 4000", image(gif_frames(4000, 4000, 5)),
         "the pictures the drawing embeds take 610 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"GIF of 1 frame of 4000 by 4000", image(gif_frames(4000, 4000, 1)), ""},
        {"WebP of 16384 by 16384", image(webp_lossless(16384, 16384)),
         "the pictures the drawing embeds take 2048 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"BMP of 10000 by -10000", image(bmp_header(10000, -10000)),
         "the pictures the drawing embeds take 762 MiB once decoded; a drawing's pictures may take 512 MiB"},
        {"TIFF", image(std::string("II*\0", 4) + std::string(20, '\0')), TIFF},
        {"animated cursor", image("RIFF" + le32(64) + "ACONanih" + le32(36) + std::string(36, '\0')), RIFF},
        {"RIFF sound", image("RIFF" + le32(64) + "WAVEfmt " + le32(16) + std::string(16, '\0')), RIFF},
        {"PNG in an embedded drawing",
         "<image width='9' height='9' href='data:image/svg+xml," +
             percent_encoded("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'>" +
                             image(png_header(16384, 16384)) + "</svg>") +
             "'/>",
         "the pictures the drawing embeds take 2048 MiB once decoded; a drawing's pictures may take 512 MiB"},
    };
    for (const Case& c : cases) {
        const Status status = check_for_library(drawing("</defs>" + c.pictures + "<defs>"));
        EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.name;
    }
    const auto measured = text_for_library(drawing("</defs>" + image(png_header(300, 200)) + "<defs>"));
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->picture_pixels, 60'000u);
}

// A green PNG of 8 by 8, as the picture loader writes one.
std::string green_png() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8);
    // The colour is red, green, blue, alpha from the top byte down: opaque green. A new pixbuf's
    // pixels are undefined until filled.
    gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

TEST(LibraryCheck, Base64IsReadPastWhiteSpaceAsTheLibraryDecodesIt) {
    const std::string png = base64(green_png());
    std::string escaped;
    for (int i = 0; i < 600'000; ++i) escaped += "%20";
    struct Case {
        std::string_view name;
        std::string spaces;  // after the PNG's signature and part of its header
    };
    const Case cases[] = {
        {"a few spaces", std::string(4, ' ')},
        {"more spaces than the head of a picture is read in", std::string(600'000, ' ')},
        {"as many escaped spaces", escaped},
    };
    for (const Case& c : cases) {
        const std::string text = fmt::format(
            "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><image width='64' height='64' "
            "href='data:image/png;base64,{}{}{}'/></svg>",
            png.substr(0, 24), c.spaces, png.substr(24));
        const auto checked = text_for_library(text);
        ASSERT_TRUE(checked) << c.name << ": " << checked.error();
        // These are the PNG's own 8 by 8 pixels, not the 64 by 64 it is stretched to. Drawing the
        // same text next shows that the library reads past the spaces as well.
        EXPECT_EQ(checked->picture_pixels, 64u) << c.name;
        const std::vector<unsigned char> pixels = library_pixels(text);
        ASSERT_EQ(pixels.size(), 64u * 64 * 4) << c.name;
        // Column 32 of row 32. In cairo's ARGB32 on a little-endian machine a pixel's bytes are
        // blue, green, red, alpha, so offset 1 is green. The size asserted above keeps the index,
        // 8321, inside the vector.
        EXPECT_EQ(pixels[(32 * 64 + 32) * 4 + 1], 255) << c.name << ": the library draws the picture";
    }
}

std::string svg_picture(std::string_view inner, std::string_view element = "image") {
    return fmt::format("<{} width='9' height='9' href='data:image/svg+xml,{}'/>", element, percent_encoded(inner));
}

// The size the picture loader gives a drawing: the library's handle behind it
// draws the drawing at this size into the picture.
std::pair<int, int> loader_size(std::string_view drawing) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    EXPECT_NE(loader, nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(drawing.data()), drawing.size(), nullptr);
    // Closing tells the loader that the drawing is complete, so the pixbuf is asked for only after
    // it. Errors are dropped: a drawing that yields no pixbuf comes back as 0 by 0.
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so its size is taken before the loader is released.
    const std::pair<int, int> size =
        pixbuf == nullptr ? std::pair{0, 0} : std::pair{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    g_object_unref(loader);
    return size;
}

TEST(LibraryCheck, AnSvgPictureCountsThePixelsItsLoaderDrawsItAt) {
    struct Case {
        std::string_view name;
        std::string_view root;   // the embedded drawing's root attributes
        std::string_view style;  // its style sheet
        bool exact;              // else the largest of the sizes the root may have
    };
    // The expected sizes are not written down; the loader supplies them below. A width of 240 with
    // a viewBox of 120 by 80, for one, comes to 240 by 160, or 38,400 pixels. In the cases that
    // are not exact the check must count more than the loader draws, so it errs towards refusing.
    const Case cases[] = {
        {"width and height", "width='300' height='200'", "", true},
        {"viewBox alone", "viewBox='0 0 120 80'", "", true},
        {"percentages take the viewBox", "width='50%' height='10%' viewBox='0 0 120 80'", "", true},
        {"a width and the viewBox's proportions", "width='240' viewBox='0 0 120 80'", "", true},
        {"a height and the viewBox's proportions", "height='40' viewBox='0 0 120 80'", "", true},
        {"inches at the loader's resolution", "width='2in' height='1in'", "", true},
        {"points and millimetres", "width='72pt' height='25.4mm'", "", true},
        {"em of the root's font size", "width='10em' height='5ex' font-size='20'", "", true},
        {"sides rounded", "width='100.6' height='50.4'", "", true},
        {"the style attribute", "width='1' height='1' style='width:321px;height:123px'", "", true},
        {"a style sheet", "width='10' height='10'", "svg { width: 400px; height: 300px }", true},
        {"an important declaration", "width='10' height='10'", "svg { width: 64px !important }", true},
        {"a style sheet's smaller size counts as the larger", "width='300' height='200'",
         "svg { width: 10px; height: 10px }", false},
        {"a rule for other elements counts too", "width='30' height='20'", "rect { width: 50px }", false},
    };
    for (const Case& c : cases) {
        const std::string inner = fmt::format(
            "<svg xmlns='http://www.w3.org/2000/svg' {}><style>{}</style><rect width='5' height='5'/></svg>", c.root,
            c.style);
        const auto [width, height] = loader_size(inner);
        // A loader that gave no picture would return 0 by 0, and any count above zero would then
        // pass the greater-than test below.
        ASSERT_GT(width * height, 0) << c.name;
        const Result<LibraryText> checked = text_for_library(drawing("</defs>" + svg_picture(inner) + "<defs>"));
        ASSERT_TRUE(checked) << c.name << ": " << checked.error();
        const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        if (c.exact) {
            EXPECT_EQ(checked->picture_pixels, pixels) << c.name << ": " << width << " by " << height;
        } else {
            EXPECT_GT(checked->picture_pixels, pixels) << c.name << ": " << width << " by " << height;
        }
    }
}

TEST(LibraryCheck, AnSvgPicturePastTheBudgetIsRefusedNamingIt) {
    struct Case {
        std::string_view name;
        std::string inner;
        std::string_view error;  // empty: passes
    };
    constexpr std::string_view SVG = "<svg xmlns='http://www.w3.org/2000/svg' ";
    // Closes the root element itself, so the cases that use it leave the root open where the
    // others end it at once. Its filter and half-opaque group raise the surfaces in the message
    // from 2 to 10.
    const std::string blurred =
        "<filter id='b'><feGaussianBlur stdDeviation='3'/><feOffset dx='2'/></filter><g opacity='0.5'><rect "
        "width='9' height='9' filter='url(#b)'/></g></svg>";
    // At four bytes a pixel, 8000 by 8000 through 2 surfaces is 512,000,000 bytes, 488 MiB, and
    // passes; 4000 by 4000 through 10 surfaces is 640,000,000 bytes, 610 MiB, and does not.
    const Case cases[] = {
        {"16000 by 16000", fmt::format("{}width='16000' height='16000'/>", SVG),
         "the drawing embeds an SVG picture of 16000 by 16000 pixels, drawn through 2 surfaces of that size; a "
         "drawing's pictures may take 512 MiB"},
        {"16000 by 16000 from a viewBox", fmt::format("{}viewBox='0 0 16000 16000'/>", SVG),
         "the drawing embeds an SVG picture of 16000 by 16000 pixels, drawn through 2 surfaces of that size; a "
         "drawing's pictures may take 512 MiB"},
        {"8000 by 8000", fmt::format("{}width='8000' height='8000'/>", SVG), ""},
        {"4000 by 4000 through a filter and an opacity", fmt::format("{}width='4000' height='4000'>{}", SVG, blurred),
         "the drawing embeds an SVG picture of 4000 by 4000 pixels, drawn through 10 surfaces of that size; a "
         "drawing's pictures may take 512 MiB"},
        {"1000 by 1000 through a filter and an opacity", fmt::format("{}width='1000' height='1000'>{}", SVG, blurred),
         ""},
        {"no size", fmt::format("{}><rect width='16000' height='16000'/></svg>", SVG),
         "the drawing embeds an SVG picture whose root has no width, height or viewBox: the picture loader draws it "
         "at the size of what it draws, which cannot be known before the SVG library draws it"},
        {"a percentage and no viewBox", fmt::format("{}width='100%' height='20'/>", SVG),
         "the drawing embeds an SVG picture whose root has no width, height or viewBox: the picture loader draws it "
         "at the size of what it draws, which cannot be known before the SVG library draws it"},
    };
    for (const Case& c : cases) {
        for (std::string_view element : {"image", "feImage"}) {
            const Status status = check_for_library(drawing("</defs>" + svg_picture(c.inner, element) + "<defs>"));
            EXPECT_EQ(status ? std::string() : status.error(), c.error) << c.name << " in " << element;
        }
    }
}

TEST(LibraryCheck, PicturesAreTheLibrarysOnePerUrlAsItReadsTheUrlAndPerDocument) {
    const std::string png = base64(png_header(3000, 2000));
    // The URL goes into the attribute as it is, so a case that wants a tab writes the character
    // reference itself.
    auto picture = [](std::string_view url) { return fmt::format("<image width='9' height='9' href='{}'/>", url); };
    struct Case {
        std::string_view name;
        std::string pictures;
        std::uint64_t pixels;
    };
    const std::string url = "data:image/png;base64," + png;
    // One picture is 3000 by 2000, 6,000,000 pixels. A second spelling that reads as the same URL
    // adds nothing, another type makes another URL and doubles the count, and an embedded drawing
    // counts its own pictures anew: 6,000,000 twice, plus the 1 by 1 of that drawing.
    const Case cases[] = {
        {"one URL twice", picture(url) + picture(url), 6'000'000},
        {"one URL, also spelled with a tab and spaces", picture(url) + picture("  da&#9;ta:image/png;base64," + png),
         6'000'000},
        {"the same bytes under another type", picture(url) + picture("data:image/x-png;base64," + png), 12'000'000},
        {"the same URL in an embedded drawing",
         picture(url) + svg_picture(fmt::format("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'>{}</svg>",
                                                picture(url))),
         12'000'001},
        {"a data URL with a fragment, which the library does not load", picture(url + "#x"), 0},
    };
    for (const Case& c : cases) {
        const Result<LibraryText> checked = text_for_library(drawing("</defs>" + c.pictures + "<defs>"));
        ASSERT_TRUE(checked) << c.name << ": " << checked.error();
        EXPECT_EQ(checked->picture_pixels, c.pixels) << c.name;
    }
}

}  // namespace
}  // namespace morvelant::core::svg
