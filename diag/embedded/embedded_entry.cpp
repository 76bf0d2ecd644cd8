#include <stdlib.h>

#include <new>

#include "embedded_diag.h"

// A nothrow allocation is one whose caller reports the failure in its own
// words: it must give null, not reach the handler that ends the process on
// a failed allocation (the library's own nothrow forms call it). The
// sanitizers bring allocation functions of their own and are left alone.
#if !defined(__SANITIZE_ADDRESS__)
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size != 0 ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size != 0 ? size : 1);
}
#endif

int main(int argc, char **argv)
{
    const char *prog = argc > 0 ? argv[0] : NULL;
    embeddedCatchFailedAllocation(prog);
    return embeddedFinishOutput(prog, embeddedMain(argc, argv));
}
