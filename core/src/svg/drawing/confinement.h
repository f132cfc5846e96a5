#pragma once
// Inside svg/drawing only: what a drawing process may do once it reads a face.
// The library under it may be taken over by a face: confined, it can read what
// drawing needs and use what it was handed, and the kernel refuses it the rest
// (writing files, running programs, opening sockets, touching other processes):
// no new privileges, Landlock for files, signals and TCP, and a seccomp filter
// for what Landlock cannot say. The drawing service makes it once, before it
// reads any face, and is held to most of it itself, so that each drawing
// process starts confined, inheriting that, and enters the rest before its
// first request. What the kernel does not offer is left out
// (svg/drawing/kernel_offer.h). A Windows build would start the drawing
// process in an AppContainer, or under a restricted token at low integrity,
// beside its job object (svg/drawing/drawing_process.h).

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

    // The two steps of a new drawing process, held to the service's
    // confinement already. First, before it starts a thread (Landlock holds
    // the thread that asks and those it starts later): a domain of its own,
    // in which it reads only its own folder of /proc besides what drawing
    // needs, and signals and traces no process but itself.
    Status enter_files() const;
    // Then, its threads up and its limits set, on every thread: no sockets
    // paired, no process started, no limit set.
    Status enter_calls() const;

private:
    friend Status confine_drawing_service(const DrawingConfinement& drawing);

    KernelOffer offer_;
    std::vector<std::string> readable_;  // files and folders, with what lies beneath
    std::vector<sock_filter> calls_;     // the filter, as the kernel takes it
};

// Holds the drawing service, once it has made its drawing processes'
// confinement, to what they are held to but what it does for them: it forks
// them, pairs sockets for them, reads their memory use in /proc, sets their
// limits and ends them. Files are read only where drawing needs them, and none
// is written, made or run, nor its mode, owner or times changed; no socket is
// made or connected, no process traced or read, no process outside its domain
// signalled, no TCP.
Status confine_drawing_service(const DrawingConfinement& drawing);

}  // namespace morvelant::core::svg::drawing
