// End-to-end runs of the program itself, each on an X server of its own with a
// settings folder of its own, driven from outside as a user would.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "program_fixture.h"

namespace morvelant::windows {
namespace {

using namespace e2e;

TEST_F(Program, AKeyPressEndsAFullScreenRun) {
    auto run = start_drawn({"/s"});
    ASSERT_TRUE(run);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
}

// The drawing service of the program started with `face`, found among the
// processes: a child named zembrant-draw of the zembrant whose command line
// names the face. 0 when there is none.
pid_t drawing_service_of(const fs::path& face) {
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto parent_of = [&](const std::string& pid) {
        const std::string stat = read(fs::path("/proc") / pid / "stat");
        const std::size_t end = stat.rfind(')');
        return end == std::string::npos ? 0 : std::atoi(stat.c_str() + end + 4);
    };
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            read(entry.path() / "comm") != "zembrant-draw\n") {
            continue;
        }
        const std::string parent = std::to_string(parent_of(pid));
        if (read(fs::path("/proc") / parent / "cmdline").find(face.string()) != std::string::npos) {
            return static_cast<pid_t>(std::stoi(pid));
        }
    }
    return 0;
}

TEST_F(Program, AKeyEndsTheRunWhileTheMainThreadWaitsOnTheDrawingProcess) {
    const fs::path face = config_ / "hand.svg";
    std::ofstream(face) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
  <rect width="200" height="200" fill="#00004c"/>
  <g id="hand"><rect x="97" y="20" width="6" height="80" fill="#00ff00"/></g>
  <metadata><morvelant><rotate id="hand" value="$second * 6"/></morvelant></metadata>
</svg>)svg";
    auto run = start_drawn({face.string()});
    ASSERT_TRUE(run);
    // Drawing processes that take no more requests: a resize, which redraws the
    // still layers and the moving parts on the main thread, waits on them for
    // good. The service and every process it started make a process group.
    const pid_t service = drawing_service_of(face);
    ASSERT_NE(service, 0) << run->transcript();
    ASSERT_EQ(kill(-service, SIGSTOP), 0);
    const ::Window window = program_window();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(tool({"xdotool", "windowsize", std::to_string(window), "1500", "900"}), 0);
    ASSERT_TRUE(run->wait_for_line("Resizing to 1500x900", RUN)) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
    // The wait was given up for the key, not left to its deadline.
    EXPECT_TRUE(run->saw_line("The still layers keep their old size: the drawing was given up")) << run->transcript();
    kill(-service, SIGCONT);
}

TEST_F(Program, APointerMovedMoreThanTenPixelsEndsIt) {
    ASSERT_EQ(tool({"xdotool", "mousemove", "500", "500"}), 0);
    auto run = start_drawn({});
    ASSERT_TRUE(run);
    // Within 10 px of where the pointer was first seen, whether that was at the
    // start or at the first move. The key comes after the moves, so a run that
    // ends on it was not ended by them.
    ASSERT_EQ(tool({"xdotool", "mousemove", "504", "504"}), 0);
    ASSERT_EQ(tool({"xdotool", "mousemove", "507", "500"}), 0);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
    EXPECT_FALSE(run->saw_line("Exiting: mouse moved")) << run->transcript();

    auto moved = start_drawn({});
    ASSERT_TRUE(moved);
    ASSERT_EQ(tool({"xdotool", "mousemove", "504", "504"}), 0);
    ASSERT_EQ(tool({"xdotool", "mousemove", "520", "500"}), 0);
    expect_exit(*moved, 0, "Exiting: mouse moved");
}

TEST_F(Program, AnInvalidPreviewHandleOpensAWindowOfItsOwnThatClosingEnds) {
    auto run = start_drawn({"/p", " 12345"});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->saw_line("Invalid preview window handle:  12345")) << run->transcript();
    const ::Window window = program_window();
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x(), window, &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);
    // Keys do not end a run that is not full screen.
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    send_delete_window(x(), window);
    expect_exit(*run, 0, "Window closed");
    EXPECT_FALSE(run->saw_line("Exiting"));
}

