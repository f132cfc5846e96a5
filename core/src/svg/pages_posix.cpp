#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "svg/pages.h"

namespace morvelant::core::svg::pages {

void* map_zeroed(std::size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return start == MAP_FAILED ? nullptr : start;
}

// What a file handed to another process is sealed with: its size is fixed, so
// that no side can shrink it under the other's mapping (which would end that
// process with SIGBUS when it reads past the new end).
constexpr int SIZE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;

void* map_shared_zeroed(std::size_t bytes, int* file) {
    const int made = memfd_create("zembrant-pixmap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0) {
        return nullptr;
    }
    void* start = MAP_FAILED;
    if (ftruncate(made, static_cast<off_t>(bytes)) == 0 && fcntl(made, F_ADD_SEALS, SIZE_SEALS | F_SEAL_SEAL) == 0) {
        start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, made, 0);
    }
    if (start == MAP_FAILED) {
        close(made);
        return nullptr;
    }
    *file = made;
    return start;
}

const char* map_sealed_file(int file, std::size_t bytes, void** start) {
    *start = nullptr;
    const int seals = fcntl(file, F_GET_SEALS);
    if (seals < 0 || (seals & SIZE_SEALS) != SIZE_SEALS) {
        return "is not sealed against a change of size";
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || status.st_size < 0 || static_cast<std::size_t>(status.st_size) != bytes) {
        return "is not the pixmap's size";
    }
    // Populated at once: every page is read when the picture is uploaded, and one
    // call maps them faster than a fault for each.
    void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, file, 0);
    if (mapped == MAP_FAILED) {
        return "cannot be mapped";
    }
    *start = mapped;
    return nullptr;
}

void unmap(void* start, std::size_t bytes) { munmap(start, bytes); }

void populate(void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Linux 5.14 and later; older kernels refuse it and the pages fault in as before.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace morvelant::core::svg::pages
