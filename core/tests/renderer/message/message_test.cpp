#include "renderer/message/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "log/log.h"
#include "util/numbers.h"
#include "window/fake_event_loop.h"

namespace morvelant::core::renderer::message {
namespace {

using window::PixelSize;
using window::testing::FakeWindow;

std::shared_ptr<FakeWindow> fake_window(std::uint32_t width, std::uint32_t height) {
    window::WindowAttributes attributes;
    attributes.size = {width, height};
    return std::make_shared<FakeWindow>(window::WindowId{1}, attributes);
}

std::string text(float v) { return numbers::format_float_plain(v); }

TEST(MessageLayout, TheNumbersOfAnEightHundredBySixHundredWindow) {
    const MessageLayout l = lay_out_message(800, 600, 2);
    EXPECT_EQ(l.logo_size, 120.0f);
    EXPECT_EQ(l.logo_left, 340.0f);
    EXPECT_EQ(l.logo_top, 180.0f);
    // As written into the document: 32-bit floats computed in the order given.
    EXPECT_EQ(text(l.x), "400");
    EXPECT_EQ(text(l.title_baseline), "342.24");
    EXPECT_EQ(text(l.title_size), "19.2");
    EXPECT_EQ(text(l.line_size), "13.440001");
    ASSERT_EQ(l.line_baselines.size(), 2u);
    EXPECT_EQ(text(l.line_baselines[0]), "377.75998");
    EXPECT_EQ(text(l.line_baselines[1]), "397.91998");

    const std::string doc = message_document(l, no_gpu_message());
    EXPECT_EQ(doc, R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600" font-family="sans-serif" )"
                   R"(text-anchor="middle">)"
                   R"(<text x="400" y="342.24" font-size="19.2" fill="#e0e0e0">)"
                   R"(The screensaver cannot run on this computer</text>)"
                   R"(<text x="400" y="377.75998" font-size="13.440001" fill="#a0a0a0">)"
                   R"(No graphics card is available through OpenGL 3.3.</text>)"
                   R"(<text x="400" y="397.91998" font-size="13.440001" fill="#a0a0a0">)"
                   R"(This is usual in a virtual machine.</text></svg>)");
}

TEST(MessageLayout, SmallAndWideWindows) {
    // 0.032 x 300 = 9.6: the title keeps its smallest size.
    const MessageLayout low = lay_out_message(1000, 300, 1);
    EXPECT_EQ(low.title_size, 12.0f);
    EXPECT_EQ(low.logo_size, 60.0f);  // a fifth of the shorter side
    EXPECT_EQ(low.logo_top, 90.0f);   // the logo's bottom edge at half the height
    EXPECT_EQ(low.logo_left, 470.0f);
    // A window taller than wide sizes the logo by its width.
    const MessageLayout tall = lay_out_message(400, 1000, 0);
    EXPECT_EQ(tall.logo_size, 80.0f);
    EXPECT_TRUE(tall.line_baselines.empty());
}

TEST(MessageDocument, MarkupInTheMessageIsShownAsText) {
    EXPECT_EQ(escape_text("a<b> & c"), "a&lt;b&gt; &amp; c");
    EXPECT_EQ(escape_text("&lt;"), "&amp;lt;");  // escaped once, never read back as an entity
    const std::string doc =
        message_document(lay_out_message(800, 600, 1), Message{"</text><script/>", {"1 < 2 && 3 > 2"}});
    EXPECT_NE(doc.find(">&lt;/text&gt;&lt;script/&gt;</text>"), std::string::npos) << doc;
    EXPECT_NE(doc.find(">1 &lt; 2 &amp;&amp; 3 &gt; 2</text>"), std::string::npos) << doc;
}

// The columns of the kept picture that hold anything but black, between the rows.
std::pair<std::uint32_t, std::uint32_t> lit_columns(const MessageRenderer& r, std::uint32_t top, std::uint32_t bottom) {
    const PixelSize size = r.size();
    std::uint32_t left = size.width;
    std::uint32_t right = 0;
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            if (r.pixels()[static_cast<std::size_t>(y) * size.width + x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
        }
    }
    return {left, right};
}

TEST(MessageRenderer, DrawsTheLogoAndTheTextsCentredOnBlackAndPresentsThem) {
    auto window = fake_window(800, 600);
    auto made = MessageRenderer::create(window, no_gpu_message());
    ASSERT_TRUE(made) << made.error().message;
    MessageRenderer& r = **made;
    ASSERT_EQ(r.size(), (PixelSize{800, 600}));
    ASSERT_EQ(r.pixels().size(), 800u * 600u);
    EXPECT_TRUE(window->presented->empty());  // nothing shown before the first frame

    // The logo: 120 x 120 at (340, 180), nothing drawn beside it.
    const auto [logo_left, logo_right] = lit_columns(r, 180, 300);
    EXPECT_GE(logo_left, 340u);
    EXPECT_LE(logo_right, 460u);
    EXPECT_GT(logo_right - logo_left, 100u);
    EXPECT_EQ(lit_columns(r, 0, 179).second, 0u);  // black above it
    // The title and the lines below it, centred on x = 400 and opaque.
    const auto [text_left, text_right] = lit_columns(r, 320, 405);
    EXPECT_LT(text_left, 300u);
    EXPECT_GT(text_right, 500u);
    EXPECT_NEAR((text_left + text_right) / 2.0, 400.0, 6.0);
    EXPECT_EQ(lit_columns(r, 410, 600).second, 0u);
    for (const std::uint32_t p : r.pixels()) ASSERT_EQ(p >> 24, 0u);

    r.render_frame({});
    ASSERT_EQ(window->presented->size(), 1u);
    EXPECT_EQ(window->presented->back().size, (PixelSize{800, 600}));
    EXPECT_EQ(window->presented->back().pixels, r.pixels());
    EXPECT_FALSE(r.next_frame_deadline());
}

TEST(MessageRenderer, ResizesOnlyToANewNonZeroSize) {
    auto window = fake_window(320, 240);
    auto made = MessageRenderer::create(window, no_gpu_message());
    ASSERT_TRUE(made);
    MessageRenderer& r = **made;
    const auto* before = r.pixels().data();
    r.resize(320, 240);
    r.resize(0, 240);
    r.resize(320, 0);
    EXPECT_EQ(r.pixels().data(), before);  // laid out once
    EXPECT_EQ(r.size(), (PixelSize{320, 240}));

    log::Capture capture(log::parse_filter("warn"));
    r.resize(0x80000000u, 10);
    EXPECT_EQ(r.size(), (PixelSize{320, 240}));
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("Could not resize the message surface: ")) << capture.messages()[0];