TEST_F(Program, APreviewDrawsIntoItsWindowAndEndsWhenThatWindowGoes) {
    const ::Window parent = make_window(x(), 100, 100, 320, 240, false, 0x404040);
    auto run = start_drawn({"/p", std::to_string(parent)});
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->saw_line("Invalid preview")) << run->transcript();
    eventually(
        [&] {
            const Screen inside(x(), 100, 100, 320, 240);
            bool corners = true;
            for (const auto& [cx, cy] : {std::pair{101, 101}, {418, 101}, {101, 338}, {418, 338}}) {
                corners = corners && black(inside.at(cx, cy));
            }
            return corners && inside.count(black) > 320 * 240 / 2;
        },
        RUN);
    {
        // The parent's grey is painted over to its corners; the screen around it is not.
        const Screen inside(x(), 100, 100, 320, 240);
        EXPECT_GT(inside.count(black), 320 * 240 / 2);
        for (const auto& [cx, cy] : {std::pair{101, 101}, {418, 101}, {101, 338}, {418, 338}}) {
            const Rgb c = inside.at(cx, cy);
            EXPECT_TRUE(black(c)) << cx << "," << cy << ": " << c.r << " " << c.g << " " << c.b;
        }
        const Screen outside(x(), 0, 0, 100, 100);
        EXPECT_EQ(outside.count(black), 100 * 100);
    }
    XDestroyWindow(x(), parent);
    XSync(x(), False);
    expect_exit(*run, 0, "Window closed");
}

TEST_F(Program, PreviewWithoutAHandleEndsWithStatusOne) {
    auto run = start({"/p"});
    ASSERT_TRUE(run);
    expect_exit(*run, 1, "Preview mode requires window handle");
    auto with_colon = start({"/P:12345"});
    ASSERT_TRUE(with_colon);
    expect_exit(*with_colon, 1, "Preview mode requires window handle");
}

TEST_F(Program, AFaceFileThatDoesNotExistLogsItsErrorAndShowsNothing) {
    auto run = start({(config_ / "clock.svg").string()});
    ASSERT_TRUE(run);
    expect_exit(*run, 0, "Renderer creation failed: Failed to load SVG: ");
    EXPECT_FALSE(run->saw_line("First frame rendered"));
}

TEST_F(Program, ArgumentsThatAreNoFaceOrNoTextEndWithStatusOne) {
    std::ofstream(config_ / "notes.txt") << "not a face";
    auto notes = start({(config_ / "notes.txt").string()});
    ASSERT_TRUE(notes);
    expect_exit(*notes, 1, "Error: Unsupported file format: ");
    auto bytes = start({"/s", "--color", "\xff\xfe"});
    ASSERT_TRUE(bytes);
    expect_exit(*bytes, 1, "Error: argument 3 is not valid UTF-8 text");
}

TEST_F(Program, WithoutOpenGlTheMessageScreenTakesTheClocksPlace) {
    auto run = start_drawn({"/s"}, {"LIBGL_DRIVERS_PATH=/nonexistent"});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->saw_line("No GPU, showing a message instead of the clock: ")) << run->transcript();
    eventually(
        [&] {
            return Screen(x(), 852, 324, 216, 216).count([](Rgb c) { return c.b > 150 && c.b > c.r + 60; }) > 1000 &&
                   Screen(x(), 480, 585, 960, 40).count([](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }) >
                       500 &&
                   Screen(x(), 480, 630, 960, 60).count([](Rgb c) { return c.r > 120 && c.r == c.g && c.g == c.b; }) >
                       300;
        },
        RUN);
    // 1920 x 1080: the logo is 216 px square above the middle, the title's
    // baseline near row 616, the two lines below it, all on black.
    const Screen logo(x(), 852, 324, 216, 216);
    EXPECT_GT(logo.count([](Rgb c) { return c.b > 150 && c.b > c.r + 60; }), 1000);  // the teal rim
    const Screen title(x(), 480, 585, 960, 40);
    EXPECT_GT(title.count([](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }), 500);  // #e0e0e0 text
    const Screen lines(x(), 480, 630, 960, 60);
    EXPECT_GT(lines.count([](Rgb c) { return c.r > 120 && c.r == c.g && c.g == c.b; }), 300);  // #a0a0a0 text
    const Screen top(x(), 0, 0, 1920, 300);
    EXPECT_EQ(top.count(black), 1920 * 300);
    ASSERT_EQ(tool({"xdotool", "key", "Escape"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
}

TEST_F(Program, TheSettingsDialogClosedWithEscapeEndsWithStatusZero) {
    auto run = start({"/c"});
    ASSERT_TRUE(run);
    // The dialog is up once a window of its title is mapped.
    const bool shown = eventually(
        [&] {
            return tool({"xdotool", "search", "--onlyvisible", "--name", "Zembrant Settings"}) == 0;
        },
        RUN, 100ms);
    ASSERT_TRUE(shown) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "key", "Escape"}), 0);
    expect_exit(*run, 0);
    EXPECT_FALSE(fs::exists(settings_file()));  // cancelled: nothing saved
}

