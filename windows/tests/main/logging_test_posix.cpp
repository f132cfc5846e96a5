/*
 * Runs init_logging with an environment made from a map and reads back what reached the log file
 * or the error stream. A test sets the variables, calls init_logging, logs a few lines and
 * searches the text that landed on disk. The logger is shared by the whole process, so the fixture
 * installs a plain one again after a test and then deletes the folder. Tests of an unusable path
 * swap the error stream for a file before init_logging runs, because the report about the path
 * goes there too.
 */
#include "main/logging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "log/log.h"

namespace morvelant::windows {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sends the error stream to a file for the life of the object.
class StderrToFile {
public:
    explicit StderrToFile(const fs::path& path) {
        // dup2 in this constructor closes what descriptor 2 stood for, so this copy is the one way
        // back to the original stream.
        saved_ = ::dup(STDERR_FILENO);
        // After dup2 descriptor 2 refers to the same open file, so fd itself can be closed while
        // the redirection goes on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

class InitLogging : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("zembrant-init-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Comes before the deletion so that nothing logged later goes to a file in a folder that
        // is gone.
        log::install(log::Filter{}, log::ColorStyle::Never, log::stderr_sink());
        fs::remove_all(dir_);
    }
    EnvironmentReader env(std::map<std::string, std::string> vars) {
        // Copies the map into the reader, which outlives this call. A name that is not in the map
        // reads as unset, not as empty.
        return [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
    fs::path dir_;
};

TEST_F(InitLogging, WithoutFilterOnlyErrorsReachTheFile) {
    const fs::path file = dir_ / "z.log";
    init_logging(env({{"MORVELANT_LOG_FILE", file.string()}}));
    log::warn("morvelant_windows", "not shown");
    log::error("morvelant_windows", "Preview mode requires window handle");
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("not shown"), std::string::npos);
    EXPECT_NE(text.find(" ERROR morvelant_windows] Preview mode requires window handle\n"), std::string::npos);
}

TEST_F(InitLogging, FilterAndStyleFromTheEnvironment) {
    const fs::path file = dir_ / "z.log";
    // The temporary stream closes at the end of this statement, so the old line is on disk before
    // init_logging opens the file. Its absence below shows that the file is emptied, not appended
    // to.
    std::ofstream(file) << "stale\n";
    init_logging(env({{"MORVELANT_LOG_FILE", file.string()},
                      {"MORVELANT_LOG", "morvelant_core=debug"},
                      {"MORVELANT_LOG_STYLE", "always"}}));
    // The filter names morvelant_core, and the target morvelant_core::svg::raster falls under it.
    // morvelant_windows has no entry, so its debug line is dropped.
    log::debug("morvelant_core::svg::raster", "Loaded system fonts: {} faces", 3);
    log::debug("morvelant_windows", "hidden");
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("stale"), std::string::npos);
    EXPECT_NE(text.find("DEBUG morvelant_core::svg::raster] Loaded system fonts: 3 faces\n"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(InitLogging, UnopenableFileIsReportedAndLoggingStaysOnTheErrorStream) {
    const fs::path captured = dir_ / "stderr.txt";
    const fs::path missing = dir_ / "missing" / "z.log";
    {
        StderrToFile redirect(captured);
        init_logging(env({{"MORVELANT_LOG_FILE", missing.string()}}));
        log::error("morvelant_windows", "after");
    }
    const std::string text = read_file(captured);
    // rfind with position 0 can match only at the start, so a result of 0 means that the report is
    // the first thing on the stream.
    EXPECT_EQ(text.rfind("Cannot open log file " + missing.string() + ": No such file or directory (os error 2)\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" ERROR morvelant_windows] after\n"), std::string::npos);
    // A missing folder is reported, not created.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(InitLogging, PathThatIsNotUtf8IsIgnoredSilently) {
    const fs::path captured = dir_ / "stderr.txt";
    // The byte 0xff makes the name invalid as UTF-8, though a POSIX file system may well accept
    // it. The last check therefore shows that the variable was ignored and no such file was made.
    const std::string bad = (dir_ / "z\xff.log").string();
    {
        StderrToFile redirect(captured);
        init_logging(env({{"MORVELANT_LOG_FILE", bad}}));
        log::error("morvelant_windows", "still here");
    }
    const std::string text = read_file(captured);
    EXPECT_EQ(text.find("Cannot open"), std::string::npos);
    EXPECT_NE(text.find("still here"), std::string::npos);
    EXPECT_FALSE(fs::exists(bad));
}

}  // namespace
}  // namespace morvelant::windows
