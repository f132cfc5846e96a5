#pragma once
// Why no clock renderer could be made: the view falls back to the message screen
// when the machine has no usable GPU, and gives up on any other failure.

#include <fmt/format.h>

#include <string>

namespace morvelant::core::renderer {

struct RendererError {
    enum class Kind {
        NoGpu,  // no GPU adapter, or no GPU drawing surface on the window
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;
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
