/*
 * Checks how durations are written and what a PhaseTimer logs. The timer tests replace the clock
 * with one moved by hand, so the logged times are exact, and read the messages back through a log
 * capture whose filter decides whether the timer may speak.
 */
#include "timing/timing.h"

#include <gtest/gtest.h>

#include "log/log.h"

namespace morvelant::core::timing {
namespace {

using namespace std::chrono_literals;

TEST(DurationShortForm, LargestUnitWithWholePart) {
    // 999999999ns is short of a second and stays in milliseconds, and 3600s shows that seconds are
    // the largest unit. The last row has 19 digits, more than a double can hold.
    struct Case {
        std::chrono::nanoseconds d;
        const char* text;
    } cases[] = {
        {2s, "2s"},
        {1500ms, "1.5s"},
        {12345600ns, "12.3456ms"},
        {850ns, "850ns"},
        {0ns, "0ns"},
        {1us, "1\u00b5s"},
        {1001ns, "1.001\u00b5s"},
        {1000000001ns, "1.000000001s"},
        {999999999ns, "999.999999ms"},
        {3600s, "3600s"},
        {std::chrono::nanoseconds(INT64_MAX), "9223372036.854775807s"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.d), c.text);
}

struct FakeClock {
    Clock::time_point now{};
    // The returned function keeps a pointer to this clock, so the clock must outlive the timer and
    // stay where it is.
    PhaseTimer::Now reader() {
        return [this] { return now; };
    }
};

TEST(PhaseTimerLog, PhasesThenTotalIncludingGaps) {
    log::Capture capture(log::parse_filter("info"));
    FakeClock clock;
    auto timer = PhaseTimer::start("Resume", clock.reader());
    clock.now += 41236500ns;
    timer.phase("window creation");
    clock.now += 210500us;
    timer.phase("renderer setup");
    clock.now += 1ms;  // belongs to no phase
    timer.total();
    // The total is 41.2365 + 210.5 + 1 ms: it runs from the start and includes the gap.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Resume: window creation took 41.2365ms", "Resume: renderer setup took 210.5ms",
                                        "Resume: total 252.7365ms"}));
    for (const auto& line : capture.lines()) EXPECT_NE(line.find("INFO  morvelant_core::timing]"), std::string::npos);
}

TEST(PhaseTimerLog, SilentAboveInfoButPhasesStillAdvance) {
    FakeClock clock;
    auto timer = PhaseTimer::start("Resize", clock.reader());
    {
        // The block ends this capture before the next one is made.
        log::Capture quiet(log::parse_filter("warn"));
        clock.now += 5s;
        timer.phase("background preview");
        timer.total();
        EXPECT_TRUE(quiet.lines().empty());
    }
    log::Capture capture(log::parse_filter("morvelant_core::timing=info"));
    clock.now += 2ms;
    timer.phase("element renderers");
    // 2ms and not 5.002s: the muted phase() still moved the starting point.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Resize: element renderers took 2ms"});
}

}  // namespace
}  // namespace morvelant::core::timing
