/*
 * Checks the three parts of logging that need no file: how a record becomes a line, which records
 * a filter lets through, and that a dropped record costs no formatting. The first two call
 * format_line and parse_filter directly. The last goes through the logging functions with a
 * Capture in place and an argument type that counts how often it is formatted.
 */
#include "log/log.h"

#include <gtest/gtest.h>

namespace {
struct CountedFormat {
    static inline int count = 0;
};
}  // namespace

// Inheriting the string_view formatter reuses its parsing of the braces. The counter is static
// because format is const and works on a value it does not own.
template <>
struct fmt::formatter<CountedFormat> : fmt::formatter<std::string_view> {
    auto format(const CountedFormat&, fmt::format_context& ctx) const {
        ++CountedFormat::count;
        return fmt::formatter<std::string_view>::format("x", ctx);
    }
};

namespace morvelant::log {
namespace {

TEST(LogLine, HasTimeLevelTargetAndIndentedContinuation) {
    // 2026-12-14T19:14:05.123Z
    const std::int64_t ms = 1797275645123;
    // Level names are padded to five characters, so WARN and INFO get an extra space and the
    // targets line up.
    EXPECT_EQ(format_line(ms, Level::Warn, "morvelant_core::settings", "--color needs x", false),
              "[2026-12-14T19:14:05.123Z WARN  morvelant_core::settings] --color needs x\n");
    EXPECT_EQ(format_line(ms, Level::Error, "morvelant_windows", "Errors:\nfirst\nsecond", false),
              "[2026-12-14T19:14:05.123Z ERROR morvelant_windows] Errors:\n    first\n    second\n");
    EXPECT_EQ(format_line(0, Level::Info, "t", "m", false), "[1970-01-01T00:00:00.000Z INFO  t] m\n");
    // An empty message still makes a full line, and the milliseconds keep three digits: 5 becomes
    // 005.
    EXPECT_EQ(format_line(5, Level::Debug, "t", "", false), "[1970-01-01T00:00:00.005Z DEBUG t] \n");
    EXPECT_EQ(format_line(999, Level::Trace, "t", "m", false), "[1970-01-01T00:00:00.999Z TRACE t] m\n");
}

TEST(LogLine, ColourWrapsOnlyTheLevel) {
    const std::string line = format_line(0, Level::Error, "t", "m", true);
    // Code 31 is red, and the reset comes right after the level, so the target and message keep
    // the terminal's own colour.
    EXPECT_EQ(line, "[1970-01-01T00:00:00.000Z \x1b[31mERROR\x1b[0m t] m\n");
}

TEST(LogFilter, LevelsAndTargetPrefixes) {
    struct Case {
        const char* filter;
        Level level;
        const char* target;
        bool enabled;
    } cases[] = {
        {"", Level::Error, "morvelant_windows", true},
        {"", Level::Warn, "morvelant_windows", false},
        {"info", Level::Info, "morvelant_core::timing", true},
        {"info", Level::Debug, "morvelant_core::timing", false},
        {"DEBUG", Level::Debug, "x", true},
        {"morvelant_core=debug", Level::Debug, "morvelant_core::svg::raster", true},
        {"morvelant_core=debug", Level::Debug, "morvelant_core", true},
        {"morvelant_core=debug", Level::Debug, "morvelant_windows", false},
        {"morvelant_core=debug", Level::Error, "morvelant_windows", true},
        // A prefix covers sub-modules, not other names that merely start alike.
        {"morvelant_core=debug", Level::Debug, "morvelant_core_extra", false},
        {"morvelant_core=debug,morvelant_core::svg=warn", Level::Info, "morvelant_core::svg::raster", false},
        {"morvelant_core=debug,morvelant_core::svg=warn", Level::Info, "morvelant_core::metadata", true},
        {"morvelant_core::svg=warn,morvelant_core=debug", Level::Info, "morvelant_core::svg", false},
        {"info,morvelant_core=off", Level::Error, "morvelant_core::svg", false},
        {"info,morvelant_core=off", Level::Info, "morvelant_windows", true},
        {"morvelant_windows", Level::Trace, "morvelant_windows", true},
        {"trace, morvelant_core = warn ,", Level::Info, "morvelant_core::x", false},
        {"nonsense=loud,warn", Level::Warn, "x", true},
        {"off", Level::Error, "x", false},
    };
    // The longest matching prefix decides, whatever the order of the parts:
    // morvelant_core::svg=warn beats morvelant_core=debug on either side of the comma. Targets
    // that no part covers fall back to the bare level, or to errors only if none is given. A
    // target without a level lets everything through, and a part with an unknown level is skipped
    // without spoiling the rest.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_filter(c.filter).enabled(c.level, c.target), c.enabled)
            << "filter '" << c.filter << "' target " << c.target;
    }
}

TEST(LogFilter, DisabledRecordIsNotFormatted) {
    Capture capture(parse_filter("warn"));
    // The counter is shared by the whole program, so it is reset here and not assumed to be zero.
    CountedFormat::count = 0;
    debug("t", "{}", CountedFormat{});
    trace("t", "{}", CountedFormat{});
    EXPECT_EQ(CountedFormat::count, 0);
    warn("t", "shown {}", CountedFormat{});
    // The enabled record formats its argument exactly once, which also shows that the counter
    // works and that the zero above means something.
    EXPECT_EQ(CountedFormat::count, 1);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"shown x"});
}

}  // namespace
}  // namespace morvelant::log
