#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "util/windows_text.h"
#else
#include <unistd.h>
#endif

#include "log/log.h"

namespace morvelant::log {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's texts are UTF-8, paths included.
std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A folder of this test program's own.
fs::path test_folder() {
#ifdef _WIN32
    // A death test's child runs the test again in a process of its own: it inherits the
    // folder through the environment.
    constexpr const wchar_t* VARIABLE = L"ZEMBRANT_LOG_TEST_FOLDER";
    if (const wchar_t* inherited = _wgetenv(VARIABLE)) return inherited;
    const fs::path folder = fs::temp_directory_path() / ("zembrant-log-" + std::to_string(GetCurrentProcessId()));
    _wputenv_s(VARIABLE, folder.c_str());
    return folder;
#else
    return fs::temp_directory_path() / ("zembrant-log-" + std::to_string(::getpid()));
#endif
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_folder();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        install(Filter{}, ColorStyle::Never, stderr_sink());
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(LogFile, IsEmptiedAtStartThenAppendedTo) {
    // Not in any code page but Unicode's: on Windows the path must reach the system as UTF-16.
    const fs::path path = dir_ / fs::path(u8"r\u00e9sum\u00e9 \u6642\u8a08.log");
    std::ofstream(path) << "old contents of an earlier run\n";
    std::string open_error;
    auto sink = open_file_sink(utf8(path), &open_error);
    ASSERT_TRUE(sink) << open_error;
    install(parse_filter("info"), ColorStyle::Always, std::move(sink));
    info("morvelant_windows", "first");
    // Another writer appends meanwhile (the file is shared for writing): our next record
    // must not overwrite it.
    {
        std::ofstream other(path, std::ios::app | std::ios::binary);
        ASSERT_TRUE(other) << "others may write the log file while it is held";
        other << "other process\n";
    }
    error("morvelant_windows", "second\nline");
    debug("morvelant_windows", "hidden");
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find("INFO  morvelant_windows] first\nother process\n["), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR morvelant_windows] second\n    line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // Never coloured in a file, even with the "always" style.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(LogFile, MayBeDeletedWhileTheLoggerHoldsIt) {
    const fs::path path = dir_ / "deleted.log";
    std::string open_error;
    auto sink = open_file_sink(utf8(path), &open_error);
    ASSERT_TRUE(sink) << open_error;
    install(parse_filter("info"), ColorStyle::Never, std::move(sink));
    info("morvelant_windows", "before");
    std::error_code removed;
    EXPECT_TRUE(fs::remove(path, removed)) << removed.message();
    // Records after that go nowhere, without a failure.
    info("morvelant_windows", "after");
    install(Filter{}, ColorStyle::Never, stderr_sink());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(LogFile, MissingFolderIsAnErrorWithTheSystemsMessageAndNothingIsCreated) {
    const fs::path path = dir_ / "no-such-folder" / "run.log";
    std::string error;
    EXPECT_FALSE(open_file_sink(utf8(path), &error));
#ifdef _WIN32
    EXPECT_EQ(error, text::system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");
#else
    EXPECT_EQ(error, "No such file or directory (os error 2)");
#endif
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_F(LogFile, RecordSurvivesImmediateExit) {
    const fs::path path = dir_ / "exit.log";
    EXPECT_EXIT(
        {
            std::string e;
            install(parse_filter("error"), ColorStyle::Never, open_file_sink(utf8(path), &e));
            error("morvelant_windows", "last words");
            std::_Exit(3);  // no flushing of any kind
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_NE(read_file(path).find("last words\n"), std::string::npos);
}

}  // namespace
}  // namespace morvelant::log
