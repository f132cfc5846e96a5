// The logging set-up on Windows, from the process's own (UTF-16) environment.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>

#include "log/log.h"
#include "main/logging.h"
#include "util/windows_text.h"

namespace morvelant::windows {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    // Binary mode stops the C runtime from turning "\r\n" into "\n", so the checks see the line
    // ends that were really written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sends the error stream to a file for the life of the object.
class StderrToFile {
public:
    // Swaps the handle that GetStdHandle returns. The C runtime's own stderr keeps the handle it
    // took at start-up, so text written through that is not captured.
    explicit StderrToFile(const fs::path& path) : saved_(GetStdHandle(STD_ERROR_HANDLE)) {
        // FILE_SHARE_READ allows the file to be read while this handle is still open for writing.
        file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~StderrToFile() {
        // Puts the old handle back before closing the file, so the process never has a closed
        // handle as its error stream.
        SetStdHandle(STD_ERROR_HANDLE, saved_);
        CloseHandle(file_);
    }

private:
    HANDLE saved_;
    HANDLE file_;
};

class InitLogging : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zembrant-init-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // An empty value makes _wputenv_s remove the variable. The environment belongs to the
        // whole process, so a value left here would reach the next test.
        for (const wchar_t* name : {L"MORVELANT_LOG_FILE", L"MORVELANT_LOG", L"MORVELANT_LOG_STYLE"}) {
            _wputenv_s(name, L"");
        }
        // Replaces the test's sink before the folder goes: Windows can refuse to delete a file
        // that is still open, and remove_all would then throw.
        log::install(log::Filter{}, log::ColorStyle::Never, log::stderr_sink());
        fs::remove_all(dir_);
    }
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    static void set(const wchar_t* name, const std::wstring& value) { ASSERT_EQ(_wputenv_s(name, value.c_str()), 0); }
    fs::path dir_;
};

TEST_F(InitLogging, AFileWhoseNameTheCodePageCannotHold) {
    // Accented Latin letters, East Asian characters and a symbol share one name, so a conversion
    // through a single-byte code page would lose some of them. The name has to stay wide, or go
    // through UTF-8, all the way to the open call.
    const fs::path file = dir_ / L"journal \u00e9t\u00e9 \u6642\u8a08 \u263a.log";
    set(L"MORVELANT_LOG_FILE", file.wstring());
    set(L"MORVELANT_LOG", L"morvelant_windows=info");
    // Without an argument the variables come from the process's environment, which is why these
    // tests set real ones.
    init_logging();
    log::info("morvelant_windows", "Started");
    log::debug("morvelant_windows", "hidden");
    const std::string text = read_file(file);
    EXPECT_NE(text.find(" INFO  morvelant_windows] Started\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(InitLogging, UnopenableFileIsReportedWithTheSystemsMessageAndLoggingStaysOnTheErrorStream) {
    const fs::path captured = dir_ / "stderr.txt";
    const fs::path missing = dir_ / L"missing \u00e9" / "z.log";
    {
        StderrToFile redirect(captured);
        set(L"MORVELANT_LOG_FILE", missing.wstring());
        init_logging();
        log::error("morvelant_windows", "after");
    }
    const std::string text = read_file(captured);
    // What is missing is the folder, not just the file, so Windows gives ERROR_PATH_NOT_FOUND,
    // which is 3. The message text depends on the system's language and is therefore asked for
    // here, not spelled out.
    EXPECT_EQ(text.rfind("Cannot open log file " + text::from_wide(missing.wstring()) + ": " +
                             text::system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" ERROR morvelant_windows] after\n"), std::string::npos);
}

TEST_F(InitLogging, AValueThatIsNoValidUnicodeCountsAsUnset) {
    const fs::path captured = dir_ / "stderr.txt";
    std::wstring bad = (dir_ / "z").wstring();
    // 0xD800 is the first half of a surrogate pair, and the "." after it is no second half. Such
    // text has no UTF-8 form.
    bad += L'\xD800';
    bad += L".log";
    {
        StderrToFile redirect(captured);
        set(L"MORVELANT_LOG_FILE", bad);
        init_logging();
        log::error("morvelant_windows", "still here");
    }
    const std::string text = read_file(captured);
    EXPECT_EQ(text.find("Cannot open"), std::string::npos) << text;
    EXPECT_NE(text.find("still here"), std::string::npos);
    // Counts the folder's entries: a log file made under a repaired name would bring the count to
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the captured stream";
}

}  // namespace
}  // namespace morvelant::windows
