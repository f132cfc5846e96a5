#pragma once
// Inside the GPU layer only: the GL context record that every wrapper shares, and
// the few helpers the layer's sources have in common. The one header with GL in it.

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "renderer/gpu/gpu.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::gpu::detail {

inline constexpr std::string_view LOG_TARGET = "morvelant_core::renderer::gpu";

// The context, shared by the device, queue, surface and every wrapper, so it is
// destroyed only after the last of them.
struct Context {
    std::thread::id owner;
    std::shared_ptr<window::ClockWindow> window;
    std::unique_ptr<window::GlSurface> gl;
    Limits limits;
    std::string adapter_name;
    bool khr_debug = false;
    std::size_t max_label_length = 0;
    std::uint32_t uniform_offset_alignment = 256;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();
};

// Whether the calling thread owns the context. Off it: asserts in debug builds,
// logs an error in release builds; the caller then leaves GL alone.
bool on_owner_thread(const Context& context, std::string_view action, std::string_view label);

// A fault in the engine's own use of the layer: loud in debug builds, logged and
// skipped in release builds.
void misuse(std::string_view where, std::string_view what);

// glObjectLabel where KHR_debug exists; the object must have been bound once.
void set_label(const Context& context, GLenum identifier, GLuint name, std::string_view label);

}  // namespace morvelant::core::renderer::gpu::detail
