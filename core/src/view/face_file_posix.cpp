/*
 * Reads a whole file into memory after making sure that it is a regular file within a size limit.
 * The same check runs on the path and again on the opened descriptor, and the read loop enforces
 * the limit once more on the bytes that really arrive. Failures of system calls are reported with
 * the system's text and the error number.
 */
#include "view/face_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvelant::core::view {

namespace {

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string_view file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // Left for modes that none of the tests above recognise.
    return "not a regular file";
}

Status check_regular(const struct stat& st, std::uint64_t limit) {
    if (!S_ISREG(st.st_mode)) return Err{fmt::format("not a regular file ({})", file_kind(st.st_mode))};
    // The sign is tested first because a negative size would turn into a huge unsigned number. A
    // file that reports size 0 passes, and the read loop then bounds what it delivers.
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
        return Err{fmt::format("the file has {} bytes, more than the {} bytes a face may have",
                               static_cast<std::uint64_t>(st.st_size), limit)};
    }
    return {};
}

// Closes the descriptor on every way out of the reading function. It cannot be copied, as two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::string> read_regular_file(const std::string& path, std::uint64_t limit) {
    // stat first, so a device is never even opened; then check the opened file
    // again, in case the name was swapped in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err{os_error(errno)};
    TRY(check_regular(st, limit));

    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a FIFO, O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC closes the descriptor when
    // another program is executed.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The error text is built before the descriptor's destructor runs, so a close cannot change
    // errno first.
    if (fd.get() < 0) return Err{os_error(errno)};
    if (::fstat(fd.get(), &st) != 0) return Err{os_error(errno)};
    TRY(check_regular(st, limit));

    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal arrived before any byte was read, so trying again loses nothing.
            if (errno == EINTR) continue;
            return Err{os_error(errno)};
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            return Err{fmt::format("the file has more than the {} bytes a face may have", limit)};
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

}  // namespace morvelant::core::view
