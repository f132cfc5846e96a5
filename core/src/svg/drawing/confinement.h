#pragma once
// Inside svg/drawing only: what a drawing process may do once it reads a face.
// The library under it may be taken over by a face: confined, it can read what
// drawing needs and use what it was handed, and the kernel refuses it the rest
// (writing files, running programs, opening sockets, touching other processes).

#include "util/result.h"

namespace morvelant::core::svg::drawing {

// Confines this process, a drawing process about to serve its requests, for
// good. Error: a step the kernel offers failed (what the kernel does not offer
// is logged once by the service and left out).
Status confine_drawing_process();

// Confines the drawing service as far as what it does allows.
Status confine_drawing_service();

}  // namespace morvelant::core::svg::drawing
