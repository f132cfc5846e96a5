// The drawing program without its confinement, for bench_drawing_process: what
// confinement adds to a drawing process's start, measured beside the real
// program in one run. Nothing else builds it.
#include "svg/drawing/confinement.h"

namespace morvelant::core::svg::drawing {

Result<DrawingConfinement> DrawingConfinement::make(const KernelOffer&) { return DrawingConfinement(); }

Status DrawingConfinement::enter_files() const { return {}; }

Status DrawingConfinement::enter_calls() const { return {}; }

Status confine_drawing_service(const DrawingConfinement&) { return {}; }

}  // namespace morvelant::core::svg::drawing
