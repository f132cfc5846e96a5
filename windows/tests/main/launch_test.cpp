/*
 * Checks how a command line becomes a launch mode and how the text of a preview handle becomes a
 * number. The mode table passes argument lists to choose_launch_mode together with a made-up file
 * system, so its rows do not depend on what lies on the disk. The mode carries the handle as typed
 * text, and parse_preview_handle judges that text in a table of its own. A last test covers
 * check_arguments, which tests the encoding of the whole list.
 */
#include "main/launch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace morvelant::windows {
namespace {

using Kind = LaunchMode::Kind;

struct ModeCase {
    std::vector<std::string> arguments;
    Kind kind;
    // Empty for Preview as well when no second argument follows: "/p" and "/p:12345" both stay
    // Preview but carry no handle, so the kind alone does not promise one.
    std::optional<std::string> preview_handle = std::nullopt;
    std::string face_path = "";
};

TEST(LaunchMode, IsChosenFromTheFirstArgument) {
    // Paths that "exist" for this table.
    const std::set<std::string> existing = {"clock.SVG", "notes.txt", "faces"};
    // The lookup is exact about case. "clock.svg" is therefore not an existing path here and is
    // accepted for its ending, while "clock.SVG" is accepted because it is in the set and
    // "other.SVG" is not.
    const PathExists exists = [&](const std::string& path) { return existing.count(path) != 0; };
    const std::vector<ModeCase> cases = {
        {{}, Kind::Screensaver},
        {{"/s"}, Kind::Screensaver},
        {{"/S"}, Kind::Screensaver},
        {{"-S", "--glass", "true"}, Kind::Screensaver},
        {{"/c"}, Kind::Configure},
        {{"/C:12345"}, Kind::Configure},
        {{"-c"}, Kind::Configure},
        {{"/p", "12345"}, Kind::Preview, "12345"},
        {{"-P", " 77 "}, Kind::Preview, " 77 "},
        {{"/p"}, Kind::Preview},
        {{"/p:12345"}, Kind::Preview},
        // The ending decides as typed; an existing path decides whatever its ending.
        {{"clock.svg"}, Kind::FaceFile, std::nullopt, "clock.svg"},
        {{"movie.swf"}, Kind::FaceFile, std::nullopt, "movie.swf"},
        {{"clock.SVG"}, Kind::FaceFile, std::nullopt, "clock.SVG"},
        {{"other.SVG"}, Kind::Screensaver},
        {{"notes.txt"}, Kind::FaceFile, std::nullopt, "notes.txt"},
        {{"faces"}, Kind::FaceFile, std::nullopt, "faces"},
        {{"/x"}, Kind::Screensaver},
        {{""}, Kind::Screensaver},
    };
    for (const auto& c : cases) {
        const LaunchMode mode = choose_launch_mode(c.arguments, exists);
        // front() on an empty vector is undefined, so the row without arguments gets a label
        // instead.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(mode.kind, c.kind) << shown;
        EXPECT_EQ(mode.preview_handle, c.preview_handle) << shown;
        EXPECT_EQ(mode.face_path, c.face_path) << shown;
    }
}

TEST(LaunchMode, PathExistsFollowsTheFileSystem) {
    EXPECT_TRUE(path_exists("/"));
    EXPECT_FALSE(path_exists("/no/such/entry/anywhere"));
}

TEST(PreviewHandle, IsAnUnsignedDecimalThatFits64Bits) {
    // The limit is 2^64 - 1: 18446744073709551615 still parses and the number one higher gives
    // nullopt instead of wrapping round to 0. Spaces around the digits and a single plus sign are
    // accepted; a space between digits is not.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"12345", 12345},
        {" 12345  ", 12345},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"0x1F", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12 34", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_preview_handle(text), expected) << '"' << text << '"';
    }
}

TEST(Arguments, ThatAreNotUtf8AreRefusedWithoutEchoingThem) {
    const std::vector<std::string> good = {"/s", "--color", "#ff0000", "h\xc3\xa9"};
    EXPECT_TRUE(check_arguments(good).ok());
    // The bytes 0xff and 0xfe occur nowhere in UTF-8. They stand at index 2, which the message
    // counts from one as argument 3, without repeating them.
    const std::vector<std::string> bad = {"/s", "--color", "\xff\xfe"};
    const Status status = check_arguments(bad);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "argument 3 is not valid UTF-8 text");
}

}  // namespace
}  // namespace morvelant::windows
