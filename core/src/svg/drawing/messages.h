#pragma once
// Inside svg/drawing only: what the messages between the program, the drawing
// service and the drawing processes hold, and their one codec. Each message's
// fields are listed once (a `fields` function) and that list both writes and
// reads it, so the two sides cannot drift apart. A reply is read against the
// request it answers: every count, size and descriptor is checked against what
// the request can bring back before anything is allocated for it, so a drawing
// process that lies gets its reply refused, never believed.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "svg/drawing/protocol.h"
#include "svg/drawn.h"
#include "svg/pixmap.h"
#include "svg/threads.h"
#include "util/result.h"

namespace morvelant::core::svg::drawing {

// The largest face, and with it any request, and the words of an error.
inline constexpr std::uint64_t MAX_REQUEST_BYTES = std::uint64_t{1} << 28;
inline constexpr std::size_t MAX_ERROR_BYTES = 4096;

// ---- Requests ----

struct ParseRequest {
    bool fonts = false;
    std::string text;
};
struct NodeRequest {  // HasNode, LogicalBounds, LayerBounds
    std::string id;
};
struct ElementRequest {  // InPlace, Cut
    std::string id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Threads threads = Threads::Shared;
};
struct ManyRequest {
    std::vector<std::string> ids;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct CroppedRequest {
    std::string id;
    float scale = 0;
};
struct FitRequest {
    std::string text;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Threads threads = Threads::Shared;
};
struct LayersRequest {
    std::vector<std::optional<std::string>> layers;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Threads threads = Threads::Shared;
};
struct DrawnSizeRequest {
    std::string text;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct ReleaseRequest {};

using RequestBody = std::variant<ParseRequest, NodeRequest, ElementRequest, ManyRequest, CroppedRequest, FitRequest,
                                 LayersRequest, DrawnSizeRequest, ReleaseRequest>;

struct Request {
    Op op = Op::Release;
    std::uint32_t cpu_ms = 0;  // the CPU time it may take
    RequestBody body;
};

// The request's payload; its op goes in the frame.
std::string encode(const Request& request);
// Error: the op names no request, or the payload is not its request.
Result<Request> decode_request(std::uint32_t op, std::string_view payload);

// ---- Replies ----

struct TreeFacts {
    float width = 0;
    float height = 0;
    std::uint64_t picture_pixels = 0;
};

using ReplyBody = std::variant<std::monostate,                                    // Release
                               Result<TreeFacts>,                                 // Parse
                               bool,                                              // HasNode
                               std::optional<Rect>,                               // the bounds
                               Result<Pixmap>,                                    // InPlace, Cropped's, Fit
                               Result<InkCut>,                                    // Cut
                               std::vector<Result<Pixmap>>,                       // InPlaceMany
                               Result<CroppedElement>,                            // Cropped
                               Result<std::vector<std::optional<Pixmap>>>,        // Layers
                               Result<DrawnSize>>;                                // DrawnSize

// How a reply starts.
enum class Outcome : std::uint8_t {
    Failed = 0,    // the request failed as a whole (memory ran out): why follows; the process is spent
    Done = 1,      // the body follows
    Retiring = 2,  // the body follows; the process has grown and ends once let go
};

struct ReplyMessage {
    Outcome outcome = Outcome::Done;
    std::uint32_t cpu_ms = 0;  // what the request took, as the drawing process tells it
    std::string failure;       // when Failed
    ReplyBody body;
};

// The reply's payload, and the descriptors of its pixmaps' memory files, in
// order: they go before it, in Files frames.
struct EncodedReply {
    std::string payload;
    std::vector<int> files;
};
EncodedReply encode(const ReplyMessage& reply);

// How large a reply to the request may be, and how many memory files it may
// bring.
FrameBounds reply_bounds(const Request& request);
// The reply to `request`, its pixmaps over `files`, which it takes. Error: the
// reply is not one the request can have (a count other than asked, a pixmap
// larger than the box, a memory file missing, left over, unsealed or short):
// the drawing process broke the protocol.
Result<ReplyMessage> decode_reply(const Request& request, std::string_view payload, std::vector<File> files);

// ---- The control channel ----

struct StartMessage {
    std::uint64_t worker = 0;
    std::uint64_t memory_bytes = 0;
    bool fonts = false;
};
struct KillMessage {
    std::uint64_t worker = 0;
};
struct PicturesMessage {
    std::uint64_t bytes = 0;
};
struct Ended {
    std::uint64_t worker = 0;
    bool started = false;      // false: it could not be made (errno in `status`)
    std::int32_t status = 0;   // as waitpid gives it
    std::uint64_t cpu_us = 0;  // user and system time of all its threads
    bool killed = false;       // the service ended it: asked to, or to free the face's memory
    std::string words;         // the end of what it wrote to its error stream
};

using ControlMessage = std::variant<StartMessage, KillMessage, PicturesMessage, Ended>;

std::string encode(const ControlMessage& message);
std::optional<ControlMessage> decode_control(std::string_view bytes);
// The longest control message.
inline constexpr std::size_t MAX_CONTROL_BYTES = MAX_WORDS + 256;

// ---- Hello ----

inline constexpr std::string_view HELLO = "zembrant-draw 2";

}  // namespace morvelant::core::svg::drawing
