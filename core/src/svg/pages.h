#pragma once
// Pixmap memory straight from the system: fresh pages read as zero and cost
// nothing until written, and go back to the system when freed. (calloc gives
// that only while its allocator chooses to map a block afresh; once a big block
// has been freed it serves the next from its heap and clears it by hand.)

#include <cstddef>

namespace morvelant::core::svg::pages {

// Null when the system has no memory for it.
void* map_zeroed(std::size_t bytes);
void unmap(void* start, std::size_t bytes);
// Backs the pages of [start, start + bytes) with memory now, in one call where the
// system can, rather than by faults as they are first read and then written.
void populate(void* start, std::size_t bytes);

}  // namespace morvelant::core::svg::pages
