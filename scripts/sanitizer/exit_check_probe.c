// A sanitised program whose exit check the tests watch:
//   probe unloaded-module-leak MODULE  a library keeps a buffer, then is closed
//   probe own-leak                     the program itself loses a buffer
//   probe dynamic-tls MODULE           a library's thread-local block lies 16
//                                      bytes into a page of the heap
// Exit status 0 when the run and its exit check pass; 3 when the block could not
// be placed (the allocator did not hand out chunks in order).
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* open_module(const char* path) {
    void* module = dlopen(path, RTLD_NOW);
    if (!module) {
        fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
        exit(2);
    }
    return module;
}

static int unloaded_module_leak(const char* path) {
    void* module = open_module(path);
    void (*keep)(void) = (void (*)(void))dlsym(module, "keep_a_buffer");
    keep();
    dlclose(module);
    return 0;
}

static void* volatile lost;

__attribute__((noinline)) static void lose_a_buffer(void) {
    lost = malloc(128);
    lost = NULL;
}

static int own_leak(void) {
    lose_a_buffer();
    return 0;
}

// The sanitizer runtime of GCC 12 takes a thread-local block that starts 16 bytes
// into a page for one with a glibc 2.19 header in front, and reads a range to scan
// from that header. Chunks of 16 bytes come from one run of 32-byte slots: take
// them until the next would start a page, then let glibc take that one.
static void* held[1 << 16];

static int dynamic_tls(const char* path) {
    void* module = open_module(path);
    long* (*slot)(void) = (long* (*)(void))dlsym(module, "slot");
    uintptr_t last = 0;
    intptr_t step = 0;
    for (size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
        held[i] = malloc(16);
        const uintptr_t at = (uintptr_t)held[i];
        step = last ? (intptr_t)(at - last) : 0;
        last = at;
        if ((step == 32 || step == -32) && (at + step) % 4096 == 16) {
            break;
        }
    }
    const uintptr_t block = (uintptr_t)slot();
    printf("thread-local block at %#lx\n", (unsigned long)block);
    return block % 4096 == 16 ? 0 : 3;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "unloaded-module-leak") == 0) return unloaded_module_leak(argv[2]);
    if (argc == 2 && strcmp(argv[1], "own-leak") == 0) return own_leak();
    if (argc == 3 && strcmp(argv[1], "dynamic-tls") == 0) return dynamic_tls(argv[2]);
    fprintf(stderr, "usage: %s unloaded-module-leak MODULE | own-leak | dynamic-tls MODULE\n", argv[0]);
    return 2;
}
