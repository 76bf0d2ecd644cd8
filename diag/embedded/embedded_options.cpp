// Conversions of option values: leading blanks and a sign allowed, the
// digits end at the first other character, no digits give 0, no error.
// Read through 64 bits and kept as the low 32, so the board and the host
// agree on every input.
#include <stdlib.h>

#include "embedded_diag.h"

int embeddedParseDec(const char *text)
{
    return (int)(uint32_t)(unsigned long long)strtoll(text, NULL, 10);
}

int embeddedParseHex(const char *text)
{
    return (int)(uint32_t)(unsigned long long)strtoll(text, NULL, 16);
}

void embeddedParseDbg(int argc, char **argv, int *i)
{
    if (*i + 1 >= argc) {
        dbg = MAX_VERBOSITY;
        return;
    }
    ++*i;
    dbg = embeddedParseDec(argv[*i]);
}
