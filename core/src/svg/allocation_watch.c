/* Notes every allocation that fails in a drawing process. Under its memory
 * limit the libraries see malloc return nothing and carry on as they can: cairo
 * and pixman give an error or draw nothing, Rust ends the process, so the
 * outcome alone does not tell that memory ran out. These replace glibc's entry
 * points in the process and hand every call on to glibc's own allocator. The
 * first failure is also told on the error stream, which outlives the process
 * (svg/drawing_protocol.h: ALLOCATION_FAILED). */
#include <errno.h>
#include <stddef.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

volatile int zembrant_allocation_failed = 0;

static void* noted(void* block, int asked) {
    if (block == NULL && asked && !zembrant_allocation_failed) {
        static const char said[] = "zembrant-draw: an allocation failed\n";
        zembrant_allocation_failed = 1;
        (void)!write(STDERR_FILENO, said, sizeof said - 1);
    }
    return block;
}

void* malloc(size_t size) { return noted(__libc_malloc(size), size != 0); }
void* calloc(size_t count, size_t size) { return noted(__libc_calloc(count, size), count != 0 && size != 0); }
/* realloc(p, 0) frees p and may return nothing. */
void* realloc(void* old, size_t size) { return noted(__libc_realloc(old, size), size != 0); }
void* memalign(size_t alignment, size_t size) { return noted(__libc_memalign(alignment, size), size != 0); }
void* aligned_alloc(size_t alignment, size_t size) { return noted(__libc_memalign(alignment, size), size != 0); }
void* valloc(size_t size) { return noted(__libc_valloc(size), size != 0); }
void* pvalloc(size_t size) { return noted(__libc_pvalloc(size), 1); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = noted(__libc_memalign(alignment, size), size != 0);
    if (block == NULL && size != 0) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}
