/*
 * Carries messages over sockets in two ways. On a stream, send_frame writes a fixed header, with
 * any descriptors, and then the payload; read_frame reads the header first to learn how much
 * follows. On the control channel one sendmsg is one message, and its boundaries are the
 * datagram's own. Descriptors that arrive are held in File objects at once, so an early return
 * closes them. The rest packs and unpacks Ended records and picks the telling line out of an error
 * stream.
 */
#include "svg/drawing_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "util/text.h"

namespace morvelant::core::svg::drawing {

namespace {

// Sent as raw memory, 24 bytes without padding, so both ends must be built with the same layout
// and byte order.
struct Header {
    std::uint32_t kind = 0;
    std::uint32_t files = 0;
    std::uint32_t cpu_seconds = 0;
    std::uint32_t reserved = 0;
    std::uint64_t size = 0;
};

// A face is at most 64 MiB, a request holds it once and a reply far less.
constexpr std::uint64_t MAX_PAYLOAD = std::uint64_t{1} << 28;

// A stream send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
// into false instead of a SIGPIPE. Size 0 succeeds without a call.
bool write_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = send(socket, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Control space for `count` descriptors.
std::vector<char> control_space(std::size_t count) { return std::vector<char>(CMSG_SPACE(sizeof(int) * count)); }

// Keeps the descriptors a message brought; closes them when not wanted.
void take_files(msghdr& message, std::vector<File>& into) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // With 8-byte alignment two descriptors give a cmsg_len of 24 and CMSG_LEN(0) is 16: 8 / 4
        // = 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            into.emplace_back(fd);
        }
    }
}

// Reads exactly `size` bytes, taking any descriptors that come with them.
ReadEnd read_exact(int socket, char* data, std::size_t size, std::vector<File>* files,
                   const std::function<bool()>& wait) {
    std::vector<char> control = control_space(FILES_PER_FRAME);
    while (size > 0) {
        iovec part{data, size};
        // Built anew on each pass, because recvmsg overwrites the control length and the flags.
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (files != nullptr) {
            message.msg_control = control.data();
            message.msg_controllen = control.size();
        }
        // Never blocks here: an empty socket comes back as EAGAIN, and `wait` decides whether to
        // go on.
        const ssize_t got = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait()) {
                return ReadEnd::GaveUp;
            }
            continue;
        }
        // Taken before the check below, so that descriptors from a truncated message are owned and
        // get closed.
        if (files != nullptr && got > 0) {
            take_files(message, *files);
        }
        // End of stream counts as Closed even in the middle of a frame. MSG_CTRUNC means
        // descriptors were dropped; it is also set when some arrive where `files` is null, as
        // during a payload.
        if (got <= 0 || (message.msg_flags & MSG_CTRUNC) != 0) {
            return ReadEnd::Closed;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return ReadEnd::Frame;
}

}  // namespace

// The descriptor held before is closed first; the self-move check keeps that from closing the one
// being moved.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string Reader::text() {
    const auto size = get<std::uint64_t>();
    // Subtracting cannot wrap, as at_ never passes the end, while at_ + size could with a huge
    // length. If the length itself was cut short, size is 0 and the text is empty, with ok_
    // already false.
    if (bytes_.size() - at_ < size) {
        ok_ = false;
        at_ = bytes_.size();
        return {};
    }
    std::string out(bytes_.substr(at_, size));
    at_ += size;
    return out;
}

