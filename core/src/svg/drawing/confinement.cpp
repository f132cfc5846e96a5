#include "svg/drawing/confinement.h"

namespace morvelant::core::svg::drawing {

Status confine_drawing_process() { return {}; }

Status confine_drawing_service() { return {}; }

}  // namespace morvelant::core::svg::drawing
