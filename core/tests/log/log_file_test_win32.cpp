// The log file on Windows: emptied at start, then appended to, and open to other
// programs for reading, writing and deleting while the logger holds it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/log.h"
#include "util/windows_text.h"

namespace morvelant::log {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of this test program's. A death test's child runs the test again in a
// process of its own: it inherits the folder through the environment.
fs::path test_folder() {
    constexpr const wchar_t* VARIABLE = L"ZEMBRANT_LOG_TEST_FOLDER";
    if (const wchar_t* inherited = _wgetenv(VARIABLE)) return inherited;
    const fs::path folder = fs::temp_directory_path() / ("zembrant-log-" + std::to_string(GetCurrentProcessId()));
    _wputenv_s(VARIABLE, folder.c_str());
    return folder;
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
    // UTF-8, as the program's texts are.
    static std::string utf8(const fs::path& p) { return text::from_wide(p.wstring()); }
    fs::path dir_;
};

TEST_F(LogFile, IsEmptiedAtStartThenAppendedToWhileOthersWriteAndRead) {
    // Not in the system's code page: the path must reach the system as UTF-16.
    const fs::path path = dir_ / L"r\u00e9sum\u00e9 \u6642\u8a08.log";
    std::ofstream(path) << "old contents of an earlier run\n";
    std::string open_error;
    auto sink = open_file_sink(utf8(path), &open_error);
    ASSERT_TRUE(sink) << open_error;
    install(parse_filter("info"), ColorStyle::Always, std::move(sink));
    info("morvelant_windows", "first");
    {
        // Another program appends meanwhile: our next record must not overwrite it.
        const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << "the log file must be shared for reading and writing";
        SetFilePointer(other, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(other, "other process\n", 14, &written, nullptr);
        CloseHandle(other);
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
    EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
    // Records after that go nowhere, without a failure.
    info("morvelant_windows", "after");
    install(Filter{}, ColorStyle::Never, stderr_sink());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(LogFile, MissingFolderIsAnErrorWithTheSystemsMessageAndNothingIsCreated) {
    const fs::path path = dir_ / "no-such-folder" / "run.log";
    std::string error;
    EXPECT_FALSE(open_file_sink(utf8(path), &error));
    EXPECT_EQ(error, text::system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");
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
