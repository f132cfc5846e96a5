/*
 * Carries requests to one drawing process over a socket and settles what becomes of that process
 * afterwards. A connection opens on an idle process or on a new one that must first say hello;
 * each call then sends one request and gathers reply frames until the closing one. Failures of the
 * process or its protocol pass through spend, which makes the connection unusable for good. When
 * the connection is let go, state_ and retiring_ decide whether the process is kept for reuse,
 * left to end or killed.
 */
#include "svg/drawing/connection.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "svg/drawing/refusal.h"
#include "util/waiting.h"

namespace morvelant::core::svg::drawing {

namespace {

// How long a wait slices its sleep to ask whether to stop: a key must end the
// run at once.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(20);
// A tree let go answers at once; one that does not within this is ended.
constexpr auto RELEASE_WITHIN = std::chrono::seconds(2);
// Letting go of a tree is the program's own bookkeeping, not the job's drawing.
constexpr std::uint32_t RELEASE_CPU_MS = 1000;

constexpr std::string_view UNKNOWN_END = "the SVG library's drawing process ended, and how is not known";
constexpr std::string_view NO_HELLO = "the drawing process did not say hello";
constexpr std::string_view UNASKED = "the drawing process sent what no request asks for";
constexpr std::string_view NOT_A_FRAME = "the drawing process sent what is no frame of its protocol";

}  // namespace

// The end is fixed as one instant, so all waits given the same Deadline share its time instead of
// each starting afresh.
Deadline Deadline::from_now(const DrawingLimits& limits) {
    return {Clock::now() + std::chrono::seconds(limits.wall_seconds), limits.wall_seconds};
}

Connection::Connection(File socket, const DrawingLimits& limits, bool fonts)
    : socket_(std::move(socket)), limits_(limits), fonts_(fonts) {}

// The source keeps its id_ and state_. Its destructor leaves the process alone only because let_go
// looks at socket_ first, which the move has to leave empty.
Connection::Connection(Connection&& other) noexcept
    : socket_(std::move(other.socket_)),
      limits_(other.limits_),
      fonts_(other.fonts_),
      id_(other.id_),
      state_(other.state_),
      reused_(other.reused_),
      retiring_(other.retiring_),
      failure_(std::move(other.failure_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: let_go needs the old socket, id and state
        // to release or end the old process.
        let_go();
        socket_ = std::move(other.socket_);
        limits_ = other.limits_;
        fonts_ = other.fonts_;
        id_ = other.id_;
        state_ = other.state_;
        reused_ = other.reused_;
        retiring_ = other.retiring_;
        failure_ = std::move(other.failure_);
    }
    return *this;
}

Connection::~Connection() { let_go(); }

Result<Connection> Connection::open(bool fonts, const Deadline& deadline, bool reuse) {
    // A run that is ending starts no more drawing.
    if (waiting::should_stop()) return Err{std::string(GIVEN_UP)};
    const DrawingLimits limits = current_drawing_limits();
    if (reuse) {
        if (auto idle = ServiceLink::get().take_idle(fonts, limits.memory_bytes)) {
            // No hello is awaited here, since let_go hands back only processes that are past it.
            // The process's own fonts value is kept, so that it is later put back under what it
            // really has.
            Connection connection{std::move(idle->socket), limits, idle->fonts};
            connection.id_ = idle->id;
            connection.reused_ = true;
            return connection;
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return Err{fmt::format("no socket for a drawing process: {}", std::strerror(errno))};
    }
    Connection connection{File(pair[0]), limits, fonts};
    TRY_ASSIGN(connection.id_, ServiceLink::get().start_worker(File(pair[1]), limits.memory_bytes, fonts));
    // The hello says the drawing process is up, and speaks this protocol.
    std::optional<std::string> why_not;
    Frame hello;
    // The bounds admit a payload no longer than the expected hello, and no files.
    switch (read_frame(connection.socket_.get(), hello, {HELLO.size(), 0}, connection.wait_until(deadline, why_not))) {
    case Io::Done:
        if (hello.kind != static_cast<std::uint32_t>(Reply::Hello) || hello.payload != HELLO) {
            return connection.spend(std::string(NO_HELLO));
        }
        return connection;
    case Io::Closed: return connection.ended(deadline);
    case Io::Broken: return connection.spend(std::string(NO_HELLO));
    case Io::GaveUp: break;
    }
    return connection.spend(why_not.value_or(std::string(GIVEN_UP)));
}

Wait Connection::wait_until(const Deadline& deadline, std::optional<std::string>& why_not) const {
    // The returned function holds references to deadline and why_not, so both must outlive it.
    // why_not is set only when the wait gives up, which lets callers tell the wall limit from a
    // stop.
    return [&deadline, &why_not](int fd, short events) {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline.at) {
                why_not = wall_limit_message(deadline.seconds);
                return false;
            }
            if (waiting::should_stop()) {
                why_not = std::string(GIVEN_UP);
                return false;
            }
            pollfd ready{fd, events, 0};
            // Rounded up because a remainder below a millisecond would become 0, and poll would
            // spin without sleeping: 0.4 ms left waits 1 ms, 300 ms left waits one slice of 20 ms.
            const auto slice =
                std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(deadline.at - now, WAIT_SLICE));
            // A timeout and an interrupted poll both go round again, to look at the clock and the
            // stop request anew.
            if (poll(&ready, 1, static_cast<int>(slice.count())) > 0) return true;
        }
    };
}

