// The example faces of the face authors' guide, each taken the way a face file
// goes (its metadata read with the settings of a run, the renderer prepared,
// a frame drawn on GL) and checked for the one thing it is there to show. The
// folder is read when the test runs: a face added without a row fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "fixtures.h"
#include "metadata/parser.h"

namespace morvelant::core::renderer::svg::testing {
namespace {

using gpu::testing::near;

// Where the drawing lies in the frame: the rectangle of it that is shown
// (its viewBox, or its bounds) fitted and centred as the renderer draws it.
struct Placement {
    const Readback& frame;
    float view_x;
    float view_y;
    float scale;
    float left;
    float top;

    // The pixel under a point of the drawing, in its own units.
    Rgba at(float x, float y) const {
        return frame.at(static_cast<std::uint32_t>(std::lround(left + (x - view_x) * scale)),
                        static_cast<std::uint32_t>(std::lround(top + (y - view_y) * scale)));
    }
};

bool lit(Rgba c) { return c.r > 200 && c.g > 130; }
bool dark(Rgba c) { return c.r < 90 && c.g < 90; }

struct ExampleFace {
    std::string_view file;
    ClockTime time;
    geometry::Rect view;  // the shown rectangle, in the drawing's units
    std::string_view fact;
    void (*check)(const Placement& face, const RendererSnapshot& snapshot);
};

const ExampleFace FACES[] = {
    {"analog.svg",
     {3, 0, 0, 0},
     {0, 0, 400, 400},
     "at three o'clock the hour hand points right, on its pivot",
     [](const Placement& face, const RendererSnapshot&) {
         EXPECT_TRUE(lit(face.at(270, 200))) << face.at(270, 200);
         EXPECT_TRUE(dark(face.at(130, 200))) << face.at(130, 200);
     }},
    // 13:47 on a 12-hour clock: the second hour digit is a 1, segments b and c
    // alone (a 3 would light a, a 4 f). The digits are set in italics
    // (skewX(-7)) and centred on their marker, 40 wide and 72 high.
    {"digital.svg",
     {13, 47, 0, 0},
     {0, 0, 480, 170},
     "the hour digits follow the 12-hour option",
     [](const Placement& face, const RendererSnapshot&) {
         const auto segment = [&](float x, float y) {
             const float skewed = x - 0.12278f * y;
             return face.at(122 + skewed - (40 - 0.12278f * 72) / 2, 85 + y - 36);
         };
         EXPECT_TRUE(lit(segment(36, 20))) << "b " << segment(36, 20);
         EXPECT_TRUE(dark(segment(20, 4))) << "a " << segment(20, 4);
         EXPECT_TRUE(dark(segment(4, 20))) << "f " << segment(4, 20);
     }},
    {"moon.svg",
     {6, 0, 0, 0},
     {0, 0, 400, 400},
     "at six the moon on its marker is in its first quarter",
     [](const Placement& face, const RendererSnapshot&) {
         EXPECT_TRUE(lit(face.at(217, 112))) << face.at(217, 112);
         EXPECT_TRUE(dark(face.at(183, 112))) << face.at(183, 112);
     }},
    {"daylight.svg",
     {0, 0, 0, 0},
     {40, 40, 560, 320},
     "at midnight the sky is night blue, cropped to the view",
     [](const Placement& face, const RendererSnapshot& snapshot) {
         EXPECT_TRUE(near(face.at(60, 60), {0x0b, 0x10, 0x26, 255}, 3)) << face.at(60, 60);
         EXPECT_NEAR(static_cast<double>(snapshot.drawn_size.width) / snapshot.drawn_size.height, 560.0 / 320.0, 0.01);
     }},
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExampleFaces : public gpu::testing::GpuTest {
protected:
    void TearDown() override {
        if (window_) {
            EXPECT_EQ(window_->gl_errors(), std::vector<unsigned>{});
        }
    }

    // The face drawn at `time` once its full-size layers are in.
    std::unique_ptr<SvgClockRenderer> draw(std::string face, const ClockTime& time) {
        window_ = std::make_shared<CaptureWindow>(gl().video(), PixelSize{640, 480});
        env.local_time = time;
        auto made = create_renderer(std::move(face), window_, builtin_settings(), env.get());
        if (!made.ok()) {
            ADD_FAILURE() << made.error().message;
            return nullptr;
        }
        env.jobs->run_next();
        auto outcome = poll_preparation(**made);
        auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&outcome);
        if (!renderer) {
            ADD_FAILURE() << "the preparation did not give a renderer";
            return nullptr;
        }
        (*renderer)->render_frame(time);
        env.jobs->run_all();
        (*renderer)->render_frame(time);
        return std::move(*renderer);
    }

    TestEnvironment env;
    std::shared_ptr<CaptureWindow> window_;
};

TEST_F(ExampleFaces, EachFaceOfTheGuideLoadsAndShowsWhatItIsFor) {
    std::set<std::string_view> drawn;
    for (const auto& entry : std::filesystem::directory_iterator(ZEMBRANT_EXAMPLE_FACES)) {
        if (entry.path().extension() != ".svg") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto row =
            std::find_if(std::begin(FACES), std::end(FACES), [&](const ExampleFace& f) { return f.file == name; });
        if (row == std::end(FACES)) {
            ADD_FAILURE() << name << " has no row here: say what it shows, and check it";
            continue;
        }
        drawn.insert(row->file);
        SCOPED_TRACE(row->fact);

        const std::string text = read_file(entry.path());
        const auto metadata = metadata::parse_metadata(text, builtin_settings());
        ASSERT_TRUE(metadata.ok()) << metadata.error();
        auto renderer = draw(text, row->time);
        ASSERT_TRUE(renderer);
        const RendererSnapshot snapshot = renderer->snapshot();
        const Placement placement{
            window_->captured->last,
            row->view.x,
            row->view.y,
            static_cast<float>(snapshot.drawn_size.width) / row->view.width,
            std::round((static_cast<float>(snapshot.surface_size.width) - snapshot.drawn_size.width) / 2),
            std::round((static_cast<float>(snapshot.surface_size.height) - snapshot.drawn_size.height) / 2)};
        row->check(placement, snapshot);
    }
    for (const ExampleFace& row : FACES) {
        EXPECT_TRUE(drawn.count(row.file)) << row.file << " is not in " << ZEMBRANT_EXAMPLE_FACES;
    }
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::testing
