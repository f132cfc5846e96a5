#pragma once
// Inside svg/drawing only: one drawing process as one thread of the program
// uses it, for a tree or for one call. Every request goes out and its reply
// comes in under one deadline and the job's CPU time; the wait reads input on
// the main thread (util/waiting.h). A drawing process that ends, passes a
// limit, misses the deadline or breaks the protocol is spent: the call fails
// with why, and the process is never asked again.

#include <optional>
#include <string>

#include "svg/drawing/limits.h"
#include "svg/drawing/messages.h"
#include "svg/drawing/service_link.h"
#include "util/result.h"

namespace morvelant::core::svg::drawing {

// When a call must have ended.
struct Deadline {
    Clock::time_point at;
    std::uint32_t seconds = 0;  // from the call's start, for the message
    static Deadline from_now(const DrawingLimits& limits);
};

class Connection {
public:
    // Where a connection stands, and what letting it go does:
    //   Ready      healthy, holding nothing: kept for the next caller, or
    //              closed where it has grown (it then ends)
    //   HoldsTree  healthy, holding a tree: let go, then as Ready
    //   Busy       a request under way: its process is ended
    //   Spent      ended, past a limit or a deadline, given up, or lying: its
    //              process is ended, and nothing is asked of it again
    enum class State { Ready, HoldsTree, Busy, Spent };

    // A drawing process for the calls of this thread: one let go healthy
    // where one suits and `reuse` allows, else a new one, up and greeted by
    // the deadline.
    static Result<Connection> open(bool fonts, const Deadline& deadline, bool reuse = true);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    State state() const { return state_; }
    bool reused() const { return reused_; }
    const std::optional<std::string>& failure() const { return failure_; }

    // One request and its reply, checked against the request. Error: why the
    // drawing process could not answer, and from then on, for every request.
    Result<ReplyMessage> call(Request request, const Deadline& deadline);

private:
    Connection(File socket, const DrawingLimits& limits, bool fonts);

    void let_go();
    // The process is spent for `why`; it is ended unless it has ended already.
    Err<std::string> spend(std::string why, bool ended = false);
    Err<std::string> ended(const Deadline& deadline);
    Wait wait_until(const Deadline& deadline, std::optional<std::string>& why_not) const;

    File socket_;
    DrawingLimits limits_;
    bool fonts_ = false;
    WorkerId id_;
    State state_ = State::Ready;
    bool reused_ = false;
    bool retiring_ = false;
    std::optional<std::string> failure_;
};

}  // namespace morvelant::core::svg::drawing
