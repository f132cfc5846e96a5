/*
 * Writes log lines to POSIX file descriptors, either the error stream or a file opened for
 * appending. One sink class serves both: its ownership flag decides whether the descriptor is
 * closed at the end and whether colour may be used.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.h"
#include "log/sink_os.h"

namespace morvelant::log {

namespace {

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // write() may take only part of the data, so the loop goes on with the rest. EINTR means
        // nothing was written yet and the call is repeated; other errors drop what remains.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

class FdSink final : public Sink {
public:
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    bool allows_color() const override { return !owned_; }
    ~FdSink() override {
        if (owned_) ::close(fd_);
    }
    void write(std::string_view line) override { write_all(fd_, line); }
    bool is_terminal() const override { return ::isatty(fd_) == 1; }

private:
    int fd_;
    bool owned_;
};

}  // namespace

void write_error_stream(std::string_view line) { write_all(STDERR_FILENO, line); }

std::unique_ptr<Sink> stderr_sink() { return std::make_unique<FdSink>(STDERR_FILENO, false); }

std::unique_ptr<Sink> open_file_sink(const std::string& path, std::string* error) {
    // Emptied once now; every record then goes to the end, wherever others wrote.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved first, because later calls may change errno.
        const int code = errno;
        if (error) *error = fmt::format("{} (os error {})", std::strerror(code), code);
        return nullptr;
    }
    return std::make_unique<FdSink>(fd, true);
}

}  // namespace morvelant::log
