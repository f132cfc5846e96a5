/*
 * Checks the log's file sink against real files: it empties an old file, appends from then on,
 * reports a folder that does not exist, and has each record in the file before the process can
 * die. Every test installs a sink in the program's one logger and works in a temporary folder.
 * TearDown then puts the logger back on stderr and deletes the folder.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() / ("zembrant-log-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The logger lets go of the file sink first, so it no longer writes into the folder that
        // is about to be removed.
        install(Filter{}, ColorStyle::Never, stderr_sink());
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(LogFile, IsEmptiedAtStartThenAppendedTo) {
    const fs::path path = dir_ / "run.log";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the sink opens the file.
    std::ofstream(path) << "old contents of an earlier run\n";
    std::string open_error;
    auto sink = open_file_sink(path.string(), &open_error);
    ASSERT_TRUE(sink) << open_error;
    install(parse_filter("info"), ColorStyle::Always, std::move(sink));
    info("morvelant_windows", "first");
    // Another writer appends meanwhile: our next record must not overwrite it.
    std::ofstream(path, std::ios::app) << "other process\n";
    error("morvelant_windows", "second\nline");
    debug("morvelant_windows", "hidden");
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    // The closing bracket in the searched text is the start of the next record, which proves that
    // it follows the other writer's line directly.
    EXPECT_NE(text.find("INFO  morvelant_windows] first\nother process\n["), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR morvelant_windows] second\n    line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // Never coloured in a file, even with the "always" style.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(LogFile, MissingFolderIsAnErrorAndNothingIsCreated) {
    const fs::path path = dir_ / "no-such-folder" / "run.log";
    std::string error;
    EXPECT_FALSE(open_file_sink(path.string(), &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_NE(error.find("os error 2"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_F(LogFile, RecordSurvivesImmediateExit) {
    const fs::path path = dir_ / "exit.log";
    // The child shares the path computed before the fork. _Exit skips destructors and stream
    // flushing, and also TearDown, so the child does not delete the folder the parent still reads.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string e;
        install(parse_filter("error"), ColorStyle::Never, open_file_sink(path.string(), &e));
        error("morvelant_windows", "last words");
        std::_Exit(3);  // no flushing of any kind
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_NE(read_file(path).find("last words\n"), std::string::npos);
}

}  // namespace
}  // namespace morvelant::log
