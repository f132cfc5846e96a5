// A drawing process: serves one program thread's requests on its socket with
// the library in this process, and hands the pixmaps over as memory files.

#include "svg/drawing_process.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "svg/drawing_protocol.h"
#include "svg/in_process.h"
#include "svg/pixmap_sharing.h"

// Set by the allocation watch, where the drawing program links it (not under
// the sanitizers, which have allocators of their own).
extern "C" __attribute__((weak)) volatile int zembrant_allocation_failed;

namespace morvelant::core::svg::drawing {

namespace {

// The address is tested before the value: a weak symbol that nothing defines has a null address,
// and reading through it would crash. Where the watch is not linked, the answer is simply false.
bool allocation_failed() { return &zembrant_allocation_failed != nullptr && zembrant_allocation_failed != 0; }

// A reply and the pixmaps whose files go before it.
class Outgoing {
public:
    Writer& out() { return out_; }

    // Writes width, height and a byte telling whether a file comes with the pixmap. Files are
    // queued in the order of these records, so the n-th record with a set byte belongs to the n-th
    // file sent; a blank pixmap takes no place in that order.
    void put(Pixmap pixmap) {
        out_.put(pixmap.width()).put(pixmap.height()).put(static_cast<std::uint8_t>(!pixmap.is_blank()));
        if (!pixmap.is_blank()) {
            files_.push_back(PixmapSharing::file_of(pixmap));
            pixmaps_.push_back(std::move(pixmap));
        }
    }

    // A result goes out as a byte, 1 followed by whatever put_value writes, or 0 followed by the
    // error text. The error belongs to this one result; the request itself can still end as Done.
    template <typename T, typename Put>
    void put(Result<T> result, Put&& put_value) {
        out_.put(static_cast<std::uint8_t>(result.ok()));
        if (result.ok()) {
            put_value(std::move(result).value());
        } else {
            out_.put(std::string_view(result.error()));
        }
    }

    void put(Result<Pixmap> result) {
        put(std::move(result), [&](Pixmap pixmap) { put(std::move(pixmap)); });
    }

