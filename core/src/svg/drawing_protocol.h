#pragma once
// Inside svg/ only: what the program, the drawing service and its drawing
// processes say to each other. Two channels:
// - the control channel, program and service, one datagram a message: "start a
//   drawing process on this socket, under these limits", "kill that one", and
//   the service's word on how each one ended;
// - a drawing process's own socket, a stream of frames: requests one way (each
//   with the CPU time it may take), and back a hello, the memory files of the
//   pixmaps of a reply, then the reply. A drawing process serves one thread at a
//   time; let go healthy, it waits for the next one a while (svg/raster.h).

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "svg/drawing_limits.h"

namespace morvelant::core::svg::drawing {

// A descriptor, closed with its owner.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.release()) {}
    File& operator=(File&& other) noexcept;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// A message's bytes, written in one order and read back in the same.
class Writer {
public:
    template <typename T>
        requires std::is_arithmetic_v<T>
    Writer& put(T value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    Writer& put(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        bytes_.append(text);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }
    std::string take() && { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads what a Writer wrote; past the end every value reads as zero and ok()
// turns false, so a decoder checks once at its end, with whole().
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
        requires std::is_arithmetic_v<T>
    T get() {
        T value{};
        if (bytes_.size() - at_ < sizeof value) {
            ok_ = false;
            at_ = bytes_.size();
            return value;
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string text();
    // Nothing was read past the end.
    bool ok() const { return ok_; }
    // ... and everything was read.
    bool whole() const { return ok_ && at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The requests a drawing process serves.
enum class Op : std::uint32_t {
    Parse = 1,     // a tree of the text, held until the socket closes
    HasNode,       // on the tree held
    LogicalBounds,
    LayerBounds,
    InPlace,
    Cut,
    InPlaceMany,
    Cropped,
    Fit,           // needing no tree
    Layers,
    DrawnSize,
    Release,  // the tree let go: the process may serve another caller
};

// How a reply starts.
enum class Outcome : std::uint8_t {
    Failed = 0,    // the request failed as a whole (memory ran out): why follows; the process is spent
    Done = 1,      // the reply follows
    Retiring = 2,  // the reply follows; the process has grown and ends once let go
};

// What a drawing process sends.
enum class Reply : std::uint32_t {
    Hello = 1,  // first, with its process id
    Files,      // memory files of the next reply's pixmaps, in order
    Done,       // the reply
};

// Most descriptors a Files frame carries (the system takes 253 a message).
inline constexpr std::size_t FILES_PER_FRAME = 64;

struct Frame {
    std::uint32_t kind = 0;
    std::uint32_t cpu_seconds = 0;  // of a request: the CPU time it may take
    std::string payload;
    std::vector<File> files;
};

// Sends one frame, the descriptors with its first bytes. False when the peer
// is gone.
bool send_frame(int socket, std::uint32_t kind, std::string_view payload, std::span<const int> files = {},
                std::uint32_t cpu_seconds = 0);

enum class ReadEnd {
    Frame,   // a whole frame was read
    Closed,  // the peer closed the socket, or sent what is no frame
    GaveUp,  // `wait` said to stop waiting
};
// Reads one frame. Before each read that would block it calls `wait`, which
// returns once the socket is readable (true) or to give up (false).
ReadEnd read_frame(int socket, Frame& frame, const std::function<bool()>& wait);
// A `wait` that blocks until the socket is readable or closed.
bool wait_readable(int socket);

// The control channel's messages.
enum class Control : std::uint32_t {
    Start = 1,  // program to service: worker id, limits, whether it lays out text; its socket attached
    Kill,       // program to service: worker id
    Ended,      // service to program: how a drawing process ended
};

struct Ended {
    std::uint64_t worker = 0;
    bool started = false;      // false: it could not be made (errno in `status`)
    std::int32_t status = 0;   // as waitpid gives it
    std::uint64_t cpu_us = 0;  // user and system time of all its threads
    std::string words;         // the end of what it wrote to its error stream
};

// The tail of a drawing process's error stream the service keeps.
inline constexpr std::size_t MAX_WORDS = 4096;

// One datagram, with at most one descriptor. False when the peer is gone, or,
// not `blocking`, when the channel is full (errno EAGAIN).
bool send_control(int socket, std::string_view message, int file = -1, bool blocking = true);
// One datagram; none when the peer is gone. Blocks.
std::optional<std::string> receive_control(int socket, File* file = nullptr);

std::string encode(const Ended& ended);
std::optional<Ended> decode_ended(Reader& reader);

// The line that a drawing process's death is told by: the last line of what it
// wrote that is not advice on backtraces, and of a Rust panic its message only.
std::string last_words(std::string_view words);
// What a drawing process writes the first time an allocation fails in it.
inline constexpr std::string_view ALLOCATION_FAILED = "zembrant-draw: an allocation failed";

}  // namespace morvelant::core::svg::drawing
