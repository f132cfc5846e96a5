// A library with thread-local data in the general dynamic model, which glibc
// places in a block from malloc on first use when the library is opened late
// (as the GL driver's compiler library is).
__thread long thread_slot[2];

long* slot(void) { return thread_slot; }
