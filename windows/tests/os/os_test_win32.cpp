// The start-up calls on Windows: a window's client size by handle, the cursor, DPI
// awareness, and the error stream reaching the console of the program's parent. Needs a
// display: windows and consoles are real here.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "log/log.h"
#include "os/os.h"
#include "util/windows_text.h"

namespace morvelant::windows::os {
namespace {

std::uint64_t handle_of(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

TEST(ClientSize, IsTheDrawingAreaOfTheWindowAndNothingForNoWindow) {
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT outer{0, 0, 320, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&outer, style, FALSE, 0));
    const HWND top = CreateWindowExW(0, L"STATIC", L"preview parent", style, 10, 10, outer.right - outer.left,
                                     outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(top, nullptr) << GetLastError();
    const HWND empty = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, top, nullptr, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);

    EXPECT_EQ(client_size(handle_of(top)), (ClientSize{320, 200}));
    EXPECT_EQ(client_size(handle_of(empty)), (ClientSize{0, 0}));
    MoveWindow(top, 10, 10, outer.right - outer.left + 40, outer.bottom - outer.top + 30, FALSE);
    EXPECT_EQ(client_size(handle_of(top)), (ClientSize{360, 230})) << "asked afresh each time";

    DestroyWindow(top);
    EXPECT_EQ(client_size(handle_of(top)), std::nullopt) << "a window that is gone";
    EXPECT_EQ(client_size(handle_of(empty)), std::nullopt) << "its child went with it";
    EXPECT_EQ(client_size(0), std::nullopt);
}

TEST(Cursor, IsHiddenOnce) {
    // ShowCursor counts: hidden while the count is below zero.
    hide_cursor();
    EXPECT_EQ(ShowCursor(TRUE), 0) << "one hide, undone by one show";
}

TEST(DpiAwareness, IsAskedForTheWholeProcess) {
    make_dpi_aware();
    EXPECT_TRUE(IsProcessDPIAware());
}

// The parent-console test starts this program again as a child without a console of its
// own; the variable tells the child what to do and where its result goes.
constexpr const wchar_t* CHILD_VARIABLE = L"ZEMBRANT_OS_TEST_CHILD";
constexpr std::string_view CHILD_LINE = "written by the child";

TEST(ParentConsoleChild, Writes) {
    if (_wgetenv(CHILD_VARIABLE) == nullptr) GTEST_SKIP() << "runs as the child of ParentConsole tests only";
    attach_parent_console();
    log::stderr_sink()->write(std::string(CHILD_LINE) + "\n");
}

class ParentConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine starts programs without a usable console when their output is a pipe.
        FreeConsole();
        if (!AllocConsole()) GTEST_SKIP() << "no console can be made here: " << GetLastError();
        console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(console_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
        FreeConsole();
    }

    // Runs ParentConsoleChild.Writes in a new process without a console; `error_stream` is its error
    // stream, or none.
    void run_child(HANDLE error_stream) {
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
        std::wstring command = L"\"" + path + L"\" --gtest_filter=ParentConsoleChild.Writes";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (error_stream != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdError = error_stream;
        }
        _wputenv_s(CHILD_VARIABLE, L"1");
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, error_stream != nullptr,
                                            DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
        _wputenv_s(CHILD_VARIABLE, L"");
        ASSERT_TRUE(started) << GetLastError();
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // What the console shows, row after row.
    std::string screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(console_, &info)) return {};
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console_, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0}, &read);
        cells.resize(read);
        return text::from_wide(cells);
    }

    HANDLE console_ = INVALID_HANDLE_VALUE;
};

TEST_F(ParentConsole, AChildWithoutAConsoleWritesToItsParents) {
    run_child(nullptr);
    EXPECT_NE(screen().find(CHILD_LINE), std::string::npos) << screen();
}

TEST_F(ParentConsole, AnErrorStreamTheParentRedirectedStaysRedirected) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring file = std::wstring(folder) + L"zembrant-os-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE stream = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(stream, INVALID_HANDLE_VALUE);
    run_child(stream);
    char bytes[256] = {};
    DWORD read = 0;
    SetFilePointer(stream, 0, nullptr, FILE_BEGIN);
    ReadFile(stream, bytes, sizeof bytes - 1, &read, nullptr);
    CloseHandle(stream);
    DeleteFileW(file.c_str());
    EXPECT_EQ(std::string(bytes, read), std::string(CHILD_LINE) + "\n");
    EXPECT_EQ(screen().find(CHILD_LINE), std::string::npos);
}

}  // namespace
}  // namespace morvelant::windows::os
