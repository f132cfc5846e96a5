#pragma once
// Inside svg/drawing only: how the program, the drawing service and its drawing
// processes carry their messages (svg/drawing/messages.h says what the messages
// hold). Two channels:
// - the control channel, program and service, one datagram a message: "start a
//   drawing process on this socket", "end that one", what the program's
//   pictures take, and the service's word on how each drawing process ended;
// - a drawing process's own socket, a stream of frames: requests one way, and
//   back a hello, then for each request the memory files of its reply's
//   pixmaps and the reply. A drawing process serves one thread at a time; let
//   go healthy, it waits for the next one a while (svg/drawing/raster.h).
//
// Every read and write at the boundary can wait, and the caller decides how
// long and what it does meanwhile (reads input, on the main thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The requests a drawing process serves.
enum class Op : std::uint32_t {
    Parse = 1,  // a tree of the text, held until let go
    HasNode,    // on the tree held
    LogicalBounds,
    LayerBounds,
    InPlace,
    Cut,
    InPlaceMany,
    Cropped,
    Fit,  // needing no tree
    Layers,
    DrawnSize,
    Release,  // the tree let go: the process may serve another caller
};

// What a drawing process sends.
enum class Reply : std::uint32_t {
    Hello = 1,  // first, once
    Files,      // memory files of the next reply's pixmaps, in order, and nothing else
    Done,       // the reply
};

// The control channel's messages.
enum class Control : std::uint32_t {
    Start = 1,  // program to service: worker id, limits, whether it lays out text; its socket attached
    Kill,       // program to service: worker id
    Pictures,   // program to service: the bytes its pictures of the face hold now
    Ended,      // service to program: how a drawing process ended
};

// Most descriptors a Files frame carries (the system takes 253 a message).
inline constexpr std::size_t FILES_PER_FRAME = 64;

struct Frame {
    std::uint32_t kind = 0;
    std::string payload;
    std::vector<File> files;
};

// What a frame read may bring: larger payloads and more descriptors break the
// protocol.
struct FrameBounds {
    std::uint64_t payload_bytes = 0;
    std::size_t files = 0;
};

enum class Io {
    Done,    // the whole frame went, or came
    Closed,  // the peer is gone
    Broken,  // the peer sent what is no frame, or more than the bounds
    GaveUp,  // `wait` said to stop waiting
};

// Called before a read or write that would block, with the descriptor and the
// poll events it waits for: returns once they are ready (true) or to give up
// (false).
using Wait = std::function<bool(int fd, short events)>;
// A Wait that blocks until the descriptor is ready or closed.
bool wait_ready(int fd, short events);

// Sends one frame, the descriptors with its first bytes.
Io send_frame(int socket, Reply kind, std::string_view payload, std::span<const int> files, const Wait& wait);
Io send_frame(int socket, Op kind, std::string_view payload, const Wait& wait);
// Reads one frame within `bounds`. Its payload grows as its bytes arrive: a
// peer that announces much and sends little holds little.
Io read_frame(int socket, Frame& frame, const FrameBounds& bounds, const Wait& wait);

// One datagram, with at most one descriptor. False when the peer is gone, or,
// not `blocking`, when the channel is full (errno EAGAIN).
bool send_control(int socket, std::string_view message, int file = -1, bool blocking = true);
// One datagram, of at most `longest` bytes; none when the peer is gone. Blocks.
std::optional<std::string> receive_control(int socket, std::size_t longest, File* file = nullptr);

// Keeps descriptors 0 to 2 open (on /dev/null where they are closed), so that
// no socket or pipe made later takes one of their numbers, which a child
// process would then be handed as its standard input, output or errors.
void keep_standard_descriptors();

// The tail of a drawing process's error stream the service keeps.
inline constexpr std::size_t MAX_WORDS = 4096;
// What a drawing process writes the first time an allocation fails in it: at
// its own limit, or because the face's memory is spent (svg/drawing/limits.h).
inline constexpr std::string_view ALLOCATION_FAILED = "zembrant-draw: an allocation failed";
inline constexpr std::string_view SHARE_SPENT = "zembrant-draw: the memory a face's drawings share is spent";
// What a drawing process writes, and why, when it cannot be confined as far as
// the kernel offers (svg/drawing/confinement.h); it ends then, unserved.
inline constexpr std::string_view NOT_CONFINED = "the drawing process cannot be confined";

}  // namespace morvelant::core::svg::drawing
