#pragma once
// Inside svg/drawing only: the drawing program's two roles (svg/drawing/main.cpp).
// The service starts one drawing process a request, forked from itself: it is
// a process of its own making, with no thread but its one, so a fork of it is
// safe where a fork of the program, with its threads and its display
// connection, would not be. It hands each one its share of the memory the
// face's drawings share, and takes it back.
//
// On Windows a build would start each drawing process as a child process of
// the program in a job object with JOB_OBJECT_LIMIT_PROCESS_MEMORY and a
// per-job CPU time limit, which end it as the limits here do, and run it in
// an AppContainer (or under a restricted token at low integrity), which keeps
// it from the user's files, programs and sockets as confinement does here.

#include <array>
#include <cstdint>
#include <cstring>

#include "svg/drawing/limits.h"

namespace morvelant::core::svg::drawing {

// The descriptors the two roles are handed: the service its control channel;
// a drawing process its requests' socket and its line to the service's
// memory allowance.
inline constexpr int SERVICE_CONTROL = 3;
inline constexpr int REQUESTS = 3;
inline constexpr int ALLOWANCE = 4;

// How a drawing process serves its socket; the service runs one in each
// process it starts. Returns when the socket closes, or, holding no tree, when
// no request has come for a while.
using ServeRequests = void (*)(int socket, const DrawingLimits& limits);

// The service: starts a drawing process running `serve` for each Start on
// the control channel and reports how each one ended. Returns when the
// program closes the channel.
int serve_drawing_service(int control, ServeRequests serve);

// A drawing process with the library in it.
void serve_requests(int socket, const DrawingLimits& limits);

// A number from this process's /proc/self/status, such as "Threads" or "VmData"
// (in KiB); -1 when unread.
long status_value(const char* name);

// How long a drawing process waits for a request when it holds no tree; the
// program hands one it let go to a new caller only well within this.
inline constexpr int IDLE_SECONDS = 20;

// What a drawing process says on its allowance line, and the service's
// answers to a request for more memory.
enum class AllowanceAsk : std::uint32_t {
    Base = 0,    // what it holds at its start, which its grants come on top of
    Memory = 1,  // bytes more: an allocation failed at the process's limit
    Pictures,    // may a picture be drawn now (the face's memory not overdrawn)
    Idle,        // it waits for its next caller: it may be ended to free memory
    Busy,        // it serves a caller again
};
// One datagram on the allowance line.
struct AllowanceMessage {
    AllowanceAsk kind = AllowanceAsk::Base;
    std::uint64_t bytes = 0;

    static constexpr std::size_t SIZE = sizeof(std::uint32_t) + sizeof(std::uint64_t);
    std::array<char, SIZE> pack() const {
        std::array<char, SIZE> out{};
        const auto code = static_cast<std::uint32_t>(kind);
        std::memcpy(out.data(), &code, sizeof code);
        std::memcpy(out.data() + sizeof code, &bytes, sizeof bytes);
        return out;
    }
    static AllowanceMessage unpack(const std::array<char, SIZE>& in) {
        std::uint32_t code = 0;
        AllowanceMessage message;
        std::memcpy(&code, in.data(), sizeof code);
        std::memcpy(&message.bytes, in.data() + sizeof code, sizeof message.bytes);
        message.kind = static_cast<AllowanceAsk>(code);
        return message;
    }
};

enum class AllowanceAnswer : std::uint8_t {
    Granted = 1,
    OwnLimit,  // past what one drawing process may take
    Spent,     // past what is left of the face's memory
};

}  // namespace morvelant::core::svg::drawing
