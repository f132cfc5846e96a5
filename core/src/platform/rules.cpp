/*
 * Turns plain values into decisions for the event loop and the X11 windows, without contacting the
 * X server: even the resource text is parsed in memory. The two window checks explain a refusal in
 * an error text, while the timeout and the scale factor have an answer for every input.
 */
#include "platform/rules.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <memory>

namespace morvelant::core::platform {

int wait_timeout_ms(window::Instant now, std::optional<window::Instant> wake) {
    if (!wake) {
        return -1;
    }
    // An overdue instant has to end here: the difference below would be negative, and -1 would
    // mean waiting without end.
    if (*wake <= now) {
        return 0;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    // Compared before the cast, which could not hold a wait beyond about 24.8 days.
    return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

Result<std::uint32_t> x11_window_id(std::uint64_t handle) {
    if (handle == 0) {
        return Err{std::string("0 is not a window")};
    }
    if (handle > std::numeric_limits<std::uint32_t>::max()) {
        return Err{fmt::format("{} is not an X11 window id (it does not fit in 32 bits)", handle)};
    }
    return static_cast<std::uint32_t>(handle);
}

Result<window::PixelSize> parent_client_size(const ParentQuery& query) {
    // Comes first so that a failed query whose size stayed 0 by 0 is reported with the server's
    // error, not as lacking area.
    if (!query.x_error.empty()) {
        return Err{fmt::format("0x{:x} is not a window on this display: {}", query.id, query.x_error)};
    }
    if (query.input_only) {
        return Err{fmt::format("0x{:x} is an input-only window and cannot be drawn in", query.id)};
    }
    if (query.size.width == 0 || query.size.height == 0) {
        return Err{fmt::format("0x{:x} has no area to draw in", query.id)};
    }
    return query.size;
}

double scale_factor_from_resources(std::string_view resources) {
    if (resources.empty()) {
        return 1.0;
    }
    XrmInitialize();
    // Xlib needs a terminating NUL, which a string_view does not promise.
    const std::string text(resources);
    struct Closer {
        void operator()(_XrmHashBucketRec* db) const { XrmDestroyDatabase(db); }
    };
    const std::unique_ptr<_XrmHashBucketRec, Closer> db(XrmGetStringDatabase(text.c_str()));
    if (!db) {
        return 1.0;
    }
    char* type = nullptr;
    XrmValue value{};
    // value.addr points into the database, so db must live until the number is parsed.
    if (!XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || !value.addr) {
        return 1.0;
    }
    // The value counts its terminating NUL; from_chars reads it the same in every locale.
    const std::string_view dpi_text(value.addr, value.size > 0 ? value.size - 1 : 0);
    double dpi = 0;
    const auto [end, error] = std::from_chars(dpi_text.data(), dpi_text.data() + dpi_text.size(), dpi);
    // from_chars also accepts inf and nan, hence the finiteness test.
    if (error != std::errc{} || !std::isfinite(dpi) || dpi <= 0) {
        return 1.0;
    }
    // 96 dpi is scale 1, so 144 gives 1.5.
    return dpi / 96.0;
}

}  // namespace morvelant::core::platform
