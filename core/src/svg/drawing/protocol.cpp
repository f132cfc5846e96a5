/*
 * Carries bytes over sockets in two forms: framed streams and single datagrams. A frame is a fixed
 * header followed by its payload; send_any writes it and read_frame reads it back, both with
 * nonblocking calls that turn to the caller's Wait when the socket is full or empty. Descriptors
 * travel beside a message's first bytes, and each one received goes straight into a File, so an
 * early return closes it. Nothing is remembered between calls: after a result other than Io::Done
 * the stream may stand in the middle of a frame and cannot be read or written further as frames.
 */
#include "svg/drawing/protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvelant::core::svg::drawing {

namespace {

// Sent as its raw memory, in the machine's own byte order: 4 + 4 + 8 = 16 bytes without padding.
// Both ends must be built with the same layout.
struct Header {
    std::uint32_t kind = 0;
    std::uint32_t files = 0;
    std::uint64_t size = 0;
};

// Control space for `count` descriptors.
std::vector<char> control_space(std::size_t count) { return std::vector<char>(CMSG_SPACE(sizeof(int) * count)); }

// Keeps the descriptors a message brought, closed with `into`.
void take_files(msghdr& message, std::vector<File>& into) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // cmsg_len counts the control header too, so that is taken off first: with three 4-byte
        // descriptors 12 bytes remain, and 12 / 4 = 3.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            into.emplace_back(fd);
        }
    }
}

// Sends all of `size`, however the socket splits it. With nothing to send it returns Done without
// touching the socket, which send_any relies on for empty payloads.
Io write_all(int socket, const char* data, std::size_t size, const Wait& wait) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process. MSG_DONTWAIT keeps the call from blocking whatever the descriptor's own
        // mode, so that waiting happens only in `wait`.
        const ssize_t put = send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait(socket, POLLOUT)) return Io::GaveUp;
            continue;
        }
        if (put <= 0) return Io::Closed;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return Io::Done;
}

// One read of at most `size` bytes, taking the descriptors that come with them
// when `files` room is given. Descriptors past the room break the protocol
// (the system closes them).
Io read_some(int socket, char* data, std::size_t size, std::size_t& got_bytes, std::vector<File>* files,
             std::size_t room, const Wait& wait) {
    std::vector<char> control = control_space(std::max<std::size_t>(room, 1));
    for (;;) {
        // Built anew for each try, because recvmsg writes its results into the msghdr.
        iovec part{data, size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (files != nullptr && room > 0) {
            message.msg_control = control.data();
            message.msg_controllen = control.size();
        }
        const ssize_t got = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait(socket, POLLIN)) return Io::GaveUp;
            continue;
        }
        if (got > 0 && files != nullptr) take_files(message, *files);
        if (got <= 0) return Io::Closed;
        // Both tests are needed. Control space is rounded up for alignment: on 64-bit Linux the
        // space for one descriptor also fits a second, which then arrives without MSG_CTRUNC and
        // is caught only by the count. Without a control buffer, descriptors that come set
        // MSG_CTRUNC.
        if ((message.msg_flags & MSG_CTRUNC) != 0 || (files != nullptr && files->size() > room)) return Io::Broken;
        got_bytes = static_cast<std::size_t>(got);
        return Io::Done;
    }
}

// `files` may hold at most FILES_PER_FRAME descriptors, since read_frame makes room for no more.
// They stay the caller's to close.
Io send_any(int socket, std::uint32_t kind, std::string_view payload, std::span<const int> files, const Wait& wait) {
    const Header header{kind, static_cast<std::uint32_t>(files.size()), payload.size()};
    iovec part{const_cast<Header*>(&header), sizeof header};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::vector<char> control;
    if (!files.empty()) {
        control = control_space(files.size());
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
        std::memcpy(CMSG_DATA(c), files.data(), sizeof(int) * files.size());
    }
    ssize_t put = -1;
    for (;;) {
        // A try that fails has sent nothing, so repeating it cannot deliver the descriptors twice.
        put = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait(socket, POLLOUT)) return Io::GaveUp;
            continue;
        }
        break;
    }
    if (put <= 0) return Io::Closed;
    // The descriptors went with the first bytes; the rest of the header follows plainly.
    const auto* rest = reinterpret_cast<const char*>(&header) + put;
    // A stream may take only part of the header: if 10 of its 16 bytes went, the last 6 go here.
    if (const Io end = write_all(socket, rest, sizeof header - static_cast<std::size_t>(put), wait); end != Io::Done) {
        return end;
    }
    return write_all(socket, payload.data(), payload.size(), wait);
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) close(fd_);
}