// The descriptors stay the caller's; the receiver gets duplicates. After false, part of the frame
// may already be sent, so the stream cannot carry another. More than FILES_PER_FRAME descriptors
// overflow the reader's control space and end in Closed there.
bool send_frame(int socket, std::uint32_t kind, std::string_view payload, std::span<const int> files,
                std::uint32_t cpu_seconds) {
    const Header header{kind, static_cast<std::uint32_t>(files.size()), cpu_seconds, 0, payload.size()};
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
    do {
        put = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    if (put <= 0) {
        return false;
    }
    // The descriptors went with the first bytes; the rest of the header follows plainly.
    const auto* rest = reinterpret_cast<const char*>(&header) + put;
    // If sendmsg took 10 of the 24 bytes, the remaining 14 go here, without the descriptors, which
    // would otherwise arrive twice.
    return write_all(socket, rest, sizeof header - static_cast<std::size_t>(put)) &&
           write_all(socket, payload.data(), payload.size());
}

// Anything but Frame leaves `frame` partly filled. Bytes read before GaveUp are not kept, so after
// giving up inside a frame the stream is out of step.
ReadEnd read_frame(int socket, Frame& frame, const std::function<bool()>& wait) {
    Header header;
    frame.files.clear();
    if (const ReadEnd end = read_exact(socket, reinterpret_cast<char*>(&header), sizeof header, &frame.files, wait);
        end != ReadEnd::Frame) {
        return end;
    }
    // Checked before the resize, so a senseless size allocates nothing. The descriptors must have
    // come with the header, in the number it states.
    if (header.size > MAX_PAYLOAD || header.files != frame.files.size()) {
        return ReadEnd::Closed;
    }
    frame.kind = header.kind;
    frame.cpu_seconds = header.cpu_seconds;
    frame.payload.resize(header.size);
    return read_exact(socket, frame.payload.data(), frame.payload.size(), nullptr, wait);
}

// A hangup also makes poll return above 0; the next recvmsg then finds the end of the stream.
bool wait_readable(int socket) {
    pollfd ready{socket, POLLIN, 0};
    int got = 0;
    do {
        got = poll(&ready, 1, -1);
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

// A negative `file` sends no descriptor. An empty message must not be sent: receive_control takes
// 0 bytes for a closed channel.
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
    // A datagram goes whole or not at all, so there is no remainder to send.
    return put == static_cast<ssize_t>(message.size());
}

std::optional<std::string> receive_control(int socket, File* file) {
    // The longest message is an Ended record with its words.
    std::string message(MAX_WORDS + 256, '\0');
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
    std::vector<File> files;
    if (got > 0) {
        take_files(header, files);
    }
    if (got <= 0) {
        return std::nullopt;
    }
    // `file` is left as it was when no descriptor came. One that is not handed over is closed with
    // `files`.
    if (file != nullptr && !files.empty()) {
        *file = std::move(files.front());
    }
    message.resize(static_cast<std::size_t>(got));
    return message;
}

// The fixed fields take 4 + 8 + 1 + 4 + 8 + 8 = 33 bytes; with MAX_WORDS of text that is 4129,
// within the 4352 that receive_control reads.
std::string encode(const Ended& ended) {
    Writer out;
    out.put(static_cast<std::uint32_t>(Control::Ended))
        .put(ended.worker)
        .put(static_cast<std::uint8_t>(ended.started))
        .put(ended.status)
        .put(ended.cpu_us)
        .put(std::string_view(ended.words));
    return std::move(out).take();
}

// Expects the Control kind to have been read already, then takes the fields in the order encode
// put them. Bytes left over are refused as much as missing ones.
std::optional<Ended> decode_ended(Reader& reader) {
    Ended ended;
    ended.worker = reader.get<std::uint64_t>();
    ended.started = reader.get<std::uint8_t>() != 0;
    ended.status = reader.get<std::int32_t>();
    ended.cpu_us = reader.get<std::uint64_t>();
    ended.words = reader.text();
    if (!reader.whole()) {
        return std::nullopt;
    }
    return ended;
}

// A panic's message wins over every other line, even later ones, and the last panic over earlier
// ones. Empty when nothing but skipped lines was written.
std::string last_words(std::string_view words) {
    // "thread '<unnamed>' panicked at 'assertion failed: h >= 0.0', src/text.rs:360:9", then
    // what the runtime says of the panic it cannot unwind: the panic's message is the news.
    constexpr std::string_view panic = " panicked at '";
    std::string_view last;
    std::optional<std::string_view> panicked;
    for (std::string_view rest = words; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = text::trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (const std::size_t at = line.find(panic); line.starts_with("thread '") && at != std::string_view::npos) {
            const std::string_view message = line.substr(at + panic.size());
            // Cuts the source position off the end: the example above leaves "assertion failed: h
            // >= 0.0". Searching from the back keeps a "', " inside the message; where there is
            // none, the whole rest is kept.
            panicked = message.substr(0, message.rfind("', "));
        } else if (!line.empty() && !line.starts_with("note: ") && line != ALLOCATION_FAILED &&
                   !line.starts_with("stack backtrace:")) {
            last = line;
        }
    }
    return std::string(panicked.value_or(last));
}

}  // namespace morvelant::core::svg::drawing
