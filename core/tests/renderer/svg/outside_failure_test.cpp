// A style whose drawing fails for a reason that is not the face's: a drawing
// process ended from outside, here one the program let go healthy and takes
// again for the new style. The style still arrives.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "log/log.h"
#include "renderer/svg/clock_renderer.h"
#include "../../svg/drawing/processes.h"
#include "svg/drawing/service_link.h"

namespace morvelant::core::renderer::svg::testing {
namespace {

using namespace std::chrono_literals;
using core::svg::testing::drawing_processes;
using core::svg::testing::within;

class OutsideFailure : public gpu::testing::GpuTest {
protected:
    TestEnvironment env;
};

TEST_F(OutsideFailure, AStyleWhoseProcessIsEndedFromOutsideAtItsRequestStillArrives) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    auto window = std::make_shared<CaptureWindow>(gl().video(), PixelSize{640, 480}, PixelSize{640, 480});
    env.local_time = {11, 59, 59, 0};
    auto made = create_renderer(dial_face("if($hour lt 12, #00ff00, #0000ff)"), window, {}, env.get());
    ASSERT_TRUE(made.ok()) << made.error().message;
    env.jobs->run_next();
    auto outcome = poll_preparation(**made);
    auto* ready = std::get_if<std::unique_ptr<SvgClockRenderer>>(&outcome);
    ASSERT_NE(ready, nullptr);
    SvgClockRenderer& renderer = **ready;
    renderer.render_frame({11, 59, 59, 0});
    env.jobs->run_next();
    renderer.render_frame({11, 59, 59, 0});

    // The drawing processes let go wait for the next caller; stopped, none
    // answers, and the one the new style takes is ended at its request.
    ASSERT_TRUE(within(10s, [] { return core::svg::drawing::ServiceLink::get().idle_count() > 0; }));
    const std::size_t idle = core::svg::drawing::ServiceLink::get().idle_count();
    const std::vector<pid_t> stopped = drawing_processes();
    for (const pid_t pid : stopped) kill(pid, SIGSTOP);
    renderer.render_frame({12, 0, 0, 0});
    ASSERT_EQ(env.jobs->waiting(), 1u);
    std::thread job([&] { env.jobs->run_next(); });
    ASSERT_TRUE(within(10s, [&] { return core::svg::drawing::ServiceLink::get().idle_count() < idle; }));
    for (const pid_t pid : stopped) kill(pid, SIGKILL);
    job.join();

    renderer.render_frame({12, 0, 1, 0});
    // Tried again if need be, the style comes.
    for (int i = 0; i < 3 && env.jobs->waiting() > 0; ++i) {
        env.jobs->run_next();
        renderer.render_frame({12, 0, 1, 0});
    }
    const std::vector<std::string> said = capture.messages();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [](const std::string& line) { return line.starts_with("New style drawn in "); }));
    EXPECT_FALSE(std::any_of(said.begin(), said.end(),
                             [](const std::string& line) { return line.starts_with("The clock keeps its look"); }));
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::testing