Result<ReplyMessage> Connection::call(Request request, const Deadline& deadline) {
    // The first failure is given again to every later call, as there is no process left to ask.
    if (state_ == State::Spent) return Err{*failure_};
    // Nothing may come from a drawing process between requests: what can be
    // read now is its end, or a breach of the protocol.
    if (pollfd ready{socket_.get(), POLLIN, 0}; poll(&ready, 1, 0) > 0) {
        char byte = 0;
        // Peeking tells the two apart: no byte means the socket has closed or failed, a byte means
        // something was sent unasked.
        if (recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return ended(deadline);
        return spend(std::string(UNASKED));
    }
    ScopedDrawingLimits* scope = current_drawing_scope();
    if (request.op == Op::Release) {
        request.cpu_ms = RELEASE_CPU_MS;
    } else {
        request.cpu_ms = request_cpu_ms(limits_.cpu_seconds, scope != nullptr ? scope->spent_cpu_ms() : 0);
        // Returns before state_ changes, so the process stays usable and a tree it holds can still
        // be released.
        if (request.cpu_ms == 0) return Err{cpu_limit_message(limits_.cpu_seconds)};
    }
    const State before = state_;
    // Busy stands until a whole reply is accepted. Should the call be left in between, let_go
    // finds Busy and kills the process, whose place in the protocol is then unknown.
    state_ = State::Busy;
    std::optional<std::string> why_not;
    const Wait wait = wait_until(deadline, why_not);
    switch (send_frame(socket_.get(), request.op, encode(request), wait)) {
    case Io::Done: break;
    case Io::Closed: return ended(deadline);
    case Io::Broken:
    case Io::GaveUp: return spend(why_not.value_or(std::string(GIVEN_UP)));
    }
    const FrameBounds bounds = reply_bounds(request);
    std::vector<File> files;
    for (;;) {
        Frame frame;
        // The file bound covers the reply as a whole: if 10 are allowed and 4 have come, the next
        // frame may bring 6.
        switch (read_frame(socket_.get(), frame, {bounds.payload_bytes, bounds.files - files.size()}, wait)) {
        case Io::Done: break;
        case Io::Closed: return ended(deadline);
        case Io::Broken: return spend(std::string(NOT_A_FRAME));
        case Io::GaveUp: return spend(why_not.value_or(std::string(GIVEN_UP)));
        }
        if (frame.kind == static_cast<std::uint32_t>(Reply::Files) && frame.payload.empty()) {
            for (File& file : frame.files) files.push_back(std::move(file));
            continue;
        }
        if (frame.kind != static_cast<std::uint32_t>(Reply::Done) || !frame.files.empty()) {
            return spend(std::string(UNASKED));
        }
        auto reply = decode_reply(request, frame.payload, std::move(files));
        if (!reply) return spend(std::move(reply).error());
        if (scope != nullptr && request.op != Op::Release) {
            // The time is the drawing process's own word, so no more is charged than the request
            // was allowed: a report of 9000 ms against 500 ms costs the job 500.
            scope->spend_cpu_ms(std::min(reply->cpu_ms, request.cpu_ms));
        }
        if (reply->outcome == Outcome::Failed) {
            // The request failed as a whole, its memory spent; so is the
            // process. It says which memory, and nothing else.
            const std::string own = memory_limit_message(limits_.memory_bytes);
            const std::string shared = shared_memory_message();
            return spend(reply->failure == own || reply->failure == shared ? reply->failure : std::string(UNASKED));
        }
        // Once retiring, a process stays so, whatever later replies say. This reply is still good
        // and is returned.
        retiring_ = retiring_ || reply->outcome == Outcome::Retiring;
        const bool parsed = request.op == Op::Parse && std::get<Result<TreeFacts>>(reply->body).ok();
        // Only a parse that succeeded leaves a tree behind. A failed parse, like any other
        // request, puts back the state from before the call, and a release always leads to Ready.
        state_ = parsed ? State::HoldsTree : request.op == Op::Release ? State::Ready : before;
        return reply;
    }
}

Err<std::string> Connection::spend(std::string why, bool ended) {
    // Killing needs the id, so it comes before forget. Callers pass ended as true when the process
    // is known to be over, or when the service that would do the killing is gone.
    if (!ended) ServiceLink::get().kill(id_);
    ServiceLink::get().forget(id_);
    state_ = State::Spent;
    failure_ = why;
    return Err{std::move(why)};
}

// A closed socket does not say why the process ended, so the service is asked for its exit status,
// until the deadline or a stop. Without word of an end, spend kills the process, as it may still
// be running.
Err<std::string> Connection::ended(const Deadline& deadline) {
    const auto report = ServiceLink::get().await_end(id_, deadline.at, [] { return waiting::should_stop(); });
    if (!report) return spend(std::string(GIVEN_UP));
    if (std::holds_alternative<ServiceGone>(*report)) return spend(std::string(SERVICE_ENDED), true);
    if (std::holds_alternative<NoWordBy>(*report)) return spend(std::string(UNKNOWN_END));
    const Ended& end = std::get<Ended>(*report);
    // Ended at its CPU limit, the request took what was left of the job's.
    if (ScopedDrawingLimits* scope = current_drawing_scope();
        scope != nullptr && WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXCPU) {
        // No reply came to tell the time used, so the whole remainder is charged.
        scope->spend_cpu_ms(request_cpu_ms(limits_.cpu_seconds, scope->spent_cpu_ms()));
    }
    return spend(describe_end(end, limits_), true);
}

void Connection::let_go() {
    if (!socket_) return;
    if (state_ == State::HoldsTree && !retiring_) {
        const Deadline deadline{Clock::now() + RELEASE_WITHIN, static_cast<std::uint32_t>(RELEASE_WITHIN.count())};
        (void)call(Request{Op::Release, 0, ReleaseRequest{}}, deadline);
    }
    // Read after the release, since call has changed state_: Ready if the tree was let go, Spent
    // if that failed.
    switch (state_) {
    case State::Ready:
    case State::HoldsTree:
        // A process still holding its tree here is a retiring one, for which the release was
        // skipped. The reply to a release can also set retiring_, hence the test in the Ready
        // state too.
        if (retiring_ || state_ == State::HoldsTree) {
            // It ends once its socket closes.
            ServiceLink::get().forget(id_);
        } else {
            ServiceLink::get().put_idle({std::move(socket_), id_, fonts_, limits_.memory_bytes, Clock::now()});
        }
        break;
    case State::Busy:
        // At work for nobody now.
        (void)spend(std::string(GIVEN_UP));
        break;
    case State::Spent: break;
    }
    // Besides closing a socket that was not handed on, this makes a second let_go, as from the
    // destructor, do nothing.
    socket_ = File();
}

}  // namespace morvelant::core::svg::drawing
