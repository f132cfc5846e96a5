// Preloaded into the program (LD_PRELOAD), it measures how long the main thread
// goes without reading input: the time from one return of SDL's event functions
// to the next call of one. Each gap over 50 ms is appended to $INPUT_GAPS_OUT as
// "<gap in ms> <CLOCK_MONOTONIC seconds when it ended>", so that a watcher can
// keep those after the window showed. Helper processes read no input and write
// nothing. Built by bench/CMakeLists.txt as libinput_gaps.so;
// bench/hostile/run_table.py preloads it.
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double last_return;

static void before_read(void) {
    const double now = now_s();
    if (last_return > 0 && now - last_return > 0.05) {
        const char* path = getenv("INPUT_GAPS_OUT");
        FILE* out = path ? fopen(path, "a") : NULL;
        if (out) {
            fprintf(out, "%.1f %.3f\n", (now - last_return) * 1e3, now);
            fclose(out);
        }
    }
}

static void after_read(void) { last_return = now_s(); }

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