// Also true on a hang-up or socket error, which poll reports unasked; the caller's next send or
// read then meets it.
bool wait_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    int got = 0;
    do {
        got = poll(&ready, 1, -1);
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

Io send_frame(int socket, Reply kind, std::string_view payload, std::span<const int> files, const Wait& wait) {
    return send_any(socket, static_cast<std::uint32_t>(kind), payload, files, wait);
}

Io send_frame(int socket, Op kind, std::string_view payload, const Wait& wait) {
    return send_any(socket, static_cast<std::uint32_t>(kind), payload, {}, wait);
}

// `frame` is whole only on Done; otherwise it may hold part of a payload.
Io read_frame(int socket, Frame& frame, const FrameBounds& bounds, const Wait& wait) {
    frame.files.clear();
    frame.payload.clear();
    Header header;
    auto* into = reinterpret_cast<char*>(&header);
    for (std::size_t have = 0; have < sizeof header;) {
        std::size_t got = 0;
        // Descriptors come with a frame's first bytes only.
        const Io end = read_some(socket, into + have, sizeof header - have, got, have == 0 ? &frame.files : nullptr,
                                 std::min(bounds.files, FILES_PER_FRAME), wait);
        if (end != Io::Done) return end;
        have += got;
    }
    // Checked before any payload is read. The kind is passed on as it came, for the caller to
    // judge.
    if (header.size > bounds.payload_bytes || header.files != frame.files.size()) return Io::Broken;
    frame.kind = header.kind;
    // Grown by what arrives, never by what the header announces.
    char chunk[65536];
    while (frame.payload.size() < header.size) {
        // Never asks past this frame's end, so the next frame's bytes stay in the socket. A
        // payload of 70000 bytes takes at least two reads, of up to 65536 and then 4464.
        const std::size_t want = std::min<std::uint64_t>(sizeof chunk, header.size - frame.payload.size());
        std::size_t got = 0;
        if (const Io end = read_some(socket, chunk, want, got, nullptr, 0, wait); end != Io::Done) return end;
        frame.payload.append(chunk, got);
    }
    return Io::Done;
}

bool send_control(int socket, std::string_view message, int file, bool blocking) {
    iovec part{const_cast<char*>(message.data()), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    std::vector<char> control;
    if (file >= 0) {
        control = control_space(1);
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &file, sizeof file);
    }
    ssize_t put = -1;
    do {
        put = sendmsg(socket, &header, MSG_NOSIGNAL | (blocking ? 0 : MSG_DONTWAIT));
    } while (put < 0 && errno == EINTR);
    return put == static_cast<ssize_t>(message.size());
}

std::optional<std::string> receive_control(int socket, std::size_t longest, File* file) {
    std::string message(longest, '\0');
    iovec part{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    std::vector<char> control = control_space(1);
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    ssize_t got = -1;
    do {
        got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // Owns whatever came: a descriptor the caller did not ask for closes on return.
    std::vector<File> files;
    if (got > 0) take_files(header, files);
    // An empty datagram also reads as 0 bytes, so it counts as the peer being gone.
    if (got <= 0) return std::nullopt;
    if (file != nullptr && !files.empty()) *file = std::move(files.front());
    // A longer datagram is cut; its reader finds it does not read.
    message.resize(static_cast<std::size_t>(got));
    return message;
}

void keep_standard_descriptors() {
    // Must go upwards: open gives back `fd` only when every lower number is already taken.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open takes the lowest free number: this one.
        const int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) close(held);
    }
}

}  // namespace morvelant::core::svg::drawing
