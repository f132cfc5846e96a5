// The program against a drawing process that lies: whatever it sends, the call
// fails with a message that says what was wrong, nothing it announced is held,
// and it is never asked again. The lying drawing program is the real service
// whose drawing processes do what their first request's text names.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svg/drawing/limits.h"
#include "svg/drawing/raster.h"
#include "svg/drawing/service_link.h"
#include "util/waiting.h"

namespace morvelant::core::svg {
namespace {

using namespace std::chrono_literals;

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

class LyingPeer : public ::testing::Test {
protected:
    void SetUp() override {
        drawing::ServiceLink::get().use_program(ZEMBRANT_DRAWING_LIAR);
        start_drawing_service();
        // Up once, so that what the first call makes for good is not counted.
        ASSERT_TRUE(rasterize_fit("honest", 10, 10).ok());
        descriptors_ = open_descriptors();
        resident_ = resident_kib();
    }
    void TearDown() override { drawing::ServiceLink::get().use_program(""); }

    // Nothing of the lie is left: no descriptor, no memory, no process kept for the next caller.
    void expect_nothing_kept() {
        EXPECT_LE(open_descriptors(), descriptors_);
        EXPECT_LT(resident_kib() - resident_, 32 * 1024);
        // The honest one drawn in SetUp may wait; the liar never does.
        EXPECT_LE(drawing::ServiceLink::get().idle_count(), 1u);
    }

    std::size_t descriptors_ = 0;
    long resident_ = 0;
};

TEST_F(LyingPeer, EachLieFailsTheCallWithWhatWasWrongAndLeavesNothing) {
    struct Case {
        const char* lie;
        bool layers;  // asked as a style's layers, else as one drawing
        std::string error;
    };
    const Case cases[] = {
        {"unsealed", false,
         "the drawing process sent a pixmap of 10 by 10 pixels whose memory file is not sealed against a change of "
         "size"},
        {"short", false, "the drawing process sent a pixmap of 10 by 10 pixels whose memory file is not the pixmap's size"},
        {"huge-count", true, "the drawing process sent a reply its request cannot have"},
        {"many-count", true, "the drawing process sent a reply its request cannot have"},
        {"endless-files", false, "the drawing process sent what is no frame of its protocol"},
        {"announce-huge", false, "the drawing process sent what is no frame of its protocol"},
        {"second-hello", false, "the drawing process sent what no request asks for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lie);
        if (c.layers) {
            const std::vector<std::optional<std::string>> layers{std::string(c.lie)};
            const auto drawn = rasterize_layers(layers, 10, 10);
            ASSERT_FALSE(drawn.ok());
            EXPECT_EQ(drawn.error(), c.error);
        } else {
            const auto drawn = rasterize_fit(c.lie, 10, 10);
            ASSERT_FALSE(drawn.ok());
            EXPECT_EQ(drawn.error(), c.error);
        }
        expect_nothing_kept();
    }
}

TEST_F(LyingPeer, OneThatAnnouncesAndSendsNothingIsEndedAtTheCallsDeadline) {
    const ScopedDrawingLimits limits({DRAWING_CPU_SECONDS, FACE_MEMORY_BYTES, 2});
    const auto drawn = rasterize_fit("announce-silent", 10, 10);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error(), "the SVG library did not finish this drawing within 2 s");
    expect_nothing_kept();
}

TEST(LyingDeaf, OneThatTakesNoBytesIsEndedAtTheCallsDeadlineOrWhenTheWaitIsGivenUp) {
    setenv("ZEMBRANT_LIAR_DEAF", "1", 1);
    drawing::ServiceLink::get().use_program(ZEMBRANT_DRAWING_LIAR);
    // A face larger than the socket takes at once, which the process never reads.
    const std::string face = std::string(600'000, ' ');
    {
        const ScopedDrawingLimits limits({DRAWING_CPU_SECONDS, FACE_MEMORY_BYTES, 2});
        const auto drawn = rasterize_fit(face, 10, 10);
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error(), "the SVG library did not finish this drawing within 2 s");
    }
    {
        // Input that ends the run ends the wait, sending or not.
        const auto start = std::chrono::steady_clock::now();
        const waiting::ScopedCheck key([&] { return std::chrono::steady_clock::now() - start > 200ms; });
        const auto drawn = rasterize_fit(face, 10, 10);
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error(), "the drawing was given up");
    }
    EXPECT_EQ(drawing::ServiceLink::get().idle_count(), 0u);
    unsetenv("ZEMBRANT_LIAR_DEAF");
    drawing::ServiceLink::get().use_program("");
}

TEST_F(LyingPeer, ATreeWhoseProcessSpeaksUnaskedFailsForGood) {
    auto tree = parse_svg("files-after-done");
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_FALSE(tree->has_node("x"));
    EXPECT_EQ(tree->failure(), "the drawing process sent what is no frame of its protocol");
    EXPECT_FALSE(tree->has_node("x"));
    tree = Err{std::string()};
    expect_nothing_kept();
}

TEST_F(LyingPeer, AProcessLetGoThatEndsByItselfAtTheNextRequestHandsItToANewOne) {
    ASSERT_TRUE(rasterize_fit("exit-on-reuse", 10, 10).ok());
    // The one let go ends cleanly when asked; the request goes to a new one.
    const auto again = rasterize_fit("exit-on-reuse", 10, 10);
    EXPECT_TRUE(again.ok()) << again.error();
}

TEST(LyingHello, AProcessThatSaysAWrongHelloIsNeverAsked) {
    setenv("ZEMBRANT_LIAR_HELLO", "zembrant-draw 1", 1);
    drawing::ServiceLink::get().use_program(ZEMBRANT_DRAWING_LIAR);
    const auto drawn = rasterize_fit("honest", 10, 10);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error(), "the drawing process did not say hello");
    EXPECT_EQ(drawing::ServiceLink::get().idle_count(), 0u);
    unsetenv("ZEMBRANT_LIAR_HELLO");
    drawing::ServiceLink::get().use_program("");
}

}  // namespace
}  // namespace morvelant::core::svg
