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
    std::string bytes = diagtest::readFile(dir + "/vpd.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Adds a fault rule with the boardsim tool; `words` follow DIR and OP.
inline void fault(const std::string &dir, const std::vector<std::string> &words)
{
    std::vector<std::string> args = {"fault", dir};
    args.insert(args.end(), words.begin(), words.end());
    diagtest::RunResult r = diagtest::runBoardsim(args);
    ASSERT_EQ(r.status, 0) << r.err;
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

}  // namespace vpde2e

#endif
