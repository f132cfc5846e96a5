#pragma once
// For tests: an event loop and windows that only record what the application asks of
// them, so an application's event handling runs without a display. The test plays the
// loop: it calls the handler's callbacks in the order the real loop does.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "window/event_loop.h"

namespace morvelant::core::window::testing {

// Everything presented on a fake window's CPU surfaces, in order.
struct Presented {
    std::vector<std::uint32_t> pixels;
    PixelSize size;
};

class FakeGlSurface final : public GlSurface {
public:
    explicit FakeGlSurface(PixelSize size) : size_(size) {}
    PixelSize drawable_size() const override { return size_; }
    void make_current() override {}
    void swap_buffers() override { ++swaps; }
    bool set_swap_interval(int) override { return false; }
    int swaps = 0;

private:
    PixelSize size_;
};

class FakeWindow final : public Window {
public:
    FakeWindow(WindowId window_id, WindowAttributes made_with)
        : attributes(std::move(made_with)), size(attributes.size), visible(attributes.visible), id_(window_id) {}

    const WindowAttributes attributes;

    WindowId id() const override { return id_; }
    PixelSize inner_size() const override { return size; }
    double scale_factor() const override { return scale; }
    void set_visible(bool value) override { visible = value; }
    bool is_visible() const override { return visible; }
    void request_redraw() override { ++redraw_requests; }
    void set_borderless_fullscreen() override { fullscreen = true; }

    Result<std::unique_ptr<GlSurface>, GlSurfaceError> create_gl_surface() override {
        if (gl_error) {
            return Err{*gl_error};
        }
        return std::unique_ptr<GlSurface>(std::make_unique<FakeGlSurface>(size));
    }
    Result<std::unique_ptr<CpuSurface>> create_cpu_surface() override {
        if (cpu_error) {
            return Err{*cpu_error};
        }
        return std::unique_ptr<CpuSurface>(std::make_unique<Cpu>(presented));
    }

    PixelSize size;
    double scale = 1.0;
    bool visible = false;
    bool fullscreen = false;
    int redraw_requests = 0;
    // By default there is no OpenGL, as on a machine without a GPU.
    std::optional<GlSurfaceError> gl_error = GlSurfaceError{GlSurfaceError::Kind::NoGl, "no OpenGL in tests"};
    std::optional<std::string> cpu_error;
    std::shared_ptr<std::vector<Presented>> presented = std::make_shared<std::vector<Presented>>();

private:
    class Cpu final : public CpuSurface {
    public:
        explicit Cpu(std::shared_ptr<std::vector<Presented>> log) : log_(std::move(log)) {}
        Status present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) override {
            log_->push_back({{pixels.begin(), pixels.end()}, {width, height}});
            return {};
        }

    private:
        std::shared_ptr<std::vector<Presented>> log_;
    };

    WindowId id_;
};

class FakeEventLoop final : public ActiveEventLoop {
public:
    Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) override {
        if (create_error) {
            return Err{*create_error};
        }
        auto made = std::make_shared<FakeWindow>(WindowId{static_cast<std::uint32_t>(windows.size() + 1)}, attributes);
        windows.push_back(made);
        return std::shared_ptr<Window>(made);
    }
    void set_wake_at(Instant instant) override { wake = instant; }
    void request_stop() override { ++stop_requests; }
    bool stop_requested() const override { return stop_requests > 0; }

    // The callbacks as the real loop makes them; the wake-up instant holds for one wait.
    void resume(ApplicationHandler& handler) { handler.resumed(*this); }
    void send(ApplicationHandler& handler, const WindowEvent& event, WindowId to = WindowId{1}) {
        handler.window_event(*this, to, event);
    }
    void before_wait(ApplicationHandler& handler) {
        wake.reset();
        handler.about_to_wait(*this);
    }

    std::shared_ptr<FakeWindow> window(std::size_t index = 0) const {
        return index < windows.size() ? windows[index] : nullptr;
    }

    std::vector<std::shared_ptr<FakeWindow>> windows;
    std::optional<std::string> create_error;
    std::optional<Instant> wake;
    int stop_requests = 0;
};

}  // namespace morvelant::core::window::testing
