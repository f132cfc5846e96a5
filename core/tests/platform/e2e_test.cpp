// End-to-end runs of the driver program with the real loop and windows, each on an
// X server of its own, driven from outside as a user or another program would.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

#include "e2e_support.h"

namespace morvelant::core::platform::testing {
namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateXServer::start();
        ASSERT_TRUE(server_) << "Xvfb could not be started";
    }
    Display* x() const { return server_->display(); }
    const std::string& display() const { return server_->name(); }
    int tool(const std::vector<std::string>& argv, std::string* output = nullptr) const {
        return run_tool(argv, display(), output);
    }
    // Starts the driver and waits until its window is shown and drawn.
    std::unique_ptr<Process> driver(const std::vector<std::string>& args, ::Window* window = nullptr) {
        auto process = start_driver(args, display());
        EXPECT_TRUE(process);
        if (!process) {
            return nullptr;
        }
        const auto ready = process->wait_for_line("ready");
        EXPECT_TRUE(ready) << process->transcript();
        ready_ = ready.value_or("");
        if (ready && window) {
            *window = ready_window(*ready);
        }
        return process;
    }

    std::unique_ptr<PrivateXServer> server_;
    std::string ready_;  // the driver's last "ready" line
};

TEST_F(EndToEnd, FullScreenCoversABareServerAndAKeyPressEndsTheRun) {
    ::Window window = 0;
    auto run = driver({"--fullscreen", "--exit-on-input", "--pattern", "--hide-cursor"}, &window);
    ASSERT_TRUE(run);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x(), window, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 1920);
    EXPECT_EQ(attributes.height, 1080);
    // The white frame sits on the screen's edges; the quarters are the right way up.
    EXPECT_EQ(root_pixel(x(), 0, 0), 0xffffffu);
    EXPECT_EQ(root_pixel(x(), 1919, 1079), 0xffffffu);
    EXPECT_EQ(root_pixel(x(), 10, 10), 0xc81e5au);
    EXPECT_EQ(root_pixel(x(), 1900, 1070), 0xe0c020u);
    // The window took the keyboard focus, though no window manager gives it.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x(), &focus, &revert);
    EXPECT_EQ(focus, window);

    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    EXPECT_TRUE(run->wait_for_line("exit: key pressed")) << run->transcript();
    EXPECT_EQ(run->wait_exit(), 0);
}

TEST_F(EndToEnd, KeysHeldAcrossAFocusChangeDoNotEndTheRun) {
    const ::Window other = make_window(x(), 0, 0, 50, 50);
    ASSERT_EQ(tool({"xdotool", "mousemove", "500", "500"}), 0);
    ::Window window = 0;
    auto run = driver({"--fullscreen", "--exit-on-input"}, &window);
    ASSERT_TRUE(run);
    // The server sends events in order: once the driver reports a pointer move made
    // after a focus change, it has handled that change too. The moves stay within
    // the 10 pixels that would end the run.
    const auto handled_since = [&](const char* x_pos) {
        EXPECT_EQ(tool({"xdotool", "mousemove", x_pos, "500"}), 0);
        return run->wait_for_line(std::string("event pointer ") + x_pos + " 500").has_value();
    };
    // The key goes down while another window has the focus; SDL makes up a key
    // event for it when the focus comes to ours, and another when it leaves.
    XSetInputFocus(x(), other, RevertToParent, CurrentTime);
    XSync(x(), False);
    ASSERT_EQ(tool({"xdotool", "keydown", "shift"}), 0);
    XSetInputFocus(x(), window, RevertToParent, CurrentTime);
    XSync(x(), False);
    EXPECT_TRUE(handled_since("503")) << run->transcript();
    XSetInputFocus(x(), other, RevertToParent, CurrentTime);
    XSync(x(), False);
    EXPECT_TRUE(handled_since("506")) << run->transcript();
    EXPECT_FALSE(run->saw_line("event key")) << run->transcript();
    EXPECT_FALSE(run->wait_exit(0ms)) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "keyup", "shift"}), 0);
    // A real key still ends it once the window has the focus again.
    XSetInputFocus(x(), window, RevertToParent, CurrentTime);
    XSync(x(), False);
    ASSERT_EQ(tool({"xdotool", "key", "space"}), 0);
    EXPECT_TRUE(run->wait_for_line("exit: key pressed")) << run->transcript();
    EXPECT_EQ(run->wait_exit(), 0);
}