// The built-in face at 1920 x 1080: 550 x 400 units drawn within 90 % of each
// side (2.43 px a unit) about the centre, the badge's wordmark under it. The second hand alone reaches past
// 400 px from the centre (its tip at 464 px, the minute hand's at 371 px); the
// dome's rim lies near 478 px.
constexpr int CX = 960;
constexpr int CY = 540;

struct FaceCount {
    int green = 0;      // the hands' green, any shade
    int red = 0;        // the hands' red, any shade
    int far_green = 0;  // green past 400 px from the centre: the second hand's tip
    int grey = 0;       // the dome's whites over black (the badge below it left out)
};
FaceCount count_face(Display* display) {
    const Screen screen(display, 0, 0, 1920, 1080);
    FaceCount n;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const Rgb c = screen.at(x, y);
            const bool green = c.g > 40 && c.g > c.r + 30 && c.g > c.b + 30;
            n.green += green;
            n.red += c.r > 40 && c.r > c.g + 30 && c.r > c.b + 30;
            n.far_green += green && (x - CX) * (x - CX) + (y - CY) * (y - CY) > 400 * 400;
            const bool in_dome = (x - CX) * (x - CX) + (y - CY) * (y - CY) < 490 * 490 && y < 1000;
            n.grey += in_dome && c.r > 30 && std::abs(c.r - c.g) < 16 && std::abs(c.g - c.b) < 16;
        }
    }
    return n;
}

// A face with text: its preparation, on a worker, is the first in the program
// to lay out text and so the first to read the font configuration. Given a
// FIFO as that configuration, the preparation waits until the test writes it,
// however fast or busy the machine: the loading indicator can be watched.
constexpr std::string_view TEXT_FACE =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 550 400" width="550" height="400">
  <rect width="550" height="400" fill="#00004c"/>
  <text x="20" y="380" font-family="sans-serif" font-size="24" fill="#ffffff">12</text>
  <g id="hand" transform="translate(275 200)"><rect x="-4" y="-150" width="8" height="150" fill="#00ff00"/></g>
  <metadata><morvelant><rotate id="hand" value="$second * 6"/></morvelant></metadata>
</svg>
)svg";

// The font configuration as a FIFO: whoever reads it first waits in open()
// until release() writes the system's configuration into it. A reader left
// waiting goes with its process.
class HeldFontConfig {
public:
    explicit HeldFontConfig(fs::path path) : path_(std::move(path)) { created_ = mkfifo(path_.c_str(), 0600) == 0; }

