#pragma once
// Inside svg/drawing only: what a drawing process may do once it reads a face.
// The library under it may be taken over by a face: confined, it can read what
// drawing needs and use what it was handed, and the kernel refuses it the rest
// (writing files, running programs, opening sockets, touching other processes):
// no new privileges, Landlock for files, signals and TCP, and a seccomp filter
// for what Landlock cannot say. The drawing service makes it once, before it
// forks any drawing process, and is held to most of it itself, so that each
// drawing process starts confined and enters the rest before its first
// request. What the kernel does not offer is left out (svg/drawing/kernel_offer.h).
// A Windows build would start the drawing process in an AppContainer, or under
// a restricted token at low integrity, beside its job object
// (svg/drawing/drawing_process.h).

#include <linux/filter.h>

#include <string>
#include <vector>

#include "svg/drawing/kernel_offer.h"
#include "util/result.h"

namespace morvelant::core::svg::drawing {

class DrawingConfinement {
public:
    // Made by a process that has read no face, for every drawing process it
    // starts. Error: a step the kernel offers cannot be made.
    static Result<DrawingConfinement> make(const KernelOffer& offer);

    // In a new drawing process, before it starts a thread (Landlock holds the
    // thread that asks and those it starts later): no new privileges; files
    // read only where drawing needs them, and none written, made or run; no
    // process beyond itself signalled or traced; no TCP.
    Status enter_files() const;
    // Then, its threads up and its limits set, on every thread: no socket
    // made, connected or paired, no program run, no process started, traced or
    // read, no limit raised, no file's mode, owner or times changed.
    Status enter_calls() const;

private:
    friend Status confine_drawing_service(const DrawingConfinement& drawing);

    KernelOffer offer_;
    std::vector<std::string> readable_;  // files and folders, with what lies beneath
    std::vector<sock_filter> calls_;  // the filter, as the kernel takes it
};

// Holds the drawing service, once it has made its drawing processes'
// confinement, to what they are held to but what it does for them: it forks
// them, pairs sockets for them, reads their memory use in /proc, sets their
// limits and ends them.
Status confine_drawing_service(const DrawingConfinement& drawing);

}  // namespace morvelant::core::svg::drawing
