// The option parsing of one command: the input's words follow the link
// name FUZZ_LINK (a compile definition), on the board that the input names.
#include <string.h>

#include "fuzz_support.h"

#ifndef FUZZ_LINK
#error FUZZ_LINK names the command's link
#endif

// vpdRead only reads the VPD, and corvanEnetSel only touches the Ethernet
// select register: whatever their options, the VPD stays as it was.
static bool leavesVpdAlone(const char *link)
{
    return strcmp(link, "vpdRead") == 0 || strcmp(link, "corvanEnetSel") == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::CommandInput in = fuzz::parseCommandInput(data, size);
    in.words.insert(in.words.begin(), FUZZ_LINK);
    fuzz::runCommand(in);
    if (leavesVpdAlone(FUZZ_LINK)) {
        const boardsim::Board &before = fuzz::boards()[in.board];
        const boardsim::Board &after = fuzz::lastBoard();
        if (after.vpd != before.vpd || after.seeprom != before.seeprom)
            fuzz::fail(FUZZ_LINK " changed the VPD");
    }
    return 0;
}
