#include <windows.h>

#include "svg/pages.h"

namespace morvelant::core::svg::pages {

void* map_zeroed(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

// No drawing process on Windows yet: pixmaps are never shared.
void* map_shared_zeroed(std::size_t, int*) { return nullptr; }
const char* map_sealed_file(int, std::size_t, void** start) {
    *start = nullptr;
    return "cannot be mapped";
}

void unmap(void* start, std::size_t) { VirtualFree(start, 0, MEM_RELEASE); }

// Windows gives zero pages on first touch in one fault each; nothing to batch.
void populate(void*, std::size_t) {}

}  // namespace morvelant::core::svg::pages
