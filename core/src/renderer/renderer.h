#pragma once
// What the view drives: a renderer of the clock window, and why none could be made
// (the view falls back to the message screen when the machine has no usable GPU,
// and gives up on any other failure).

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "timing/clock_time.h"

namespace morvelant::core::renderer {

struct RendererError {
    enum class Kind {
        NoGpu,  // no GPU adapter, or no GPU drawing surface on the window
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;
};

using Instant = std::chrono::steady_clock::time_point;
using timing::ClockTime;

// Implemented by the SVG clock renderer and the message screen. Main thread only.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws and presents one frame showing the time; failures are handled inside.
    virtual void render_frame(const ClockTime& time) = 0;
    // The window's client area now has this size in physical pixels.
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    // When the next frame is needed whatever the clock's time step (an instant
    // passed already: now, as when a worker's result waits); none when the time
    // steps are enough.
    virtual std::optional<Instant> next_frame_deadline() const = 0;
    // The brightness of the following frames, 0 to 1.
    virtual void set_brightness(float level) = 0;
    // The window lost what it showed (part of it was uncovered): the next frame
    // draws all of it.
    virtual void invalidate() {}
};

}  // namespace morvelant::core::renderer

// The text form of a RendererError is its message alone.
template <>
struct fmt::formatter<morvelant::core::renderer::RendererError> : fmt::formatter<std::string> {
    template <typename FormatContext>
    auto format(const morvelant::core::renderer::RendererError& error, FormatContext& ctx) const {
        return fmt::formatter<std::string>::format(error.message, ctx);
    }
};