    bool created() const { return created_; }
    std::string env() const { return "FONTCONFIG_FILE=" + path_.string(); }
    // Lets the reader go on: false when nobody opened the FIFO in time.
    bool release() {
        if (!created_ || released_) {
            return released_;
        }
        int fd = -1;
        // Without a reader yet, a non-blocking open fails (ENXIO) instead of waiting.
        eventually([&] { return (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, RUN, 10ms);
        if (fd < 0) {
            return false;
        }
        constexpr std::string_view config =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include></fontconfig>\n";
        released_ = write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
        close(fd);
        return released_;
    }

private:
    fs::path path_;
    bool created_ = false;
    bool released_ = false;
};

bool teal(Rgb c) { return c.b > 150 && c.g > 100 && c.r < 80; }

TEST_F(Program, ShowsTheLoadingIndicatorThenTheClock) {
    const fs::path face = config_ / "text.svg";
    std::ofstream(face) << TEXT_FACE;
    HeldFontConfig fonts(config_ / "fonts.conf");
    ASSERT_TRUE(fonts.created());
    auto run = start({face.string()}, {fonts.env()});
    ASSERT_TRUE(run);
    bool loading = false;
    eventually(
        [&] {
            loading = Screen(x(), CX - 300, CY - 300, 600, 600).count(teal) > 500;
            return loading || run->saw_line("First frame rendered");
        },
        RUN, 10ms);
    EXPECT_TRUE(loading) << run->transcript();
    EXPECT_FALSE(run->saw_line("First frame rendered")) << run->transcript();
    ASSERT_TRUE(fonts.release()) << run->transcript();
    ASSERT_TRUE(run->wait_for_line("First frame rendered", RUN)) << run->transcript();
    eventually(
        [&] {
            const Screen shown(x(), CX - 300, CY - 300, 600, 600);
            return shown.count(teal) == 0 && shown.count([](Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; }) > 300;
        },
        RUN);
    const Screen middle(x(), CX - 300, CY - 300, 600, 600);
    EXPECT_EQ(middle.count(teal), 0);
    EXPECT_GT(middle.count([](Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; }), 300);  // the hand
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
}

TEST_F(Program, AKeyDuringThePreparationEndsTheRunWhileItsWorkerStillRuns) {
    const fs::path face = config_ / "text.svg";
    std::ofstream(face) << TEXT_FACE;
    // Never released while the program runs: its worker waits to the end.
    HeldFontConfig fonts(config_ / "fonts.conf");
    ASSERT_TRUE(fonts.created());
    auto run = start({face.string()}, {fonts.env()});
    ASSERT_TRUE(run);
    ::Window window = 0;
    eventually(
        [&] {
            window = program_window();
            XWindowAttributes attributes{};
            if (window && (!XGetWindowAttributes(x(), window, &attributes) || attributes.map_state != IsViewable)) {
                window = 0;
            }
            return window != 0;
        },
        RUN, 10ms);
    ASSERT_NE(window, 0u) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
    EXPECT_FALSE(run->saw_line("First frame rendered")) << run->transcript();
}

TEST_F(Program, AFirstRunShowsGreenHandsWithSecondsOnBlackAndNoDome) {
    auto run = start_drawn({"/s"});
    ASSERT_TRUE(run);
    FaceCount n;
    eventually(
        [&] {
            n = count_face(x());
            return n.green > 3000 && n.red == 0 && n.far_green > 15 && n.grey < 50;
        },
        RUN);
    EXPECT_GT(n.green, 3000);
    EXPECT_EQ(n.red, 0);
    EXPECT_GT(n.far_green, 15);  // the second hand
    EXPECT_LT(n.grey, 50);       // no dome
    EXPECT_TRUE(black(rgb_of(root_pixel(x(), 5, 5))));
    EXPECT_TRUE(black(rgb_of(root_pixel(x(), 1914, 1074))));
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
    EXPECT_FALSE(fs::exists(settings_file()));

    auto without = start_drawn({"/s", "--seconds", "false"});
    ASSERT_TRUE(without);
    // Once the hands are up: a black screen has no second hand either.
    eventually(
        [&] {
            n = count_face(x());
            return n.green > 3000 && n.far_green == 0;
        },
        RUN);
    EXPECT_EQ(n.far_green, 0);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*without, 0);
}

// SDL takes EGL when asked, and by itself in some set-ups: the window then shows
// what it draws whole, never a part of it through GLX.
TEST_F(Program, OnEglTheClockIsDrawnAsOnGlx) {
    auto run = start_drawn({"/s"}, {"SDL_VIDEO_X11_FORCE_EGL=1"});
    ASSERT_TRUE(run);
    FaceCount n;
    eventually(
        [&] {
            n = count_face(x());
            return n.green > 3000 && n.far_green > 15;
        },
        RUN);
    EXPECT_GT(n.green, 3000);
    EXPECT_GT(n.far_green, 15);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
}

TEST_F(Program, AStoredHandColourTurnsTheHandsRed) {
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant]\r\n"
                                      "\"color\"=\"#ff0000\"\r\n";
    auto run = start_drawn({"/s"});
    ASSERT_TRUE(run);
    FaceCount n;
    eventually(
        [&] {
            n = count_face(x());
            return n.red > 3000 && n.green == 0 && n.grey < 50;
        },
        RUN);
    EXPECT_GT(n.red, 3000);
    EXPECT_EQ(n.green, 0);
    EXPECT_LT(n.grey, 50);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0);
}

TEST_F(Program, AGlassOverrideShowsTheDomeForThisRunAndStoresNothing) {
    auto run = start_drawn({"/s", "--glass", "true"});
    ASSERT_TRUE(run);
    FaceCount n;
    eventually(
        [&] {
            n = count_face(x());
            return n.grey > 5000 && n.green > 3000;
        },
        RUN);
    EXPECT_GT(n.grey, 5000);  // the gloss and the rim
    EXPECT_GT(n.green, 3000);
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0);
    EXPECT_FALSE(fs::exists(settings_file()));
}

}  // namespace
}  // namespace morvelant::windows
