/*
 * Checks the decisions around a run without opening a window. plan_start turns the arguments into
 * a kind of start and, for a run, a launch mode; run_settings then layers stored values, overrides
 * and defaults. preview_parent turns the handle's text into a parent window with a usable size,
 * and run_end turns the outcome into an exit status and perhaps an error line. File system and
 * window lookups are passed in as functions, so the tests supply their own answers.
 */
#include "main/program.h"

#include <gtest/gtest.h>

#include "main/builtin_face.h"

namespace morvelant::windows {
namespace {

using core::settings::OptionValue;
using core::settings::Rgb;
using core::settings::Settings;

// Denies that any path exists, so "clock.svg" can count as a face file only through its ending.
bool no_files(const std::string&) { return false; }

TEST(PlanStart, WhatTheCommandLineAsksFor) {
    struct Case {
        std::vector<std::string> arguments;
        Start::Kind kind;
        LaunchMode::Kind mode = LaunchMode::Kind::Screensaver;
    } cases[] = {
        {{}, Start::Kind::Run},
        {{"/S"}, Start::Kind::Run},
        {{"-s", "--glass", "true"}, Start::Kind::Run},
        {{"/C:12345"}, Start::Kind::Configure},
        {{"/p", "12345"}, Start::Kind::Run, LaunchMode::Kind::Preview},
        {{"/p"}, Start::Kind::MissingPreviewHandle},
        {{"/p:12345"}, Start::Kind::MissingPreviewHandle},
        {{"clock.svg"}, Start::Kind::Run, LaunchMode::Kind::FaceFile},
        {{"/s", "\xc3"}, Start::Kind::Refuse},  // not UTF-8, wherever it stands
        {{"\xff.svg"}, Start::Kind::Refuse},
    };
    for (const auto& c : cases) {
        const Start start = plan_start(c.arguments, no_files);
        EXPECT_EQ(start.kind, c.kind) << (c.arguments.empty() ? "" : c.arguments[0]);
        // The mode is compared for runs alone; in the other rows the field just keeps its default.
        if (c.kind == Start::Kind::Run) {
            EXPECT_EQ(start.mode.kind, c.mode);
        }
    }
    // 0xc3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it. The position
    // in the message counts from one.
    const Start refused = plan_start(std::vector<std::string>{"/s", "\xc3\x28"}, no_files);
    EXPECT_EQ(refused.error, "argument 2 is not valid UTF-8 text");
}

TEST(RunSettings, StoredThenOverriddenThenDefaulted) {
    Settings stored;
    stored.set("color", OptionValue::color(Rgb{255, 0, 0}));
    stored.set("seconds", OptionValue::boolean(false));
    const std::vector<std::string> arguments = {"/s", "--glass", "true", "--seconds", "true", "--size", "50"};
    // Three sources meet here. "color" keeps its stored red because no argument names it,
    // "seconds" goes from the stored false to the argument's true, and "backgroundcolor", found in
    // neither, falls back to black.
    const Settings s = run_settings(stored, arguments);
    EXPECT_EQ(s.get_color("color"), (Rgb{255, 0, 0}));
    EXPECT_EQ(s.get_color("backgroundcolor"), (Rgb{0, 0, 0}));
    EXPECT_EQ(s.get_boolean("glass"), true);    // this run only
    EXPECT_EQ(s.get_boolean("seconds"), true);  // the override wins over the stored value
    EXPECT_FALSE(s.get_number("size"));         // no row in the table: never overridden

    // Nothing stored and no arguments leave the defaults alone: green, with seconds shown and
    // glass off.
    const Settings first_run = run_settings({}, std::vector<std::string>{});
    EXPECT_EQ(first_run.get_color("color"), (Rgb{0, 255, 0}));
    EXPECT_EQ(first_run.get_boolean("seconds"), true);
    EXPECT_EQ(first_run.get_boolean("glass"), false);
}

TEST(PreviewParent, AHandleThatNamesAWindowWithItsSizeRaisedToOne) {
    std::vector<std::uint64_t> asked;
    // Records the handles it is asked about and gives three kinds of answer: an error for 404, a
    // size without area for 7, and 152 by 112 for the rest.
    const ClientSizeQuery query = [&](std::uint64_t handle) -> Result<ClientSize> {
        asked.push_back(handle);
        if (handle == 404) return Err{std::string("BadWindow")};
        if (handle == 7) return ClientSize{0, -5};
        return ClientSize{152, 112};
    };
    EXPECT_EQ(preview_parent(" +12345 \t", query), (PreviewParentSize{12345, 152, 112}));
    // Both 0 and -5 become 1, so a preview never gets a width or height below one.
    EXPECT_EQ(preview_parent("7", query), (PreviewParentSize{7, 1, 1}));
    // Forgets the two lookups above, so the final list holds just what the bad inputs caused.
    asked.clear();
    for (const char* bad : {"404", "-5", "0x1F", "", " ", "+", "18446744073709551616"}) {
        EXPECT_FALSE(preview_parent(bad, query)) << bad;
    }
    EXPECT_EQ(asked, std::vector<std::uint64_t>{404});  // malformed numbers are never looked up
}

TEST(RunEnd, ExitStatusOfARun) {
    EXPECT_EQ(run_end({}, std::nullopt).status, 0);
    EXPECT_FALSE(run_end({}, std::nullopt).error_line);
    // A failure in either argument gives status 1. They differ in the line to print: an error in
    // the first is handed back as error_line, a message in the second is not.
    const RunEnd lost = run_end(Err{std::string("Lost the connection to the X server")}, std::nullopt);
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.error_line, "Lost the connection to the X server");
    const RunEnd no_window = run_end({}, std::string("Cannot create the window: BadMatch"));
    EXPECT_EQ(no_window.status, 1);
    EXPECT_FALSE(no_window.error_line);  // the App logged it
}

}  // namespace
}  // namespace morvelant::windows
