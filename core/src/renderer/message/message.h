#pragma once
// The message screen: what the clock window shows when no GPU can be had. A logo
// and a fixed message centred on black, drawn on the CPU with the SVG library
// whenever the size changes and copied to the window's CPU surface each frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/renderer.h"
#include "util/result.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::message {

struct Message {
    std::string title;
    std::vector<std::string> lines;
};

// The text shown when the machine has no usable GPU.
Message no_gpu_message();

// Where the picture's parts go in a window of a given size, in 32-bit floats.
struct MessageLayout {
    float width = 0;
    float height = 0;
    float logo_size = 0;  // the logo is logo_size by logo_size
    float logo_left = 0;
    float logo_top = 0;
    float x = 0;  // every text is centred on x
    float title_baseline = 0;
    float title_size = 0;
    float line_size = 0;
    std::vector<float> line_baselines;
};
MessageLayout lay_out_message(std::uint32_t width, std::uint32_t height, std::size_t line_count);

// "&", "<" and ">" as entities, so a message shows them as text.
std::string escape_text(std::string_view text);

// The SVG document of the message's texts for the layout.
std::string message_document(const MessageLayout& layout, const Message& message);

class MessageRenderer final : public Renderer {
public:
    // Makes the window's CPU surface and lays the picture out for the window's
    // size. Error (kind Other): the surface cannot be made.
    static Result<std::unique_ptr<MessageRenderer>, RendererError> create(std::shared_ptr<window::ClockWindow> window,
                                                                          Message message);
    ~MessageRenderer() override;
    MessageRenderer(const MessageRenderer&) = delete;
    MessageRenderer& operator=(const MessageRenderer&) = delete;

    void render_frame(const ClockTime& time) override;
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::optional<Instant> next_frame_deadline() const override { return std::nullopt; }
    void set_brightness(float) override {}

    // The kept picture: 0x00RRGGBB, rows from the top; empty, or width * height values.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    window::PixelSize size() const { return size_; }

private:
    MessageRenderer(std::unique_ptr<window::CpuSurface> surface, Message message);

    std::unique_ptr<window::CpuSurface> surface_;
    Message message_;
    std::vector<std::uint32_t> pixels_;
    window::PixelSize size_;
};

}  // namespace morvelant::core::renderer::message
