/*
 * Turns fragments of markup into whole 64 by 64 SVG texts, encodes bytes for data URLs, and hands
 * texts to librsvg through cairo. The string builders feed each other: a drawing can be
 * percent-encoded or put in base64 and then embedded in another. A text reaches the library either
 * on a new thread with a chosen stack, for a yes or no, or on the calling thread, for its pixels.
 * A crash in either ends the whole process, so a text that may cause one belongs inside a death
 * test.
 */
#pragma once
// What the tests of the pre-library check share: drawings to check, data URLs
// to embed them in, and the SVG library alone, without the check, to show what
// it does with them.

#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <pthread.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace morvelant::core::svg::harness {

inline constexpr std::string_view TOO_DEEP = "the drawing nests elements and references more than 100 levels deep";

// The body lands inside the defs element, after the red square "e0", so by itself it is defined
// but not drawn. To draw something, a caller starts the body with the closing tag of defs and ends
// it with a new opening tag. The arguments go in unescaped.
inline std::string drawing(std::string_view body, std::string_view style = "", std::string_view prologue = "") {
    return fmt::format(
        "{}<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='64' "
        "height='64'><style>{}</style><defs><rect id='e0' width='9' height='9' fill='red'/>{}</defs></svg>",
        prologue, style, body);
}

inline std::string percent_encoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            constexpr std::string_view HEX = "0123456789ABCDEF";
            out += '%';
            // The cast keeps a byte from 0x80 up positive; as a signed char it would give a
            // negative index. The byte 0xC2 becomes "%C2".
            out += HEX[static_cast<unsigned char>(c) >> 4];
            out += HEX[static_cast<unsigned char>(c) & 15];
        }
    }
    return out;
}

inline std::string base64(std::string_view bytes) {
    constexpr std::string_view DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, cut into four digits of six; bytes missing at the end stay
        // zero here and show as "=" below. The single byte "M", 0x4D, gives v = 0x4D0000, digits
        // 19 and 16, and so "TQ==".
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += DIGITS[v >> 18 & 63];
        out += DIGITS[v >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[v & 63] : '=';
    }
    return out;
}

// The SVG library alone, without the check: reads and draws the text on a
// thread of its own with the given stack.
inline bool library_draws(const std::string& text, std::size_t stack) {
    // The new thread gets a pointer to this local, which stays valid because the join below comes
    // before the return.
    struct Job {
        const std::string* text;
        bool drawn = false;
    } job{&text};
    auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(j->text->data()), j->text->size(), nullptr);
        if (handle == nullptr) {
            return nullptr;
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, 64, 64};
        RsvgRectangle ink{};
        RsvgRectangle logical{};
        rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr);
        j->drawn = rsvg_handle_render_document(handle, cr, &viewport, nullptr) != FALSE;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, run, &job) != 0) {
        std::abort();
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.drawn;
}

inline constexpr std::size_t MIB = std::size_t{1} << 20;

// The library's picture of a text at 64 by 64 pixels, drawn on this thread.
inline std::vector<unsigned char> library_pixels(const std::string& text) {
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    // ASSERT_NE needs a function that returns void, so the failure is only recorded here and the
    // null handle is then left by hand, with no pixels.
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) {
        return {};
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, 64, 64};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, nullptr));
    // Cairo may hold drawing back until a flush, so the bytes are read only after it, and copied
    // before the surface that owns them goes.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * 64);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return pixels;
}

inline std::string filtered(std::string_view filter) {
    return fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><filter id='f'>{}</filter>"
        "<rect x='20' y='20' width='20' height='20' fill='red' filter='url(#f)'/></svg>",
        filter);
}

// numbers(4) gives "0 1 2 0"; a count of zero or less gives an empty text.
inline std::string numbers(int count, std::string_view separator = " ") {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += fmt::format("{}{}", i == 0 ? "" : separator, i % 3);
    }
    return out;
}

}  // namespace morvelant::core::svg::harness