    // Sends the pixmaps' files, then the reply with its outcome; when the
    // request failed as a whole, only why.
    bool send(int socket, const std::optional<std::string>& failure, bool retiring) const {
        Writer done;
        // Decided before anything is sent, so a failed request puts no Files frame on the socket
        // and the partly written out_ is dropped. A negative descriptor stands for a pixmap
        // without a file to hand over.
        if (failure || std::any_of(files_.begin(), files_.end(), [](int file) { return file < 0; })) {
            done.put(static_cast<std::uint8_t>(Outcome::Failed))
                .put(std::string_view(failure ? *failure : "a pixmap was drawn outside shared memory"));
            return send_frame(socket, static_cast<std::uint32_t>(Reply::Done), done.bytes());
        }
        // Files go in batches of at most FILES_PER_FRAME; with 4 to a frame, 10 files would go as
        // 4, 4 and 2. With no files the loop sends nothing and the reply is the Done frame alone.
        for (std::size_t at = 0; at < files_.size(); at += FILES_PER_FRAME) {
            const std::size_t count = std::min(FILES_PER_FRAME, files_.size() - at);
            if (!send_frame(socket, static_cast<std::uint32_t>(Reply::Files), {},
                            std::span(files_).subspan(at, count))) {
                return false;
            }
        }
        // The outcome must lead the payload but is known only after the request has run, so it
        // gets a writer of its own and the collected bytes are appended behind it.
        done.put(static_cast<std::uint8_t>(retiring ? Outcome::Retiring : Outcome::Done));
        std::string bytes = std::move(done).take();
        bytes += out_.bytes();
        return send_frame(socket, static_cast<std::uint32_t>(Reply::Done), bytes);
    }

private:
    Writer out_;
    // Plain descriptor numbers, which this class does not close; pixmaps_ keeps the pixmaps they
    // came from alive until the reply has been sent.
    std::vector<int> files_;
    std::vector<Pixmap> pixmaps_;
};

Threads threads_of(std::uint8_t value) { return value == 0 ? Threads::Shared : Threads::One; }

std::string no_tree() { return "the drawing process holds no drawing"; }


// The CPU time a request may take, from now: the soft limit moved past what
// the process has spent so far. SIGXCPU ends it there.
void limit_cpu_from_now(std::uint32_t seconds) {
    // Process CPU time adds up over all requests and threads, so the limit has to be moved before
    // each one. With 3.9 s user and 1.2 s system time spent, spent is 3 + 1 + 1 = 5, and a request
    // allowed 10 seconds gets a soft limit of 15.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    // The kernel counts whole seconds past the limit; one more for what this one has begun.
    const rlim_t spent = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    // The hard limit is kept as it was read: it caps the soft one, and an unprivileged process
    // could not raise it again for a later request.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? spent + seconds : std::min(spent + seconds, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

// What a drawing process may grow past its start and still serve another
// caller: the heap it keeps counts against the memory limit of every later
// request, and stays in memory while it waits.
constexpr long RETIRE_GROWTH_KIB = 192 * 1024;

// Keeps at most one parsed drawing between requests. Parse replaces it, Release drops it, and the
// element requests read it; Fit, Layers and DrawnSize bring their own text and leave it alone.
// Whether a drawing is held also decides how long serve_requests waits and when it may stop.
class Worker {
public:
    explicit Worker(const DrawingLimits& limits) : limits_(limits) {}

    bool holds_tree() const { return tree_.has_value(); }

    // The reply to one request; none for a request that cannot be read.
    std::optional<Outgoing> serve(const Frame& request) {
        // Each case reads its fields in the order they were written, then checks in.whole() before
        // acting, so an unreadable request leaves the held drawing as it was. An empty return
        // makes serve_requests stop without a reply.
        Reader in(request.payload);
        limit_cpu_from_now(request.cpu_seconds);
        Outgoing reply;
        switch (static_cast<Op>(request.kind)) {
        case Op::Release: {
            if (!in.whole()) return std::nullopt;
            tree_.reset();
            break;
        }
        case Op::Parse: {
            const bool fonts = in.get<std::uint8_t>() != 0;
            const std::string text = in.text();
            if (!in.whole()) return std::nullopt;
            auto parsed = fonts ? in_process::parse_svg(text) : in_process::parse_svg_without_fonts(text);
            // Noted now because parsed is moved from in the next statement.
            const bool ok = parsed.ok();
            reply.put(std::move(parsed), [&](in_process::RenderTree tree) {
                // The sizes are written before the tree is moved into tree_; after the move they
                // could not be relied on.
                reply.out().put(tree.width()).put(tree.height()).put(tree.picture_pixels());
                tree_.emplace(std::move(tree));
            });
            // A failed parse also drops the earlier drawing, so later element requests report that
            // none is held instead of drawing from the old one.
            if (!ok) tree_.reset();
            break;
        }
        case Op::HasNode: {
            const std::string id = in.text();
            if (!in.whole()) return std::nullopt;
            reply.out().put(static_cast<std::uint8_t>(tree_ && tree_->has_node(id)));
            break;
        }
        case Op::LogicalBounds:
        case Op::LayerBounds: {
            const std::string id = in.text();
            if (!in.whole()) return std::nullopt;
            std::optional<Rect> box;
            // Without a drawing the box stays empty, so the caller gets the same 0 byte as for an
            // element without bounds.
            if (tree_) {
                box = static_cast<Op>(request.kind) == Op::LogicalBounds ? tree_->logical_bounds(id)
                                                                         : tree_->layer_bounds(id);
            }
            reply.out().put(static_cast<std::uint8_t>(box.has_value()));
            if (box) reply.out().put(box->x).put(box->y).put(box->width).put(box->height);
            break;
        }
        case Op::InPlace:
        case Op::Cut: {
            const std::string id = in.text();
            // Each field is read in a statement of its own. C++ does not fix the order in which
            // call arguments are evaluated, so reads placed inside the call could swap width and
            // height.
            const auto width = in.get<std::uint32_t>();
            const auto height = in.get<std::uint32_t>();
            const Threads threads = threads_of(in.get<std::uint8_t>());
            if (!in.whole()) return std::nullopt;
            // One error reply serves both kinds: a failed result is a 0 byte and the text whatever
            // its value type, so a caller expecting an InkCut reads it just as well.
            if (!tree_) {
                reply.put(Result<Pixmap>(Err{no_tree()}));
            } else if (static_cast<Op>(request.kind) == Op::InPlace) {
                reply.put(in_process::rasterize_element_in_place(*tree_, id, width, height, threads));
            } else {
                reply.put(in_process::rasterize_element_cut(*tree_, id, width, height, threads), [&](InkCut cut) {
                    reply.put(std::move(cut.pixmap));
                    reply.out()
                        .put(cut.box.left)
                        .put(cut.box.top)
                        .put(cut.box.right)
                        .put(cut.box.bottom)
                        .put(cut.picture_width)
                        .put(cut.picture_height)
                        .put(static_cast<std::uint8_t>(cut.whole_picture_drawn));
                });
            }
            break;
        }
        case Op::InPlaceMany: {
            std::vector<std::string> ids(in.get<std::uint32_t>());
            for (std::string& id : ids) id = in.text();
            const auto width = in.get<std::uint32_t>();
            const auto height = in.get<std::uint32_t>();
            if (!in.whole()) return std::nullopt;
            std::vector<Result<Pixmap>> pixmaps;
            if (tree_) {
                pixmaps = in_process::rasterize_elements_in_place(*tree_, ids, width, height);
            } else {
                // One error for each id, so the reply has as many entries as the request had ids,
                // as it would with a drawing.
                for (std::size_t i = 0; i < ids.size(); ++i) pixmaps.emplace_back(Err{no_tree()});
            }
            reply.out().put(static_cast<std::uint32_t>(pixmaps.size()));
            // Each entry carries its own success byte, so an element that fails does not take the
            // others with it.
            for (auto& pixmap : pixmaps) reply.put(std::move(pixmap));
            break;
        }
        case Op::Cropped: {
            const std::string id = in.text();
            const auto scale = in.get<float>();
            if (!in.whole()) return std::nullopt;
            Result<CroppedElement> cropped =
                tree_ ? in_process::rasterize_element_cropped(*tree_, id, scale) : Result<CroppedElement>(Err{no_tree()});
            reply.put(std::move(cropped), [&](CroppedElement element) {
                reply.put(std::move(element.pixmap));
                reply.out().put(element.origin.x).put(element.origin.y);
                reply.out().put(element.ink.x).put(element.ink.y).put(element.ink.width).put(element.ink.height);
            });
            break;
        }
        case Op::Fit: {
            const std::string text = in.text();
            const auto width = in.get<std::uint32_t>();
            const auto height = in.get<std::uint32_t>();
            const Threads threads = threads_of(in.get<std::uint8_t>());
            if (!in.whole()) return std::nullopt;
            reply.put(in_process::rasterize_fit(text, width, height, threads));
            break;
        }
        case Op::Layers: {
            std::vector<std::optional<std::string>> layers(in.get<std::uint32_t>());
            for (auto& layer : layers) {
                // A text follows only a nonzero byte. A layer marked 0 stays an empty optional and
                // keeps its place in the list.
                if (in.get<std::uint8_t>() != 0) layer = in.text();
            }
            const auto width = in.get<std::uint32_t>();
            const auto height = in.get<std::uint32_t>();
            const Threads threads = threads_of(in.get<std::uint8_t>());
            if (!in.whole()) return std::nullopt;
            reply.put(in_process::rasterize_layers(layers, width, height, threads),
                      [&](std::vector<std::optional<Pixmap>> pixmaps) {
                          // The count comes first, then for each layer a presence byte and, if
                          // set, its pixmap.
                          reply.out().put(static_cast<std::uint32_t>(pixmaps.size()));
                          for (auto& pixmap : pixmaps) {
                              reply.out().put(static_cast<std::uint8_t>(pixmap.has_value()));
                              if (pixmap) reply.put(std::move(*pixmap));
                          }
                      });
            break;
        }
        case Op::DrawnSize: {
            // The size call takes a list of layers, so the single text is passed as a list of one.
            std::vector<std::optional<std::string>> layers(1);
            layers.front() = in.text();
            const auto width = in.get<std::uint32_t>();
            const auto height = in.get<std::uint32_t>();
            if (!in.whole()) return std::nullopt;
            reply.put(in_process::drawn_size(layers, width, height),
                      [&](DrawnSize size) { reply.out().put(size.width).put(size.height); });
            break;
        }
        default: return std::nullopt;
        }
        return reply;
    }

    // An allocation that failed anywhere in a request fails all of it: what
    // the library made of the shortage is not to be trusted.
    std::optional<std::string> failure() const {
        if (!allocation_failed()) return std::nullopt;
        // Shifting by 20 turns bytes into whole MiB: 536870912 becomes 512.
        return fmt::format("the SVG library needed more than {} MiB for this drawing", limits_.memory_bytes >> 20);
    }

private:
    DrawingLimits limits_;
    std::optional<in_process::RenderTree> tree_;
};

}  // namespace

// Reads one number from the process's status, or gives -1 if the file cannot be opened or the name
// is not there. The colon check demands the full name, so "Vm" would not match "VmData:". strtol
// skips the blanks before the number and stops at the unit after it.
long status_value(const char* name) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Says hello with the process id, then answers one request at a time until the socket ends, the
// wait runs out, a request cannot be read or a reply cannot be sent. Sharing is switched on before
// any drawing, because send fails a reply whose pixmap has no file.
void serve_requests(int socket, const DrawingLimits& limits) {
    PixmapSharing::share_from_now();
    Writer hello;
    hello.put(static_cast<std::int32_t>(getpid()));
    if (!send_frame(socket, static_cast<std::uint32_t>(Reply::Hello), hello.bytes())) {
        return;
    }
    // Taken before the first request, as the base that later growth is measured from. If it cannot
    // be read, the check for retiring stays off.
    const long start_kib = status_value("VmData");
    Worker worker(limits);
    // Holding no tree, the process waits a while for its next caller, then ends.
    const auto wait = [&] {
        pollfd ready{socket, POLLIN, 0};
        for (;;) {
            // While a drawing is held the wait has no time limit, since the caller may still ask
            // for its elements. A signal restarts the wait in full; a timeout or another error
            // gives false.
            const int got = poll(&ready, 1, worker.holds_tree() ? -1 : IDLE_SECONDS * 1000);
            if (got >= 0 || errno != EINTR) return got > 0;
        }
    };
    bool retiring = false;
    Frame request;
    // A retiring process goes on serving while it holds a drawing and stops once that is released.
    while (!(retiring && !worker.holds_tree()) && read_frame(socket, request, wait) == ReadEnd::Frame) {
        const std::optional<Outgoing> reply = worker.serve(request);
        // Once set it stays set, even if memory shrinks again. It is worked out before the send so
        // that this very reply can tell the caller.
        retiring = retiring || (start_kib > 0 && status_value("VmData") - start_kib > RETIRE_GROWTH_KIB);
        if (!reply || !reply->send(socket, worker.failure(), retiring)) {
            return;
        }
    }
}

}  // namespace morvelant::core::svg::drawing