TEST_F(EndToEnd, PointerIsReportedInScreenPixelsWithoutAJumpAndEndsTheRunPastTenPixels) {
    ASSERT_EQ(tool({"xdotool", "mousemove", "500", "500"}), 0);
    auto run = driver({"--fullscreen", "--exit-on-input"});
    ASSERT_TRUE(run);
    // The first position reported is where the pointer is, not relative to a place
    // the window held before it went full screen.
    const auto first = run->wait_for_line("event pointer");
    ASSERT_TRUE(first) << run->transcript();
    EXPECT_EQ(*first, "event pointer 500 500");
    ASSERT_EQ(tool({"xdotool", "mousemove", "505", "500"}), 0);
    EXPECT_TRUE(run->wait_for_line("event pointer 505 500")) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "mousemove", "511", "500"}), 0);
    EXPECT_TRUE(run->wait_for_line("exit: mouse moved")) << run->transcript();
    EXPECT_EQ(run->wait_exit(), 0);
    // The run ended on the move past 10 pixels, not on the one before it.
    const auto& lines = run->lines();
    const auto exit_line = std::find(lines.begin(), lines.end(), "exit: mouse moved");
    ASSERT_NE(exit_line, lines.begin()) << run->transcript();
    EXPECT_EQ(*(exit_line - 1), "event pointer 511 500") << run->transcript();
}

TEST_F(EndToEnd, ClosingOrDestroyingTheWindowEndsTheRun) {
    struct Case {
        const char* how;
        const char* expected;
    };
    const Case cases[] = {
        {"delete", "event close requested"},   // the window manager's close button
        {"windowclose", "event destroyed"},    // XDestroyWindow from another client
        {"sigterm", "event close requested"},  // the session ending
        {"windowkill", "event destroyed"},     // xkill: our connection is closed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ::Window window = 0;
        auto run = driver({}, &window);
        ASSERT_TRUE(run);
        const std::string id = std::to_string(window);
        if (std::string(c.how) == "delete") {
            send_delete_window(x(), window);
        } else if (std::string(c.how) == "sigterm") {
            run->signal(SIGTERM);
        } else {
            ASSERT_EQ(tool({"xdotool", c.how, id}), 0);
        }
        EXPECT_TRUE(run->wait_for_line(c.expected)) << run->transcript();
        EXPECT_EQ(run->wait_exit(), 0) << run->transcript();
    }
}

TEST_F(EndToEnd, PreviewFillsItsParentFollowsItsSizeAndEndsPromptlyWhenTheParentGoes) {
    struct Case {
        bool argb;
        const char* draw;
    };
    for (const auto& c : {Case{false, "gl"}, Case{true, "gl"}, Case{true, "cpu"}}) {
        SCOPED_TRACE(std::string(c.argb ? "argb parent, " : "plain parent, ") + c.draw);
        const ::Window parent = make_window(x(), 100, 100, 640, 480, c.argb);
        ::Window window = 0;
        auto run = driver({"--preview", std::to_string(parent), "--draw", c.draw, "--color", "33cc66"}, &window);
        ASSERT_TRUE(run);
        // An alpha-channel parent must not cost the preview its OpenGL.
        EXPECT_FALSE(run->saw_line("no gl")) << run->transcript();
        EXPECT_TRUE(ready_.ends_with(" 640x480")) << run->transcript();
        EXPECT_TRUE(wait_for_pixel(x(), 100 + 639, 100 + 479, 0x33cc66));
        ::Window root = 0;
        ::Window found_parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(x(), window, &root, &found_parent, &children, &count);
        XFree(children);
        EXPECT_EQ(found_parent, parent);

        XResizeWindow(x(), parent, 320, 200);
        XSync(x(), False);
        EXPECT_TRUE(run->wait_for_line("event resized 320x200")) << run->transcript();

        // The driver sets no wake-up instants: unless the parent's end wakes the
        // loop by itself, it never hears of it.
        XDestroyWindow(x(), parent);
        XSync(x(), False);
        EXPECT_TRUE(run->wait_for_line("event destroyed")) << run->transcript();
        EXPECT_EQ(run->wait_exit(), 0) << run->transcript();
    }
}

