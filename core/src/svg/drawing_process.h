#pragma once
// Inside svg/ only: the drawing program's two roles (svg/drawing_main.cpp).
// The service starts one drawing process a request, forked from itself: it is
// a process of its own making, with no thread but its one, so a fork of it is
// safe where a fork of the program, with its threads and its display
// connection, would not be.
//
// On Windows a build would start each drawing process as a child process of
// the program and put it in a job object with JOB_OBJECT_LIMIT_PROCESS_MEMORY
// and a per-process user-time limit, which end it as the limits here do.

#include "svg/drawing_limits.h"

namespace morvelant::core::svg::drawing {

// The service: starts a drawing process for each Start on the control channel
// and reports how each one ended. Returns when the program closes the channel.
int serve_drawing_service(int control);

// A drawing process: serves the requests on its socket until it closes, or,
// holding no tree, until no request has come for a while.
void serve_requests(int socket, const DrawingLimits& limits);

// A number from this process's /proc/self/status, such as "Threads" or "VmData"
// (in KiB); -1 when unread.
long status_value(const char* name);

// How long a drawing process waits for a request when it holds no tree; the
// program hands one it let go to a new caller only well within this.
inline constexpr int IDLE_SECONDS = 20;

}  // namespace morvelant::core::svg::drawing
