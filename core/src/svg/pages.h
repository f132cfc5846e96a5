#pragma once
// Pixmap memory straight from the system: fresh pages read as zero and cost
// nothing until written, and go back to the system when freed. (calloc gives
// that only while its allocator chooses to map a block afresh; once a big block
// has been freed it serves the next from its heap and clears it by hand.)

#include <cstddef>

namespace morvelant::core::svg::pages {

// Null when the system has no memory for it.
void* map_zeroed(std::size_t bytes);
// The same in a memory file that another process can map too, sealed at its
// size; `file` takes its descriptor. Null when the system has no memory or no
// memory files for it.
void* map_shared_zeroed(std::size_t bytes, int* file);
// Another process's memory file of exactly `bytes` bytes, sealed at that size,
// mapped read-only into *start. Null, or what is wrong with the file.
const char* map_sealed_file(int file, std::size_t bytes, void** start);
void unmap(void* start, std::size_t bytes);
// Backs the pages of [start, start + bytes) with memory now, in one call where the
// system can, rather than by faults as they are first read and then written.
void populate(void* start, std::size_t bytes);

}  // namespace morvelant::core::svg::pages
