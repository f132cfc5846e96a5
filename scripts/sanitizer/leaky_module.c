// A library that keeps a buffer for the process in a global, made once through
// pthread_once and never freed, as drivers do with what they learn of the machine.
#include <pthread.h>
#include <stdlib.h>

static pthread_once_t once = PTHREAD_ONCE_INIT;
static void* kept;

static void fill(void) { kept = realloc(kept, 128); }

void keep_a_buffer(void) { pthread_once(&once, fill); }
