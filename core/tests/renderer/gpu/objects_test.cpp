// The wrappers and the thread that owns them.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

#include "gl_harness.h"
#include "log/log.h"

namespace morvelant::core::renderer::gpu::testing {
namespace {

// Checks that the GL wrappers notice being used from a second thread. The context belongs to the
// thread that runs the tests; each test gives one forbidden operation at a time to a short-lived
// thread and joins it. Without NDEBUG the process is expected to die with a message; with it, the
// message is captured from the log instead. TearDown then asks that no GL error is left behind.
class Objects : public GpuTest {
protected:
    void TearDown() override { EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR)); }
};

// Workers never hold GL objects; one that would is a fault of the engine, caught
// loudly in debug builds, and in release builds logged with GL left alone.
TEST_F(Objects, ReleasingOffTheContextThreadIsCaught) {
    // This style runs the test binary afresh for the child. A plain fork would carry over the
    // calling thread alone, a hazard once a driver has threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto buffer = gl().device().create_buffer({"Hand Transform Buffer", 80, BufferUsage::Uniform});
    log::Capture capture(log::parse_filter("error"));
    // With NDEBUG the macro just runs the statement here, so the capture sees the message.
    // Otherwise only the child loses its buffer.
    EXPECT_DEBUG_DEATH(std::thread([&] { buffer.reset(); }).join(), "off the thread that owns the context");
#ifdef NDEBUG
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GL release of 'Hand Transform Buffer' off the thread that owns the context: left undone");
#endif
}

TEST_F(Objects, MakingOrWritingOffTheContextThreadIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& device = gl().device();
    auto buffer = device.create_buffer({"Fade Uniform", 48, BufferUsage::Uniform | BufferUsage::CopyDst});
    log::Capture capture(log::parse_filter("error"));
    EXPECT_DEBUG_DEATH(std::thread([&] {
                           const auto texture = device.create_texture(
                               {"Layer", {4, 4}, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding});
                           EXPECT_FALSE(texture.ok());
                       }).join(),
                       "off the thread that owns the context");
    EXPECT_DEBUG_DEATH(std::thread([&] {
                           const std::array<std::byte, 48> zeros{};
                           gl().queue().write_buffer(*buffer, 0, zeros);
                       }).join(),
                       "off the thread that owns the context");
#ifdef NDEBUG
    // One message for the texture, one for the write.
    EXPECT_EQ(capture.messages().size(), 2u);
#endif
}

}  // namespace
}  // namespace morvelant::core::renderer::gpu::testing