TEST_F(EndToEnd, ABadPreviewParentGivesAClearErrorNotAnXErrorExit) {
    const Pixmap pixmap = XCreatePixmap(x(), DefaultRootWindow(x()), 8, 8, DefaultDepth(x(), DefaultScreen(x())));
    XSetWindowAttributes set{};
    const ::Window input_only =
        XCreateWindow(x(), DefaultRootWindow(x()), 0, 0, 10, 10, 0, 0, InputOnly, CopyFromParent, 0, &set);
    XSync(x(), False);
    struct Case {
        std::string id;
        const char* error;
    };
    const Case cases[] = {
        {std::to_string(pixmap), "is not a window on this display: BadWindow"},
        {std::to_string(input_only), "is an input-only window"},
        {"0x1fffff0", "is not a window on this display: BadWindow"},
        {"0", "0 is not a window"},
        {"4294967296", "does not fit in 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto run = start_driver({"--preview", c.id}, display());
        ASSERT_TRUE(run);
        const auto error = run->wait_for_line("error: ");
        ASSERT_TRUE(error) << run->transcript();
        EXPECT_TRUE(error->starts_with("error: Cannot create the window: ")) << *error;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_EQ(run->wait_exit(), 3) << run->transcript();
    }
}

TEST_F(EndToEnd, AnUncoveredWindowIsPresentedAgainAtOnce) {
    struct Case {
        const char* draw;
        std::vector<std::string> args;
    };
    // The CPU picture is presented once only: showing it again is the platform's job.
    const Case cases[] = {{"cpu", {"--draw", "cpu", "--present-once"}}, {"gl", {"--draw", "gl"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        ::Window window = 0;
        auto run = driver(c.args, &window);
        ASSERT_TRUE(run);
        int cx = 0;
        int cy = 0;
        ::Window child = 0;
        XTranslateCoordinates(x(), window, DefaultRootWindow(x()), 400, 300, &cx, &cy, &child);
        ASSERT_TRUE(wait_for_pixel(x(), cx, cy, 0xc81e5a)) << run->transcript();
        const ::Window cover = make_window(x(), cx - 100, cy - 100, 200, 200, false, 0xffffff);
        ASSERT_TRUE(wait_for_pixel(x(), cx, cy, 0xffffff));
        XDestroyWindow(x(), cover);
        XSync(x(), False);
        EXPECT_TRUE(wait_for_pixel(x(), cx, cy, 0xc81e5a)) << run->transcript();
        EXPECT_TRUE(run->saw_line("event redraw exposed")) << run->transcript();
        send_delete_window(x(), window);
        EXPECT_EQ(run->wait_exit(), 0);
    }
}

TEST_F(EndToEnd, WithoutOpenGLTheCpuSurfaceStillShowsInEveryKindOfWindow) {
    // No driver at all, or one that cannot make a 3.3 core context.
    for (const char* env : {"LIBGL_DRIVERS_PATH=/nonexistent", "MESA_GL_VERSION_OVERRIDE=3.0"}) {
        for (const bool preview : {false, true}) {
            SCOPED_TRACE(std::string(env) + (preview ? ", preview" : ", top-level"));
            const ::Window parent = make_window(x(), 100, 100, 320, 240);
            std::vector<std::string> args{"--draw", "gl", "--color", "2050c0"};
            if (preview) {
                args.insert(args.end(), {"--preview", std::to_string(parent)});
            }
            auto run = start_driver(args, display(), {env});
            ASSERT_TRUE(run);
            const auto ready = run->wait_for_line("ready");
            ASSERT_TRUE(ready) << run->transcript();
            EXPECT_TRUE(run->saw_line("no gl: ")) << run->transcript();
            ::Window child = 0;
            int cx = 0;
            int cy = 0;
            XTranslateCoordinates(x(), ready_window(*ready), DefaultRootWindow(x()), 10, 10, &cx, &cy, &child);
            EXPECT_TRUE(wait_for_pixel(x(), cx, cy, 0x2050c0)) << run->transcript();
            run->signal(SIGTERM);
            EXPECT_EQ(run->wait_exit(), 0) << run->transcript();
            XDestroyWindow(x(), parent);
        }
    }
}

TEST_F(EndToEnd, LogicalSizesFollowTheDesktopScaleAndItsChangesAreReported) {
    set_resources(x(), "Xft.dpi:\t144\nXft.antialias:\t1\n");
    auto run = driver({});
    ASSERT_TRUE(run);
    // 800x600 logical units at 144 dpi.
    EXPECT_TRUE(ready_.ends_with(" 1200x900")) << run->transcript();
    set_resources(x(), "Xft.dpi:\t96\n");
    EXPECT_TRUE(run->wait_for_line("event scale 1.000000")) << run->transcript();
    run->signal(SIGTERM);
    EXPECT_EQ(run->wait_exit(), 0);
}

}  // namespace
}  // namespace morvelant::core::platform::testing
