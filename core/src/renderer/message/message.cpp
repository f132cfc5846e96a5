/*
 * Draws a title and lines of text under a logo into a pixel buffer on the CPU and hands that
 * buffer to a window surface. The work happens in resize: it computes a layout, blends the scaled
 * logo and then the rasterized SVG texts onto a black Canvas, and moves the finished pixels into
 * the renderer. render_frame just presents what resize left, and an empty buffer means there is
 * nothing to show. Trouble with the logo or the texts is logged and leaves that part out.
 */
#include "renderer/message/message.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>

#include "log/log.h"
#include "renderer/assets/assets.h"
#include "svg/image.h"
#include "svg/in_process.h"
#include "util/numbers.h"

namespace morvelant::core::renderer::message {

namespace {

constexpr std::string_view TARGET = "morvelant_core::renderer::message";
// The presenter takes sides below 2^31.
constexpr std::uint32_t MAX_SURFACE_SIDE = 0x7fffffffu;

std::string num(float v) { return numbers::format_float_plain(v); }

// Just the text is escaped; fill goes into the attribute as it stands, so it must be a plain
// colour such as the literals document_body passes.
std::string text_element(float x, float y, float size, std::string_view fill, std::string_view text) {
    return fmt::format(R"(<text x="{}" y="{}" font-size="{}" fill="{}">{}</text>)", num(x), num(y), num(size), fill,
                       escape_text(text));
}

std::string document_head(const MessageLayout& layout) {
    return fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" font-family="sans-serif" text-anchor="middle">)",
        static_cast<std::uint32_t>(layout.width), static_cast<std::uint32_t>(layout.height));
}

std::string document_body(const MessageLayout& layout, const Message& message) {
    std::string body = text_element(layout.x, layout.title_baseline, layout.title_size, "#e0e0e0", message.title);
    // Stops at the shorter list: with three lines but a layout made for two, the third line is
    // left out instead of reading past the baselines.
    for (std::size_t i = 0; i < message.lines.size() && i < layout.line_baselines.size(); ++i) {
        body += text_element(layout.x, layout.line_baselines[i], layout.line_size, "#a0a0a0", message.lines[i]);
    }
    return body;
}

// The texts inside one group, so the library can measure them together and
// draw them under one transform.
constexpr std::string_view GROUP_ID = "message";
std::string grouped_document(const MessageLayout& layout, const Message& message, std::string_view transform) {
    const std::string transform_attribute =
        transform.empty() ? std::string() : fmt::format(R"( transform="{}")", transform);
    return fmt::format(R"({}<g id="{}"{}>{}</g></svg>)", document_head(layout), GROUP_ID, transform_attribute,
                       document_body(layout, message));
}

// The picture at one size: opaque 0x00RRGGBB, black where nothing is drawn.
class Canvas {
public:
    static Result<Canvas> make(std::uint32_t width, std::uint32_t height) {
        Canvas canvas;
        canvas.width_ = width;
        canvas.height_ = height;
        // Widened before multiplying: 70000 by 70000 is 4,900,000,000, which would wrap in 32 bits
        // and give a buffer far too small for the row offsets in draw.
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        try {
            // Throws bad_alloc when the memory is refused and length_error when the count is
            // beyond what a vector may hold. Both become an Err, so resize can log it and go on
            // without a picture.
            canvas.pixels_.assign(count, 0);
        } catch (const std::bad_alloc&) {
            return Err{fmt::format("no memory for {} by {} pixels", width, height)};
        } catch (const std::length_error&) {
            return Err{fmt::format("no memory for {} by {} pixels", width, height)};
        }
        return canvas;
    }

