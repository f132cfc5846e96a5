#pragma once
// How far a fade has come: the digit fades and the style's crossfade share the
// rule, worked out in seconds so that the longest fade a face can declare
// (2^64 - 1 ms) neither overflows nor ends.

#include <chrono>

#include "metadata/records.h"

namespace morvelant::core::renderer::svg::element {

using metadata::Duration;

// The share of the new picture `elapsed` into a fade: 0 to 1, and 1 for a fade
// of no length.
float fade_progress(std::chrono::nanoseconds elapsed, Duration fade);
// Whether the fade is over. Fades longer than any nanosecond count never are.
bool fade_finished(std::chrono::nanoseconds elapsed, Duration fade);

}  // namespace morvelant::core::renderer::svg::element
