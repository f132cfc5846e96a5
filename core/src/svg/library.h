#pragma once
// Inside svg/ only: the SVG library's handles and errors as the module's files
// share them.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/text.h"

namespace morvelant::core::svg {

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, GObjectDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Owns the GError a library call may set.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { g_clear_error(&error_); }
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    // The library's message ends in a line feed that would end up inside log records.
    std::string message(std::string_view fallback) const {
        return error_ != nullptr && error_->message != nullptr ? std::string(text::trim_end(error_->message))
                                                               : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

// A handle of the text at 96 dpi. Error: the library's description.
Result<HandlePtr> open_handle(std::string_view text);

// Runs a task that gives a Result and turns what it throws (the library throws
// nothing, but strings may fail to allocate) into an error, so that nothing
// thrown leaves a shared thread.
template <typename F>
auto guarded(F&& task) -> decltype(task()) {
    try {
        return task();
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

}  // namespace morvelant::core::svg