    // Draws a premultiplied pixmap over the picture, its top left corner at (left, top).
    void draw(const svg::Pixmap& pixmap, std::int64_t left, std::int64_t top) {
        const std::span<const std::uint32_t> words = pixmap.words();
        if (words.empty()) {
            return;  // blank: nothing drawn
        }
        for (std::uint32_t py = 0; py < pixmap.height(); ++py) {
            const std::int64_t y = top + py;
            if (y < 0 || y >= height_) continue;
            const std::uint32_t* src = words.data() + static_cast<std::size_t>(py) * pixmap.width();
            std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * width_;
            for (std::uint32_t px = 0; px < pixmap.width(); ++px) {
                const std::int64_t x = left + px;
                if (x < 0 || x >= width_) continue;
                const std::uint32_t s = src[px];
                const std::uint32_t a = s >> 24;
                if (a == 0) continue;
                std::uint32_t& d = dst[x];
                // Source over destination for one channel. The source is already multiplied by its
                // alpha, so just the pixel beneath is weighted, with 127 added to round to
                // nearest. With alpha 128, source 64 and 200 beneath: (200 * 127 + 127) / 255 =
                // 100, and 64 + 100 = 164. The cap at 255 keeps a channel from spilling into the
                // next.
                const auto over = [&](int shift) {
                    const std::uint32_t source = (s >> shift) & 0xff;
                    const std::uint32_t under = (d >> shift) & 0xff;
                    return std::min<std::uint32_t>(source + (under * (255 - a) + 127) / 255, 255) << shift;
                };
                d = over(16) | over(8) | over(0);
            }
        }
    }

    std::vector<std::uint32_t> take() && { return std::move(pixels_); }

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// The logo drawn over the picture at its place and size: decoded from its PNG,
// scaled with the library's best filter to the whole pixels the size covers and
// placed on the nearest pixel.
void draw_logo(Canvas& canvas, const MessageLayout& layout) {
    const auto png = std::span(reinterpret_cast<const std::uint8_t*>(assets::LOGO_PNG.data()), assets::LOGO_PNG.size());
    auto logo = svg::decode_png(png);
    if (!logo) {
        log::warn(TARGET, "Could not decode the logo: {}", logo.error());
        return;
    }
    // A tiny window would round the logo away: a shorter side of 2 gives 0.4, which rounds to 0
    // and is raised to 1 so the scaler gets a real size.
    const auto side = static_cast<std::uint32_t>(std::max(std::lround(layout.logo_size), 1L));
    auto scaled = svg::scale_pixmap(*logo, side, side);
    if (!scaled) {
        log::warn(TARGET, "Could not decode the logo: {}", scaled.error());
        return;
    }
    canvas.draw(*scaled, std::lround(layout.logo_left), std::lround(layout.logo_top));
}

// The texts drawn over the picture, shrunk about the title's baseline centre
// when they are wider than 90 % of the window.
void draw_texts(Canvas& canvas, const MessageLayout& layout, const Message& message) {
    // The program's own drawing: drawn in this process.
    auto tree = svg::in_process::parse_svg(grouped_document(layout, message, {}));
    if (!tree) {
        log::warn(TARGET, "Could not lay out the message: {}", tree.error());
        return;
    }
    // The document parsed above has no transform, so these bounds are the texts' natural size.
    // Missing or empty bounds count as width 0, which skips the division and keeps the scale at 1.
    const auto bounds = tree->layer_bounds(GROUP_ID);
    const float b = bounds ? bounds->width : 0.0f;
    const float scale = b > 0 ? std::min(0.9f * layout.width / b, 1.0f) : 1.0f;
    std::string transform;
    if (scale < 1.0f) {
        // Scales by s and shifts by p - s * p, which leaves the point p where it was. In a window
        // 800 wide with texts 960 wide, s is 0.9 * 800 / 960 = 0.75 and the x shift is 400 - 300 =
        // 100, so x 400 stays at 400.
        transform = fmt::format("matrix({} 0 0 {} {} {})", num(scale), num(scale), num(layout.x - scale * layout.x),
                                num(layout.title_baseline - scale * layout.title_baseline));
    }
    auto texts =
        svg::in_process::rasterize_fit(grouped_document(layout, message, transform), static_cast<std::uint32_t>(layout.width),
                           static_cast<std::uint32_t>(layout.height));
    if (!texts) {
        log::warn(TARGET, "Could not lay out the message: {}", texts.error());
        return;
    }
    canvas.draw(*texts, 0, 0);
}

}  // namespace

Message no_gpu_message() {
    return {"The screensaver cannot run on this computer",
            {"No graphics card is available through OpenGL 3.3.", "This is usual in a virtual machine."}};
}

// For 1920 by 1080 the logo is 0.2 * 1080 = 216 and ends at mid-height, 540. The title size is
// 34.56 and its baseline 540 + 2.2 * 34.56 = 616.03. The line size is 24.19, with the first
// baseline at 679.97 and the next 36.29 lower. Below a height of 375 the title size stays at 12.
MessageLayout lay_out_message(std::uint32_t width, std::uint32_t height, std::size_t line_count) {
    MessageLayout l;
    l.width = static_cast<float>(width);
    l.height = static_cast<float>(height);
    l.logo_size = 0.2f * std::min(l.width, l.height);
    l.title_size = std::max(0.032f * l.height, 12.0f);
    l.logo_top = 0.5f * l.height - l.logo_size;
    l.logo_left = (l.width - l.logo_size) * 0.5f;
    l.x = 0.5f * l.width;
    l.title_baseline = (l.logo_size + l.logo_top) + 2.2f * l.title_size;
    l.line_size = 0.7f * l.title_size;
    float y = l.title_baseline + 0.8f * l.title_size;
    for (std::size_t i = 0; i < line_count; ++i) {
        y = y + 1.5f * l.line_size;
        l.line_baselines.push_back(y);
    }
    return l;
}

std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    // Quotes pass unchanged, so the result suits element content but not an attribute value.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string message_document(const MessageLayout& layout, const Message& message) {
    return document_head(layout) + document_body(layout, message) + "</svg>";
}

