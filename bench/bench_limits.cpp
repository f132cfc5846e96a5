// What the drawing processes' limits leave room for: every drawing of the
// corpus (the library's own test drawings and three icon themes, as installed
// by scripts/setup), the built-in face and the guide's faces, drawn whole at
// 3840 by 2160 as the clock draws a still layer there:
//   cpu     the CPU time of the drawing in a process of its own (the library in
//           that process, every thread), the most and the sum over all;
//   memory  how many drawings fail with the memory limit's message under each
//           limit tried, the default 1 GiB down to 64 MiB, through the drawing
//           processes: the smallest limit with none shows the room left.
//
//   bench_limits [FOLDER ...]     the corpus folders, or the ones scripts/setup installs
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "svg/drawing/limits.h"
#include "svg/in_process.h"
#include "svg/drawing/raster.h"

namespace {

using namespace morvelant::core;
namespace fs = std::filesystem;

constexpr std::uint32_t WIDTH = 3840;
constexpr std::uint32_t HEIGHT = 2160;

struct Drawing {
    std::string name;
    std::string text;
};

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Drawing> drawings(std::vector<std::string> folders) {
    std::vector<Drawing> out{{"built-in", std::string(builtin_face::BUILTIN_FACE)}};
    folders.push_back(ZEMBRANT_GUIDE_FACES);
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path().extension() == ".svg" &&
                entry.path().stem().string().find("-ref") == std::string::npos) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) out.push_back({file.string(), read(file)});
    }
    return out;
}

// The CPU seconds of drawing the text in this process, in a child of its own;
// negative when the library refuses it or ends that child.
double cpu_seconds_in_process(const std::string& text) {
    const pid_t pid = fork();
    if (pid == 0) {
        const auto pixmap = svg::in_process::rasterize_fit(text, WIDTH, HEIGHT);
        std::_Exit(pixmap.ok() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders(argv + 1, argv + argc);
    if (folders.empty()) {
        folders = {"/usr/libexec/installed-tests/RSVG/fixtures/reftests", "/usr/share/icons/Tango/scalable",
                   "/usr/share/icons/sugar/scalable", "/usr/share/icons/gartoon/scalable"};
    }
    const std::vector<Drawing> all = drawings(folders);
    std::printf("%zu drawings, each fitted into %u by %u\n", all.size(), WIDTH, HEIGHT);

    double most = 0;
    double sum = 0;
    std::string heaviest;
    std::size_t refused = 0;
    for (const Drawing& drawing : all) {
        const double cpu = cpu_seconds_in_process(drawing.text);
        if (cpu < 0) {
            ++refused;
            continue;
        }
        sum += cpu;
        if (cpu > most) {
            most = cpu;
            heaviest = drawing.name;
        }
    }
    std::printf("cpu: most %.2f s (%s), all %.1f s; %zu refused or ended in this process\n", most, heaviest.c_str(),
                sum, refused);

    std::printf("%-12s %12s %12s\n", "memory limit", "past it", "other errors");
    for (const std::uint64_t mib : {1024, 512, 256, 128, 64}) {
        const svg::ScopedDrawingLimits limits({svg::DRAWING_CPU_SECONDS, mib << 20, svg::DRAWING_WALL_SECONDS});
        const std::string message = "needed more than " + std::to_string(mib) + " MiB";
        std::size_t past = 0;
        std::size_t errors = 0;
        for (const Drawing& drawing : all) {
            const auto pixmap = svg::rasterize_fit(drawing.text, WIDTH, HEIGHT);
            if (!pixmap.ok()) ++(pixmap.error().find(message) != std::string::npos ? past : errors);
        }
        std::printf("%8lu MiB %12zu %12zu\n", static_cast<unsigned long>(mib), past, errors);
        std::fflush(stdout);
    }
    return 0;
}
