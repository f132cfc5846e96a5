// A full-screen window whose size changes under the program, as window managers,
// monitors plugged in and out and changes of resolution do: after every change
// the window shows what a fresh start at that size shows, whether SDL took GLX
// (frames shown a part at a time) or EGL (frames swapped whole).

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program_fixture.h"

namespace morvelant::windows {
namespace {

using namespace e2e;

struct Size {
    unsigned width = 0;
    unsigned height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << "x" << s.height; }

// The box around what is drawn in a window at the screen's top left: every pixel
// that is not the black background. The hands move; the dial and the wordmark
// under it make the box. Right and bottom are exclusive; nothing drawn (or
// nothing read) is the empty box.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ") to (" << b.right << ", " << b.bottom << ")";
}

Box drawn_box(Display* display, Size size) {
    const Screen screen(display, 0, 0, size.width, size.height);
    if (!screen.read()) return {};
    Box box{static_cast<int>(size.width), static_cast<int>(size.height), 0, 0};
    for (int y = 0; y < static_cast<int>(size.height); ++y) {
        for (int x = 0; x < static_cast<int>(size.width); ++x) {
            if (black(screen.at(x, y))) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
        }
    }
    return box.empty() ? Box{} : box;
}

// The same face within a few pixels: a frame drawn from the still layers'
// preview, stretched, has softer edges than one from the full-size layers.
bool same_place(const Box& a, const Box& b) {
    return !a.empty() && !b.empty() && std::abs(a.left - b.left) <= 3 && std::abs(a.top - b.top) <= 3 &&
           std::abs(a.right - b.right) <= 3 && std::abs(a.bottom - b.bottom) <= 3;
}

// How SDL reaches OpenGL: the environment and whether a frame that changes in
// part is shown in part (GLX with GLX_MESA_copy_sub_buffer, as Xvfb's has).
struct Gl {
    const char* name;
    std::vector<std::string> env;
    bool regions;
};

void PrintTo(const Gl& gl, std::ostream* out) { *out << gl.name; }

const Size FULL{1920, 1080};

class Resize : public Program, public ::testing::WithParamInterface<Gl> {
protected:
    // The program on the analogue example face; the GPU layer logs each present.
    std::vector<std::string> env() const {
        std::vector<std::string> out = GetParam().env;
        out.push_back("MORVELANT_LOG=info,morvelant_core::renderer::gpu=trace");
        return out;
    }
    static std::string face() { return std::string(ZEMBRANT_EXAMPLE_FACES) + "/analog.svg"; }

    // The box once the full-size still layers are up and two looks agree.
    static Box settled_box(Display* display, Size size, Process& run) {
        Box last;
        Box now;
        eventually(
            [&] {
                last = now;
                now = drawn_box(display, size);
                return run.saw_line("Full size background ready") && !now.empty() && now == last;
            },
            RUN, 100ms);
        return now;
    }

    // What a fresh start shows full screen on a server of that size.
    Box fresh_box(Size size) {
        std::ostringstream screen;
        screen << size << "x24";
        auto server = PrivateXServer::start(screen.str());
        EXPECT_TRUE(server) << "Xvfb could not be started";
        if (!server) return {};
        auto run = start_drawn_on(*server, {face()}, env());
        if (!run) return {};
        const Box box = settled_box(server->display(), size, *run);
        EXPECT_FALSE(box.empty()) << size << run->transcript();
        EXPECT_EQ(tool_on(*server, {"xdotool", "key", "a"}), 0);
        expect_exit(*run, 0, "Exiting: key pressed");
        return box;
    }
};

// The size of a line "Region presented: WxH at (X, Y)".
Size region_of(const std::string& line) {
    const char* text = line.c_str() + std::string_view("Region presented: ").size();
    char* end = nullptr;
    const auto width = std::strtoul(text, &end, 10);
    const auto height = *end == 'x' ? std::strtoul(end + 1, nullptr, 10) : 0;
    return {static_cast<unsigned>(width), static_cast<unsigned>(height)};
}

TEST_P(Resize, AfterEveryChangeOfSizeTheWindowShowsWhatAFreshStartShows) {
    struct Fresh {
        Size size;
        Box box;
    };
    std::vector<Fresh> fresh{{{1500, 900}, {}}, {{1000, 700}, {}}};
    for (auto& f : fresh) f.box = fresh_box(f.size);
    auto run = start_drawn({face()}, env());
    ASSERT_TRUE(run);
    fresh.push_back({FULL, settled_box(x(), FULL, *run)});
    const auto fresh_at = [&](Size size) {
        for (const auto& f : fresh) {
            if (f.size == size) return f.box;
        }
        return Box{};
    };
    const ::Window window = program_window();
    ASSERT_NE(window, 0u) << run->transcript();

    // Smaller, smaller again, larger, and back to where it started.
    for (const Size size : {Size{1500, 900}, Size{1000, 700}, Size{1500, 900}, FULL}) {
        SCOPED_TRACE(::testing::Message() << "at " << size);
        const std::size_t before = run->lines().size();
        XResizeWindow(x(), window, size.width, size.height);
        XSync(x(), False);
        Box shown;
        const bool placed = eventually(
            [&] {
                shown = drawn_box(x(), size);
                return same_place(shown, fresh_at(size));
            },
            RUN, 100ms);
        EXPECT_TRUE(placed) << "shown " << shown << ", a fresh start " << fresh_at(size) << "\n" << run->transcript();
        // And it stays there through the next seconds, once the full-size still
        // layers are up: the picture kept must be the one now shown. On GLX a
        // second's frame costs what changed: the hands' part alone is shown.
        const auto ticks = [&] {
            run->saw_line("");
            const auto& lines = run->lines();
            std::size_t i = before;
            while (i < lines.size() && !lines[i].starts_with("Full size background ready")) ++i;
            int n = 0;
            for (; i < lines.size(); ++i) {
                if (GetParam().regions && lines[i].starts_with("Region presented: ")) {
                    const Size part = region_of(lines[i]);
                    n += part.width * part.height > 0 && part.width * part.height < size.width * size.height / 4;
                }
                n += !GetParam().regions && lines[i].starts_with("Frame presented whole: ");
            }
            return n;
        };
        EXPECT_TRUE(eventually([&] { return ticks() >= 2; }, RUN, 100ms)) << run->transcript();
        shown = drawn_box(x(), size);
        EXPECT_TRUE(same_place(shown, fresh_at(size))) << "shown " << shown << ", a fresh start " << fresh_at(size);
    }
    // Frames swapped whole never show a part.
    EXPECT_EQ(run->saw_line("Region presented: "), GetParam().regions) << run->transcript();
    ASSERT_EQ(tool({"xdotool", "key", "a"}), 0);
    expect_exit(*run, 0, "Exiting: key pressed");
}

INSTANTIATE_TEST_SUITE_P(Program, Resize,
                         ::testing::Values(Gl{"Glx", {}, true}, Gl{"Egl", {"SDL_VIDEO_X11_FORCE_EGL=1"}, false}),
                         [](const ::testing::TestParamInfo<Gl>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace morvelant::windows
