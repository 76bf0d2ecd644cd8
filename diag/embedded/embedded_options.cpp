// Conversions of option values: leading blanks and a sign allowed, the
// digits end at the first other character, no digits give 0, no error.
// The board's strtol has a 32-bit long and pins a value that does not fit
// at the nearest end of the int range; reading through 64 bits and pinning
// here gives the same on every host, where dropping the high bits instead
// would turn 100000001 into 1.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>

#include "embedded_diag.h"

static int pinToInt32(long long value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int)value;
}

int embeddedParseDec(const char *text)
{
    return pinToInt32(strtoll(text, NULL, 10));
}

int embeddedParseHex(const char *text)
{
    return pinToInt32(strtoll(text, NULL, 16));
}

int embeddedHasHexDigit(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    return isxdigit((unsigned char)*text) ? 1 : 0;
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
