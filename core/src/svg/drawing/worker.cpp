// A drawing process: serves one program thread's requests on its socket with
// the library in this process, under the CPU time each request may take and
// the memory the service grants it, and hands the pixmaps over as sealed
// memory files.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "svg/drawing/drawing_process.h"
#include "svg/drawing/messages.h"
#include "svg/drawing/protocol.h"
#include "svg/drawing/refusal.h"
#include "svg/in_process.h"
#include "svg/pixmap_sharing.h"

// Set by the allocation watch, where the drawing program links it (not under
// the sanitizers, which have allocators of their own): 1 once an allocation
// failed at the process's own limit, 2 once the face's memory was spent.
extern "C" __attribute__((weak)) volatile int zembrant_allocation_failed;

namespace morvelant::core::svg::drawing {

namespace {

// What the service answers on the allowance line.
AllowanceAnswer ask_allowance(AllowanceAsk what, std::uint64_t bytes) {
    // One question at a time: threads that run short together wait in turn.
    static pthread_mutex_t asking = PTHREAD_MUTEX_INITIALIZER;
    const auto question = AllowanceMessage{what, bytes}.pack();
    pthread_mutex_lock(&asking);
    std::uint8_t answer = static_cast<std::uint8_t>(AllowanceAnswer::Granted);
    bool heard = send(ALLOWANCE, question.data(), question.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(question.size());
    if (heard && what != AllowanceAsk::Idle && what != AllowanceAsk::Busy) {
        ssize_t got = -1;
        do {
            got = recv(ALLOWANCE, &answer, sizeof answer, 0);
        } while (got < 0 && errno == EINTR);
        heard = got == 1;
    }
    // No service to answer: it has ended, and this process goes with it, as
    // the system is about to see to; what it would tell now is no drawing's.
    if (!heard) _exit(1);
    pthread_mutex_unlock(&asking);
    return static_cast<AllowanceAnswer>(answer);
}

int memory_refused() { return &zembrant_allocation_failed != nullptr ? zembrant_allocation_failed : 0; }

// A picture is drawn only while the face's memory is not overdrawn.
bool may_draw_picture(std::uint64_t) {
    if (ask_allowance(AllowanceAsk::Pictures, 0) == AllowanceAnswer::Granted) return true;
    if (&zembrant_allocation_failed != nullptr && zembrant_allocation_failed == 0) {
        zembrant_allocation_failed = 2;
        (void)!write(STDERR_FILENO, SHARE_SPENT.data(), SHARE_SPENT.size());
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    return false;
}

// The CPU time a request may take: SIGXCPU ends the process past it.
class CpuTimer {
public:
    CpuTimer() {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        made_ = timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer_) == 0;
    }
    // Runs from now for `ms` of CPU time; a limit that cannot be set ends the process.
    void arm(std::uint32_t ms) {
        itimerspec when{};
        when.it_value.tv_sec = ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        if (!made_ || timer_settime(timer_, 0, &when, nullptr) != 0) raise(SIGXCPU);
    }
    void disarm() {
        const itimerspec never{};
        if (made_) timer_settime(timer_, 0, &never, nullptr);
    }

private:
    timer_t timer_{};
    bool made_ = false;
};

std::uint64_t cpu_ms_now() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

std::string no_tree() { return "the drawing process holds no drawing"; }

// What a drawing process may grow past its start (its drawing threads up)
// and still serve another caller: the heap it keeps stays in memory while it
// waits, and counts in the face's memory.
constexpr long RETIRE_GROWTH_KIB = 192 * 1024;

class Worker {
public:
    explicit Worker(const DrawingLimits& limits) : limits_(limits) {}

    bool holds_tree() const { return tree_.has_value(); }

    ReplyBody serve(const Request& request) {
        switch (request.op) {
        case Op::Release: tree_.reset(); return std::monostate{};
        case Op::Parse: {
            const auto& asked = std::get<ParseRequest>(request.body);
            auto parsed = asked.fonts ? in_process::parse_svg(asked.text) : in_process::parse_svg_without_fonts(asked.text);
            if (!parsed.ok()) {
                tree_.reset();
                return Result<TreeFacts>(Err{std::move(parsed).error()});
            }
            tree_.emplace(std::move(parsed).value());
            return Result<TreeFacts>(TreeFacts{tree_->width(), tree_->height(), tree_->picture_pixels()});
        }
        case Op::HasNode: return tree_ && tree_->has_node(std::get<NodeRequest>(request.body).id);
        case Op::LogicalBounds:
        case Op::LayerBounds: {
            if (!tree_) return std::optional<Rect>();
            const std::string& id = std::get<NodeRequest>(request.body).id;
            return request.op == Op::LogicalBounds ? tree_->logical_bounds(id) : tree_->layer_bounds(id);
        }
        case Op::InPlace: {
            const auto& asked = std::get<ElementRequest>(request.body);
            if (!tree_) return Result<Pixmap>(Err{no_tree()});
            return in_process::rasterize_element_in_place(*tree_, asked.id, asked.width, asked.height, asked.threads);
        }
        case Op::Cut: {
            const auto& asked = std::get<ElementRequest>(request.body);
            if (!tree_) return Result<InkCut>(Err{no_tree()});
            return in_process::rasterize_element_cut(*tree_, asked.id, asked.width, asked.height, asked.threads);
        }
        case Op::InPlaceMany: {
            const auto& asked = std::get<ManyRequest>(request.body);
            if (tree_) return in_process::rasterize_elements_in_place(*tree_, asked.ids, asked.width, asked.height);
            std::vector<Result<Pixmap>> none;
            for (std::size_t i = 0; i < asked.ids.size(); ++i) none.emplace_back(Err{no_tree()});
            return none;
        }
        case Op::Cropped: {
            const auto& asked = std::get<CroppedRequest>(request.body);
            if (!tree_) return Result<CroppedElement>(Err{no_tree()});
            return in_process::rasterize_element_cropped(*tree_, asked.id, asked.scale);
        }
        case Op::Fit: {
            const auto& asked = std::get<FitRequest>(request.body);
            return in_process::rasterize_fit(asked.text, asked.width, asked.height, asked.threads);
        }
        case Op::Layers: {
            const auto& asked = std::get<LayersRequest>(request.body);
            return in_process::rasterize_layers(asked.layers, asked.width, asked.height, asked.threads);
        }
        case Op::DrawnSize: {
            const auto& asked = std::get<DrawnSizeRequest>(request.body);
            return in_process::drawn_size({asked.text}, asked.width, asked.height);
        }
        }
        return std::monostate{};
    }

    // An allocation that failed anywhere in a request fails all of it: what
    // the library made of the shortage is not to be trusted.
    std::optional<std::string> failure() const {
        switch (memory_refused()) {
        case 0: return std::nullopt;
        case 2: return shared_memory_message();
        default: return memory_limit_message(limits_.memory_bytes);
        }
    }

private:
    DrawingLimits limits_;
    std::optional<in_process::RenderTree> tree_;
};

// Sends the reply: its pixmaps' files, then the reply.
bool send_reply(int socket, const ReplyMessage& reply) {
    const EncodedReply encoded = encode(reply);
    for (std::size_t at = 0; at < encoded.files.size(); at += FILES_PER_FRAME) {
        const std::size_t count = std::min(FILES_PER_FRAME, encoded.files.size() - at);
        if (send_frame(socket, Reply::Files, {}, std::span(encoded.files).subspan(at, count), wait_ready) != Io::Done) {
            return false;
        }
    }
    return send_frame(socket, Reply::Done, encoded.payload, {}, wait_ready) == Io::Done;
}

}  // namespace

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

void serve_requests(int socket, const DrawingLimits& limits) {
    PixmapSharing::share_from_now(&may_draw_picture);
    if (send_frame(socket, Reply::Hello, HELLO, {}, wait_ready) != Io::Done) {
        return;
    }
    const long start_kib = status_value("VmData");
    CpuTimer timer;
    Worker worker(limits);
    bool idle = false;
    // Holding no tree, the process waits a while for its next caller, then ends.
    const Wait wait = [&](int fd, short events) {
        if (!worker.holds_tree() && !idle) {
            idle = true;
            ask_allowance(AllowanceAsk::Idle, 0);
        }
        pollfd ready{fd, events, 0};
        for (;;) {
            const int got = poll(&ready, 1, worker.holds_tree() ? -1 : IDLE_SECONDS * 1000);
            if (got >= 0 || errno != EINTR) return got > 0;
        }
    };
    bool retiring = false;
    Frame frame;
    while (!(retiring && !worker.holds_tree()) &&
           read_frame(socket, frame, {MAX_REQUEST_BYTES + 64, 0}, wait) == Io::Done) {
        auto request = decode_request(frame.kind, frame.payload);
        if (!request) return;
        frame.payload = std::string();
        if (idle) {
            idle = false;
            ask_allowance(AllowanceAsk::Busy, 0);
        }
        const std::uint64_t cpu_before = cpu_ms_now();
        timer.arm(request->cpu_ms);
        ReplyMessage reply;
        reply.body = worker.serve(*request);
        timer.disarm();
        reply.cpu_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(cpu_ms_now() - cpu_before, ~std::uint32_t{0}));
        retiring = retiring || (start_kib > 0 && status_value("VmData") - start_kib > RETIRE_GROWTH_KIB);
        if (const auto failed = worker.failure()) {
            reply.outcome = Outcome::Failed;
            reply.failure = *failed;
        } else {
            reply.outcome = retiring ? Outcome::Retiring : Outcome::Done;
        }
        if (!send_reply(socket, reply) || reply.outcome == Outcome::Failed) {
            return;
        }
    }
}

}  // namespace morvelant::core::svg::drawing

extern "C" int zembrant_ask_for_memory(size_t bytes) {
    using namespace morvelant::core::svg::drawing;
    return static_cast<int>(ask_allowance(AllowanceAsk::Memory, bytes));
}
