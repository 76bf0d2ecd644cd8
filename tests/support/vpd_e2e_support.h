// Helpers of the VPD end-to-end tests: board images, data files, faults.
#ifndef TESTS_E2E_VPD_E2E_SUPPORT_H
#define TESTS_E2E_VPD_E2E_SUPPORT_H

#include "diag_test.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vpde2e {

const std::string READ_USAGE =
    "vpdRead: USAGE vpdRead [-offset <val> -size <val> -dev <val>]\n"
    "  Example: vpdRead -offset 10 -size 40\n"
    "  Note: Values are in HEX.\n"
    "  Note: -dev option only apply to quendel.\n";
const std::string WRITE_USAGE =
    "vpdWrite: USAGE vpdWrite [-initvpd -tfile <initFile> -dev <val>]\n"
    "  Example: vpdWrite -tfile /lumen/share/vpddata.txt\n"
    "  Note: -dev option only apply to quendel.\n";

inline std::vector<uint8_t> vpdOf(const std::string &dir)
{
    return diagtest::fileBytes(dir + "/vpd.bin");
}

// The dump lines of `bytes` from `offset` on, as an independent reading of
// the line format.
inline std::string dumpOf(const std::vector<uint8_t> &bytes, unsigned offset, unsigned length)
{
    std::string out;
    char field[16];
    for (unsigned k = 0; k < length; ++k) {
        if (k % 16 == 0) {
            if (k != 0)
                out += "\n";
            snprintf(field, sizeof field, "%04x: ", offset + k);
            out += field;
        }
        snprintf(field, sizeof field, "%02x ", bytes[offset + k]);
        out += field;
    }
    return out + "\n";
}

const std::string SAVED_FIRST = "; The VPD held this before the test; to put it back, save the "
                                "lines from here to the end line below to FILE and run ";
const std::string SAVED_END = "; End of the VPD held before the test";

// What a technician saves from the output of a failed restore: the lines
// from the one opening the saved content to its end line, both included;
// empty when either is missing.
inline std::string savedBlock(const std::string &out)
{
    size_t from = out.rfind("\n" + SAVED_FIRST);
    from = from == std::string::npos ? out.rfind(SAVED_FIRST, 0) : from + 1;
    if (from == std::string::npos)
        return "";
    size_t end = out.find("\n" + SAVED_END + "\n", from);
    if (end == std::string::npos)
        return "";
    return out.substr(from, end + SAVED_END.size() + 2 - from);
}

}  // namespace vpde2e

#endif
