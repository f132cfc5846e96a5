// Preloaded into the processes of the sanitizer test run, never into the program:
// shared objects stay loaded until the process ends. LeakSanitizer checks for
// leaks at exit, when a library closed earlier is gone with its globals, so a
// buffer that it keeps for the whole process (the GL driver's CPU topology on
// some processors) would read as leaked from an unknown module. Kept loaded, the
// buffer is reachable from those globals again; a leak of ours is still a leak.
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
