// Preloaded into the program (LD_PRELOAD), it measures how long the main thread
// goes without reading input: the time from one return of SDL's event functions
// to the next call of one. Twice a second it writes to $INPUT_GAPS_OUT (the
// program may end by _exit; helper processes, which read no input, write
// nothing):
//   input_max_ms N input_over_100ms N reads N
// With INPUT_GAPS_VERBOSE set, each gap over 100 ms goes to stderr with the time it ended.
// Built by bench/CMakeLists.txt as libinput_gaps.so; bench/hostile/run_table.py preloads it.
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double last_return, input_max, written;
static long input_over_100, reads;

static void report(void) {
    const char* path = getenv("INPUT_GAPS_OUT");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) return;
    fprintf(out, "input_max_ms %.1f input_over_100ms %ld reads %ld\n", input_max, input_over_100, reads);
    fclose(out);
}

static void before_read(void) {
    const double now = now_ms();
    if (last_return > 0) {
        const double gap = now - last_return;
        if (gap > input_max) input_max = gap;
        if (gap > 100) {
            ++input_over_100;
            if (getenv("INPUT_GAPS_VERBOSE")) {
                struct timespec t;
                clock_gettime(CLOCK_REALTIME, &t);
                fprintf(stderr, "input_gaps: %.1f ms without input, until %ld.%03ld\n", gap, (long)t.tv_sec,
                        t.tv_nsec / 1000000);
            }
        }
    }
    ++reads;
    if (now - written > 500) {
        report();
        written = now;
    }
}

static void after_read(void) { last_return = now_ms(); }

int SDL_PollEvent(SDL_Event* event) {
    static int (*real)(SDL_Event*);
    if (!real) real = (int (*)(SDL_Event*))dlsym(RTLD_NEXT, "SDL_PollEvent");
    before_read();
    const int got = real(event);
    after_read();
    return got;
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    static int (*real)(SDL_Event*, int);
    if (!real) real = (int (*)(SDL_Event*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    before_read();
    const int got = real(event, timeout);
    after_read();
    return got;
}

void SDL_PumpEvents(void) {
    static void (*real)(void);
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "SDL_PumpEvents");
    before_read();
    real();
    after_read();
}
