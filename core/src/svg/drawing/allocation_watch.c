/* Every allocation that fails in a drawing process, and every thread it
 * cannot start for want of memory for its stack: at its data limit it
 * first asks the service for more of the face's memory, and tries again once
 * more was granted. One that fails for good is noted: under their limit the
 * libraries see malloc return nothing and carry on as they can (cairo and
 * pixman give an error or draw nothing, Rust ends the process), so the outcome
 * alone does not tell that memory ran out. These replace glibc's entry points
 * in the process and hand every call on to glibc's own allocator. The first
 * failure is also told on the error stream, which outlives the process
 * (svg/drawing/protocol.h: ALLOCATION_FAILED, SHARE_SPENT). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

/* The worker's line to the service's allowance: 1 granted, 2 past the
 * process's own limit, 3 past what is left of the face's memory. */
int zembrant_ask_for_memory(size_t bytes);

/* 1: an allocation failed at the process's own limit; 2: the face's memory was spent. */
volatile int zembrant_allocation_failed = 0;

static void tell_failure(int why) {
    static const char own[] = "zembrant-draw: an allocation failed\n";
    static const char spent[] = "zembrant-draw: the memory a face's drawings share is spent\n";
    if (zembrant_allocation_failed) return;
    zembrant_allocation_failed = why;
    if (why == 2) {
        (void)!write(STDERR_FILENO, spent, sizeof spent - 1);
    } else {
        (void)!write(STDERR_FILENO, own, sizeof own - 1);
    }
}

/* Whether to try again: the service granted more. */
static int granted(size_t size) {
    const int answer = zembrant_ask_for_memory(size);
    if (answer == 1) return 1;
    tell_failure(answer == 3 ? 2 : 1);
    return 0;
}

#define WATCHED(call, size, asked)                          \
    do {                                                    \
        void* block = call;                                 \
        while (block == NULL && (asked) && granted(size)) { \
            block = call;                                   \
        }                                                   \
        return block;                                       \
    } while (0)

void* malloc(size_t size) { WATCHED(__libc_malloc(size), size, size != 0); }
void* calloc(size_t count, size_t size) {
    WATCHED(__libc_calloc(count, size), count * size, count != 0 && size != 0);
}
/* realloc(p, 0) frees p and may return nothing. */
void* realloc(void* old, size_t size) { WATCHED(__libc_realloc(old, size), size, size != 0); }
void* memalign(size_t alignment, size_t size) { WATCHED(__libc_memalign(alignment, size), size, size != 0); }
void* aligned_alloc(size_t alignment, size_t size) { WATCHED(__libc_memalign(alignment, size), size, size != 0); }
void* valloc(size_t size) { WATCHED(__libc_valloc(size), size, size != 0); }
void* pvalloc(size_t size) { WATCHED(__libc_pvalloc(size), size, 1); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = __libc_memalign(alignment, size);
    while (block == NULL && size != 0 && granted(size)) {
        block = __libc_memalign(alignment, size);
    }
    if (block == NULL && size != 0) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

/* The libraries start threads of their own (fontconfig's, pango's): a stack is
 * memory too. */
typedef int (*ThreadStart)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
    static ThreadStart start = NULL;
    if (start == NULL) {
        start = (ThreadStart)dlsym(RTLD_NEXT, "pthread_create");
        if (start == NULL) return EAGAIN;
    }
    int made = start(thread, attributes, run, argument);
    size_t stack = 0;
    if (made == EAGAIN) {
        pthread_attr_t defaults;
        if (attributes != NULL) {
            pthread_attr_getstacksize(attributes, &stack);
        } else if (pthread_getattr_default_np(&defaults) == 0) {
            pthread_attr_getstacksize(&defaults, &stack);
            pthread_attr_destroy(&defaults);
        }
    }
    while (made == EAGAIN && granted(stack + 65536)) {
        made = start(thread, attributes, run, argument);
    }
    return made;
}
