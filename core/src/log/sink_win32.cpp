#include <windows.h>

#include "log/log.h"
#include "log/sink_os.h"
#include "util/windows_text.h"

namespace morvelant::log {

namespace {

void write_all(HANDLE handle, std::string_view data, bool to_end) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        // Offset all ones: at the end of the file as it is at the moment of the write, so
        // that records never overwrite what other processes appended meanwhile.
        OVERLAPPED end{};
        end.Offset = 0xFFFFFFFF;
        end.OffsetHigh = 0xFFFFFFFF;
        if (!WriteFile(handle, data.data(), chunk, &written, to_end ? &end : nullptr) || written == 0) {
            return;  // nowhere left to report it
        }
        data.remove_prefix(written);
    }
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console shows UTF-16 whatever its code page; a file or pipe gets the UTF-8 bytes.
void write_standard(DWORD which, std::string_view line) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (is_console(handle)) {
        const std::wstring wide = text::to_wide(line);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
            if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
            rest.remove_prefix(written);
        }
        return;
    }
    write_all(handle, line, false);
}

// The error stream, asked for afresh at every record: attaching to the parent's console
// replaces it.
class ErrorStreamSink final : public Sink {
public:
    void write(std::string_view line) override { write_standard(STD_ERROR_HANDLE, line); }
    bool allows_color() const override { return true; }
    // Colour needs a console that reads escape sequences (Windows 10 and later).
    bool is_terminal() const override {
        const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
        return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
               SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
};

class FileSink final : public Sink {
public:
    explicit FileSink(HANDLE handle) : handle_(handle) {}
    ~FileSink() override { CloseHandle(handle_); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write(std::string_view line) override { write_all(handle_, line, true); }

private:
    HANDLE handle_;
};

}  // namespace

void write_error_stream(std::string_view line) { write_standard(STD_ERROR_HANDLE, line); }

std::unique_ptr<Sink> stderr_sink() { return std::make_unique<ErrorStreamSink>(); }

std::unique_ptr<Sink> open_file_sink(const std::string& path, std::string* error) {
    // Created or emptied now; others may read, write and delete it meanwhile. Not
    // inherited by programs this one starts.
    const HANDLE handle =
        CreateFileW(text::to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (error) *error = fmt::format("{} (os error {})", text::system_message(code), code);
        return nullptr;
    }
    return std::make_unique<FileSink>(handle);
}

}  // namespace morvelant::log
