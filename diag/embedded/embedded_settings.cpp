// The tool's process-wide settings: set by option parsing and board
// identification, read by every unit. They are defined here and nowhere
// else, and embeddedResetSettings puts all of them, the families' own saved
// bytes included, back to their start-of-process values, as a run of
// several commands in one process (the in-process tests) needs.
#include <stddef.h>

#include "embedded_diag.h"

enum {
    VPD_INIT_CHAR_START = 0x20,  // blank; vpdWrite on Quendel2 boards takes 0
    TEST_PATTERN_START = 0xAA,   // the memory test's second pass writes ~0xAA
};

int dbg = STOP_FAIL_V;
int vpdInit = 0;
unsigned char vpdInitChar = VPD_INIT_CHAR_START;
unsigned int testPattern = TEST_PATTERN_START;
const board_function_t *opt_handle = NULL;

// A family that keeps state between its hooks adds its reset here.
static void (*const family_resets[])(void) = {
    corvanResetState,
    velmoraResetSettings,
};

void embeddedResetSettings(void)
{
    dbg = STOP_FAIL_V;
    vpdInit = 0;
    vpdInitChar = VPD_INIT_CHAR_START;
    testPattern = TEST_PATTERN_START;
    opt_handle = NULL;
    for (void (*reset)(void) : family_resets)
        reset();
}
