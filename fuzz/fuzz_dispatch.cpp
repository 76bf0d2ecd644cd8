// The link-name dispatch: the input's first word is argv[0] itself, so any
// name, with any words after it, reaches embeddedMain; no words at all is
// a process started without argv[0].
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::runCommand(fuzz::parseCommandInput(data, size));
    return 0;
}