Result<std::unique_ptr<MessageRenderer>, RendererError> MessageRenderer::create(
    std::shared_ptr<window::ClockWindow> window, Message message) {
    auto surface = window->create_cpu_surface();
    if (!surface) {
        return Err{RendererError{RendererError::Kind::Other,
                                 fmt::format("Failed to create the drawing surface: {}", surface.error())}};
    }
    std::unique_ptr<MessageRenderer> renderer(new MessageRenderer(std::move(*surface), std::move(message)));
    const window::PixelSize size = window->inner_size();
    // Draws the first picture now. If the window has no area yet, this does nothing and
    // render_frame shows nothing until a later resize.
    renderer->resize(size.width, size.height);
    return renderer;
}

MessageRenderer::MessageRenderer(std::unique_ptr<window::CpuSurface> surface, Message message)
    : surface_(std::move(surface)), message_(std::move(message)) {}

MessageRenderer::~MessageRenderer() = default;

void MessageRenderer::resize(std::uint32_t width, std::uint32_t height) {
    // A size without area keeps the last picture, and a repeat of the current size costs no
    // redraw.
    if (width == 0 || height == 0 || window::PixelSize{width, height} == size_) {
        return;
    }
    // Checked before size_ changes, so a refused size leaves the old picture and its size
    // together.
    if (width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE) {
        log::warn(TARGET, "Could not resize the message surface: {}",
                  fmt::format("{} by {} pixels is more than the surface can take", width, height));
        return;
    }
    // Set before the steps that can fail, so the same size is not tried and logged again on each
    // call. Emptying pixels_ keeps the rule that it is empty or matches size_, and asks for the
    // old memory back before the new canvas is allocated.
    size_ = {width, height};
    pixels_.clear();
    pixels_.shrink_to_fit();
    if (width > svg::MAX_PIXMAP_SIDE || height > svg::MAX_PIXMAP_SIDE) {
        log::warn(TARGET, "Could not make the message picture: {} by {} pixels is more than the SVG library draws",
                  width, height);
        return;
    }
    auto canvas = Canvas::make(width, height);
    if (!canvas) {
        log::warn(TARGET, "Could not make the message picture: {}", canvas.error());
        return;
    }
    const MessageLayout layout = lay_out_message(width, height, message_.lines.size());
    draw_logo(*canvas, layout);
    draw_texts(*canvas, layout, message_);
    pixels_ = std::move(*canvas).take();
}

void MessageRenderer::render_frame(const ClockTime&) {
    if (pixels_.empty()) {
        return;
    }
    if (auto shown = surface_->present(pixels_, size_.width, size_.height); !shown) {
        log::warn(TARGET, "Could not show the message: {}", shown.error());
    }
}

}  // namespace morvelant::core::renderer::message
