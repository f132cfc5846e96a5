#pragma once
// What the program's end-to-end tests share: each runs the program on an X server
// of its own with a settings folder of its own, drives it from outside as a user
// would, and reads what the server shows.

#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace morvelant::windows::e2e {

using namespace morvelant::core::platform::testing;
namespace fs = std::filesystem;

// A run's whole budget; every wait below is shorter. Generous: a sanitised build
// of the settings dialog took up to 19 s to show on a loaded machine, and a wait
// ends as soon as what it waits for is there.
constexpr auto RUN = 60s;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};
inline Rgb rgb_of(std::uint32_t pixel) {
    return {static_cast<int>(pixel >> 16) & 0xff, static_cast<int>(pixel >> 8) & 0xff, static_cast<int>(pixel) & 0xff};
}

// The pixels of a part of the screen.
class Screen {
public:
    Screen(Display* display, int x, int y, unsigned width, unsigned height)
        : x_(x),
          y_(y),
          image_(XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap)) {}
    ~Screen() {
        if (image_) XDestroyImage(image_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Whether the server gave the pixels: nothing else reads them otherwise.
    bool read() const { return image_ != nullptr; }
    // How many pixels match.
    int count(const std::function<bool(Rgb)>& match) const {
        int n = 0;
        for (int y = 0; image_ && y < image_->height; ++y) {
            for (int x = 0; x < image_->width; ++x) {
                n += match(rgb_of(static_cast<std::uint32_t>(XGetPixel(image_, x, y)))) ? 1 : 0;
            }
        }
        return n;
    }
    Rgb at(int x, int y) const { return rgb_of(static_cast<std::uint32_t>(XGetPixel(image_, x - x_, y - y_))); }

private:
    int x_;
    int y_;
    XImage* image_;
};

inline bool black(Rgb c) { return c.r < 8 && c.g < 8 && c.b < 8; }

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateXServer::start();
        ASSERT_TRUE(server_) << "Xvfb could not be started";
        config_ = fs::temp_directory_path() / ("zembrant_e2e_" + std::to_string(getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(config_);
        fs::create_directories(config_);
    }
    void TearDown() override { fs::remove_all(config_); }

    Display* x() const { return server_->display(); }
    fs::path settings_file() const { return config_ / "morvelant" / "settings.reg"; }

    // The program with its log on standard output, each line without its time,
    // level and target; logged from level info unless `env` sets MORVELANT_LOG.
    std::unique_ptr<Process> start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        return start_on(*server_, args, std::move(env));
    }
    // The same on another X server.
    std::unique_ptr<Process> start_on(const PrivateXServer& server, const std::vector<std::string>& args,
                                      std::vector<std::string> env = {}) {
        std::vector<std::string> argv{"/bin/bash", "-c",
                                      "unset MORVELANT_LOG_FILE; set -o pipefail; "
                                      "\"$0\" \"$@\" 2>&1 | sed -u 's/^\\[[^]]*\\] //'",
                                      ZEMBRANT};
        argv.insert(argv.end(), args.begin(), args.end());
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.starts_with("MORVELANT_LOG="); })) {
            env.push_back("MORVELANT_LOG=info");
        }
        env.push_back("XDG_CONFIG_HOME=" + config_.string());
        env.push_back("MORVELANT_LOG_STYLE=never");
        auto process = Process::spawn(argv, server.name(), env);
        EXPECT_TRUE(process);
        return process;
    }
    // Starts the program and waits for its first drawn frame.
    std::unique_ptr<Process> start_drawn(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        return start_drawn_on(*server_, args, std::move(env));
    }
    std::unique_ptr<Process> start_drawn_on(const PrivateXServer& server, const std::vector<std::string>& args,
                                            std::vector<std::string> env = {}) {
        auto process = start_on(server, args, std::move(env));
        if (process) {
            EXPECT_TRUE(process->wait_for_line("First frame rendered", RUN)) << process->transcript();
        }
        return process;
    }
    int tool(const std::vector<std::string>& argv) const { return run_tool(argv, server_->name()); }
    int tool_on(const PrivateXServer& server, const std::vector<std::string>& argv) const {
        return run_tool(argv, server.name());
    }

    // The program's top-level window ("Morvelant"), or 0.
    ::Window program_window() const {
        ::Window root_return = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(x(), DefaultRootWindow(x()), &root_return, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(x(), children[i], &name) && name) {
                    found = std::string(name) == "Morvelant" ? children[i] : 0;
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    void expect_exit(Process& run, int status, std::string_view line = {}) {
        if (!line.empty()) {
            EXPECT_TRUE(run.wait_for_line(line, RUN)) << run.transcript();
        }
        EXPECT_EQ(run.wait_exit(RUN), status) << run.transcript();
    }

    std::unique_ptr<PrivateXServer> server_;
    fs::path config_;
};

}  // namespace morvelant::windows::e2e
