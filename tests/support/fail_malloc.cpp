// Preloaded into a run of the tool: malloc fails for every request of
// FAIL_MALLOC_SIZE bytes from the FAIL_MALLOC_FROMth one on, so that a test
// chooses exactly which allocation fails.
#include <stdlib.h>

extern "C" void *__libc_malloc(size_t n);

extern "C" void *malloc(size_t n)
{
    static long size = -1, from = 0, seen = 0;
    if (size < 0) {
        const char *s = getenv("FAIL_MALLOC_SIZE"), *f = getenv("FAIL_MALLOC_FROM");
        size = s != nullptr ? atol(s) : 0;
        from = f != nullptr ? atol(f) : 0;
    }
    if (size > 0 && (long)n == size && ++seen >= from)
        return nullptr;
    return __libc_malloc(n);
}
