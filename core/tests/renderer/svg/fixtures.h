#pragma once
// What the clock renderer's tests drive it with: a clock they move by hand, a
// job runner that holds jobs until the test runs them, a window whose presented
// frames are read back, and small faces.

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "gl_harness.h"
#include "renderer/svg/clock_renderer.h"
#include "settings/settings.h"

namespace morvelant::core::renderer::svg::testing {

using gpu::testing::Readback;
using gpu::testing::Rgba;
using window::PixelSize;
using namespace std::chrono_literals;

struct FakeClock {
    Instant time = Instant{} + 100h;
    void advance(std::chrono::nanoseconds d) { time += d; }
};

// Jobs wait until the test runs them, on the test's thread.
class HeldJobs final : public jobs::JobRunner {
public:
    Status start(std::function<void()> job) override {
        if (refuse) return Err{std::string("Cannot start a worker thread: Resource temporarily unavailable")};
        waiting_.push_back(std::move(job));
        return {};
    }
    std::size_t waiting() const { return waiting_.size(); }
    void run_next() {
        ASSERT_FALSE(waiting_.empty()) << "no job is waiting";
        auto job = std::move(waiting_.front());
        waiting_.pop_front();
        job();
    }
    void run_all() {
        while (!waiting_.empty()) run_next();
    }
    // The next job ends without running: its sender is dropped unsent.
    void drop_next() {
        ASSERT_FALSE(waiting_.empty()) << "no job is waiting";
        waiting_.pop_front();
    }
    // The system refuses threads while this is set.
    bool refuse = false;

private:
    std::deque<std::function<void()>> waiting_;
};

struct TestEnvironment {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<HeldJobs> jobs = std::make_shared<HeldJobs>();
    ClockTime local_time{3, 0, 0, 0};
    std::chrono::nanoseconds upload_slice = std::chrono::milliseconds(20);

    RendererEnvironment get() const {
        RendererEnvironment out{[c = clock] { return c->time; }, [t = local_time] { return t; }, jobs};
        out.upload_slice = upload_slice;
        return out;
    }
};

// What the window's GL surface saw: every present read back just before the
// swap, with the GL errors pending then.
struct Captured {
    PixelSize size;                     // the window's size
    std::optional<PixelSize> drawable;  // its drawable's, when it differs
    PixelSize drawable_size() const { return drawable.value_or(size); }
    bool regions = true;  // false: the window cannot show part of its back buffer
    int presents = 0;
    Readback last;
    std::vector<unsigned> gl_errors;
};

class CaptureSurface final : public window::GlSurface {
public:
    CaptureSurface(std::unique_ptr<window::GlSurface> real, std::shared_ptr<Captured> captured)
        : real_(std::move(real)), captured_(std::move(captured)) {}
    PixelSize drawable_size() const override { return captured_->drawable_size(); }
    void make_current() override { real_->make_current(); }
    void swap_buffers() override {
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) captured_->gl_errors.push_back(e);
        captured_->last = gpu::testing::read_back_buffer(captured_->drawable_size());
        ++captured_->presents;
        real_->swap_buffers();
    }
    bool set_swap_interval(int interval) override { return real_->set_swap_interval(interval); }
    // The back buffer holds the whole frame: the rest of it is the last one's.
    bool can_present_region() const override { return captured_->regions && real_->can_present_region(); }
    void present_region(const window::PixelRect& rect) override {
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) captured_->gl_errors.push_back(e);
        captured_->last = gpu::testing::read_back_buffer(captured_->drawable_size());
        ++captured_->presents;
        real_->present_region(rect);
    }

private:
    std::unique_ptr<window::GlSurface> real_;
    std::shared_ptr<Captured> captured_;
};

// A hidden window of `real_size`, reported as `size` (no larger): the frame is
// drawn into its lower left corner, which is what is read back.
class CaptureWindow final : public window::ClockWindow {
public:
    CaptureWindow(const platform::SdlVideo& video, PixelSize size, PixelSize real_size = {640, 480})
        : captured(std::make_shared<Captured>()) {
        auto made = platform::SdlWindow::create(video, {.size = real_size});
        if (!made.ok()) {
            ADD_FAILURE() << made.error();
            std::abort();
        }
        real_ = std::move(made).value();
        captured->size = size;
    }
    PixelSize inner_size() const override { return captured->size; }
    double scale_factor() const override { return 1.0; }
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override {
        TRY_ASSIGN(auto surface, real_->create_gl_surface());
        return std::unique_ptr<window::GlSurface>(std::make_unique<CaptureSurface>(std::move(surface), captured));
    }
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override { return real_->create_cpu_surface(); }

    // GL errors of the renderer's context (current after its last call).
    std::vector<unsigned> gl_errors() const {
        std::vector<unsigned> errors = captured->gl_errors;
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) errors.push_back(e);
        return errors;
    }

    std::shared_ptr<Captured> captured;

private:
    std::shared_ptr<platform::SdlWindow> real_;
};

inline settings::Settings builtin_settings() {
    return settings::fill_defaults(settings::Settings{}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
}

// A 400 by 300 face on a dark blue background: a green panel that `tint_value`
// recolours, white stripes two units wide four apart (a preview drawn at a third
// of the size smears them), and a white hand turned by the hours about the
// middle.
inline std::string dial_face(std::string_view tint_value = "#00ff00", std::string_view fade = "",
                             std::string_view size = "") {
    std::string stripes;
    for (int k = 0; k < 40; ++k) {
        stripes += fmt::format(R"(<rect x="{}" y="200" width="2" height="60" fill="#ffffff"/>)", 40 + 4 * k);
    }
    const std::string fade_attribute = fade.empty() ? "" : fmt::format(R"( fade="{}")", fade);
    const std::string size_attribute = size.empty() ? "" : fmt::format(R"( size="{}")", size);
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <rect id="panel" width="400" height="200" fill="#00ff00"/>
  <g id="stripes">{}</g>
  <g id="hand"><rect x="196" y="40" width="8" height="110" fill="#ffffff"/></g>
  <metadata><morvelant{}>
    <option name="backgroundcolor" value="#102030"/>
    <tint id="panel" from="#00ff00" value="{}"{}/>
    <rotate id="hand" value="$hour * 30"/>
  </morvelant></metadata>
</svg>)",
                       stripes, size_attribute, tint_value, fade_attribute);
}

}  // namespace morvelant::core::renderer::svg::testing
