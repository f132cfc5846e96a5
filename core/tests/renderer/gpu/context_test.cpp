// create_gpu_context: its three failures with their kinds, the adapter log line, the
// surface configuration, and acquiring frames (at a new size too).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "log/log.h"

extern char** environ;

namespace morvelant::core::renderer::gpu::testing {
namespace {

using Kind = RendererError::Kind;

// A window that cannot give a GL surface, for the reason given.
class RefusingWindow final : public window::ClockWindow {
public:
    explicit RefusingWindow(window::GlSurfaceError error) : error_(std::move(error)) {}
    PixelSize inner_size() const override { return {640, 480}; }
    double scale_factor() const override { return 1.0; }
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override {
        return Err{error_};
    }
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override { return Err{std::string("none")}; }

private:
    window::GlSurfaceError error_;
};

TEST(CreateGpuContext, WindowFailuresAreNoGpuWithTheirTexts) {
    using SurfaceKind = window::GlSurfaceError::Kind;
    struct Case {
        window::GlSurfaceError error;
        const char* message;
    } cases[] = {
        {{SurfaceKind::NoGl, "the display offers no OpenGL (no GLX)"},
         "Failed to find adapter: the display offers no OpenGL (no GLX)"},
        {{SurfaceKind::NoSurface, "BadMatch"}, "Failed to create surface: BadMatch"},
    };
    for (const auto& c : cases) {
        auto context = create_gpu_context(std::make_shared<RefusingWindow>(c.error));
        ASSERT_FALSE(context.ok());
        EXPECT_EQ(context.error().kind, Kind::NoGpu);
        EXPECT_EQ(context.error().message, c.message);
        EXPECT_EQ(fmt::format("{}", context.error()), c.message);
    }
    auto none = create_gpu_context(nullptr);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, Kind::NoGpu);
}

// The probe runs create_gpu_context in a fresh process, so the environment is read
// before the GL library is first loaded. With `own_server` it runs on an X server of
// its own started under the same environment (the server's GLX reads it too).
std::string run_probe(const std::vector<std::string>& extra_environment, bool own_server) {
    std::vector<std::string> environment(extra_environment);
    for (char** e = environ; *e; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args;
    if (own_server) {
        args = {"xvfb-run", "-a", "-s", "-nolisten tcp"};
    }
    args.insert(args.end(), {ZEMBRANT_GPU_PROBE, "context"});
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        return "pipe failed";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) {
        return "cannot start " + args[0];
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
    return text;
}

TEST(CreateGpuContext, NoGlOrAContextBelowThreeThreeIsNoGpuFailedToFindAdapter) {
    struct Case {
        const char* environment;
        bool own_server;
        const char* starts_with;
    } cases[] = {
        {"ZEMBRANT_PROBE=plain", false, "ok llvmpipe"},
        // No GLX at all: the server has no GL driver either.
        {"LIBGL_DRIVERS_PATH=/nonexistent", true, "NoGpu: Failed to find adapter: the display offers no OpenGL"},
        // GL, but no 3.3 core context.
        {"MESA_GL_VERSION_OVERRIDE=3.0", false, "NoGpu: Failed to find adapter: no OpenGL 3.3 core context"},
    };
    for (const auto& c : cases) {
        const std::string output = run_probe({c.environment}, c.own_server);
        EXPECT_EQ(output.rfind(c.starts_with, 0), 0u) << c.environment << ": " << output;
    }
}

// What a sized window's surface shows and was asked.
struct Sizing {
    PixelSize drawable{64, 48};
    std::vector<int> intervals;
    bool regions = false;  // whether it shows a part of its back buffer alone
    int swaps = 0;
};

// Passes GL calls through to the real surface, with a drawable size of our choosing.
class SizedSurface final : public window::GlSurface {
public:
    SizedSurface(std::unique_ptr<window::GlSurface> real, Sizing* sizing) : real_(std::move(real)), sizing_(sizing) {}
    PixelSize drawable_size() const override { return sizing_->drawable; }
    void make_current() override { real_->make_current(); }
    void swap_buffers() override {
        ++sizing_->swaps;
        real_->swap_buffers();
    }
    bool set_swap_interval(int interval) override {
        sizing_->intervals.push_back(interval);
        return real_->set_swap_interval(interval);
    }
    bool can_present_region() const override { return sizing_->regions; }
    void present_region(const window::PixelRect&) override {
        if (!sizing_->regions) swap_buffers();
    }

private:
    std::unique_ptr<window::GlSurface> real_;
    Sizing* sizing_;
};

class SizedWindow final : public window::ClockWindow {
public:
    explicit SizedWindow(std::shared_ptr<window::ClockWindow> real) : real_(std::move(real)) {}
    PixelSize inner_size() const override { return {64, 48}; }
    double scale_factor() const override { return 1.0; }
    Result<std::unique_ptr<window::GlSurface>, window::GlSurfaceError> create_gl_surface() override {
        TRY_ASSIGN(auto surface, real_->create_gl_surface());
        return std::unique_ptr<window::GlSurface>(std::make_unique<SizedSurface>(std::move(surface), &sizing));
    }
    Result<std::unique_ptr<window::CpuSurface>> create_cpu_surface() override { return real_->create_cpu_surface(); }

    Sizing sizing;

private:
    std::shared_ptr<window::ClockWindow> real_;
};

class Context : public GpuTest {};

TEST_F(Context, LogsTheAdapterAndConfiguresTheFirstModesAtTheWindowSize) {
    auto made = platform::SdlWindow::create(gl().video(), {.size = {64, 48}});
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = std::make_shared<SizedWindow>(*made);
    log::Capture capture(log::parse_filter("info"));
    auto context = create_gpu_context(window);
    ASSERT_TRUE(context.ok()) << context.error().message;
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("INFO  morvelant_core::renderer::svg::renderer] GPU adapter: llvmpipe ("),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(") (Gl, Cpu)"), std::string::npos) << lines[0];

    const SurfaceConfiguration& config = context->surface_config;
    EXPECT_EQ(config.format, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(config.width, 64u);
    EXPECT_EQ(config.height, 48u);
    EXPECT_EQ(config.present_mode, PresentMode::Fifo);
    EXPECT_EQ(config.alpha_mode, CompositeAlphaMode::Opaque);
    EXPECT_EQ(config.desired_maximum_frame_latency, 2u);
    // FIFO asked for an interval of 1; Xvfb refuses it, which is no failure.
    EXPECT_EQ(window->sizing.intervals, std::vector<int>{1});
    EXPECT_GE(context->device->limits().max_texture_dimension_2d, 8192u);
}

TEST_F(Context, AFrameIsRefusedOnlyForADrawableWithoutArea) {
    auto made = platform::SdlWindow::create(gl().video(), {.size = {64, 48}});
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = std::make_shared<SizedWindow>(*made);
    auto context = create_gpu_context(window);
    ASSERT_TRUE(context.ok()) << context.error().message;
    auto& surface = *context->surface;

    // A foreign window that grew without telling us: drawn at its real size.
    window->sizing.drawable = {100, 50};
    auto grown = surface.get_current_texture();
    ASSERT_TRUE(grown.ok()) << grown.error();
    EXPECT_EQ(grown->view.size(), (PixelSize{100, 50}));
    EXPECT_TRUE(grown->view.is_window_frame());

    window->sizing.drawable = {0, 50};
    auto empty = surface.get_current_texture();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "the window has no area (0x50)");

    // Configure again, as a renderer does after a refused frame; the next one comes.
    surface.configure(*context->device, context->surface_config);
    window->sizing.drawable = {64, 48};
    EXPECT_TRUE(surface.get_current_texture().ok());
}

// A window shown in part is never swapped, and a GL drawable may learn its
// window's new size at a swap alone (Mesa's software GLX does): a frame of
// another size than the back buffer's is preceded by one swap, and no other is.
TEST_F(Context, AWindowShownInPartIsSwappedBeforeAFrameOfANewSizeAlone) {
    const auto shown_in_part = [&] {
        auto made = platform::SdlWindow::create(gl().video(), {.size = {64, 48}});
        EXPECT_TRUE(made.ok()) << made.error();
        auto window = std::make_shared<SizedWindow>(*made);
        window->sizing.regions = true;
        return window;
    };
    {
        auto window = shown_in_part();
        auto context = create_gpu_context(window);
        ASSERT_TRUE(context.ok()) << context.error().message;
        auto& surface = *context->surface;
        Sizing& sizing = window->sizing;
        const auto frame_at = [&](PixelSize size) {
            sizing.drawable = size;
            auto frame = surface.get_current_texture();
            EXPECT_TRUE(frame.ok());
            if (frame.ok()) {
                EXPECT_EQ(frame->view.size(), size);
            }
            surface.present_region({0, 0, 4, 4});
            return sizing.swaps;
        };
        EXPECT_EQ(frame_at({64, 48}), 0);  // the size the context was made at
        EXPECT_EQ(frame_at({100, 50}), 1);
        EXPECT_EQ(frame_at({100, 50}), 1);
        EXPECT_EQ(frame_at({64, 48}), 2);
        // A frame swapped whole lets the back buffer take the size it finds next.
        surface.present();
        EXPECT_EQ(frame_at({80, 60}), 3);
        EXPECT_EQ(frame_at({80, 60}), 3);
        // A window whose every frame is swapped whole takes every size by itself:
        // the present's swap alone.
        sizing.regions = false;
        EXPECT_EQ(frame_at({50, 40}), 4);
    }
    {
        // Resized before its first frame: the drawable took its size when the
        // context was made current.
        auto window = shown_in_part();
        auto context = create_gpu_context(window);
        ASSERT_TRUE(context.ok()) << context.error().message;
        window->sizing.drawable = {120, 90};
        ASSERT_TRUE(context->surface->get_current_texture().ok());
        EXPECT_EQ(window->sizing.swaps, 1);
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::gpu::testing