    r.resize(640, 100);
    EXPECT_EQ(r.size(), (PixelSize{640, 100}));
    EXPECT_EQ(r.pixels().size(), 640u * 100u);
}

TEST(MessageRenderer, APictureTooLargeToMakeIsEmptyAndShowsNothingUntilASizeWorks) {
    auto window = fake_window(200, 100);
    auto made = MessageRenderer::create(window, no_gpu_message());
    ASSERT_TRUE(made);
    MessageRenderer& r = **made;
    log::Capture capture(log::parse_filter("warn"));
    // 2^31 - 1 by 2^31 - 1: far past what a 32-bit count of pixels holds.
    r.resize(0x7fffffffu, 0x7fffffffu);
    EXPECT_TRUE(r.pixels().empty());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_TRUE(capture.messages()[0].starts_with("Could not make the message picture: ")) << capture.messages()[0];
    r.render_frame({});
    EXPECT_TRUE(window->presented->empty());
    r.resize(200, 100);
    r.render_frame({});
    EXPECT_EQ(window->presented->size(), 1u);
}

TEST(MessageRenderer, TextWiderThanTheWindowIsShrunkAndNarrowTextIsNotGrown) {
    // 600 x 400: the logo ends at row 200, the title's baseline is near 228, the
    // line's near 252.
    auto window = fake_window(600, 400);
    auto wide = MessageRenderer::create(window, Message{std::string(120, 'W'), {"short"}});
    auto narrow = MessageRenderer::create(window, Message{"", {"short"}});
    ASSERT_TRUE(wide);
    ASSERT_TRUE(narrow);
    // The title fills 90 % of the width, centred.
    const auto [left, right] = lit_columns(**wide, 205, 232);
    ASSERT_LT(left, right);
    EXPECT_NEAR(right - left, 540.0, 6.0);
    EXPECT_NEAR((left + right) / 2.0, 300.0, 3.0);
    // Title and line shrink together, towards the title's baseline: the line
    // leaves its place near row 252. Alone, the short line keeps its size there.
    EXPECT_EQ(lit_columns(**wide, 242, 400).second, 0u);
    const auto [nl, nr] = lit_columns(**narrow, 240, 260);
    ASSERT_LT(nl, nr);
    EXPECT_GT(nr - nl, 15u);
    EXPECT_LT(nr - nl, 40u);
}

TEST(MessageRenderer, NoCpuSurfaceIsAnError) {
    auto window = fake_window(800, 600);
    window->cpu_error = "no framebuffer";
    auto made = MessageRenderer::create(window, no_gpu_message());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, RendererError::Kind::Other);
    EXPECT_EQ(made.error().message, "Failed to create the drawing surface: no framebuffer");
}

}  // namespace
}  // namespace morvelant::core::renderer::message
