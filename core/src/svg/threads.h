#pragma once
// How a big drawing is drawn: on the shared threads in bands, or as one drawing
// on the calling thread. Its own header, so that the band splitting and the
// rasterising entries both name it without including each other.

namespace morvelant::core::svg {

// Shared: split into horizontal bands drawn at once on the shared threads
// (svg/workers.h), each thread with a library handle of its own, where the
// drawing is big enough to pay for that and bands draw what one drawing draws
// (none that uses a filter, a mask, group opacity, a pattern or a miter limit
// below 1). cairo then rounds a gradient's pixels from each band's origin: they
// may differ from one drawing's by 1 in a channel, 2 where translucent ones lie
// over each other. One: as one drawing on the calling thread, byte for byte
// what the library draws.
enum class Threads { Shared, One };

}  // namespace morvelant::core::svg
