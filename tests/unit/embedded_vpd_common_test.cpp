// Option lists that vpdRead and vpdWrite refuse with their usage lines and
// status 0: before anything is opened, or once the board shows that a
// device number does not exist.
#include "diag_test.h"

#include <string>
#include <vector>

using diagtest::BoardTest;

namespace {

std::string usageOf(const char *command)
{
    help_fn_t help =
        std::string(command) == "vpdRead" ? embeddedVpdRead_help : embeddedVpdWrite_help;
    return diagtest::captureStdout([&] { help(); });
}

class VpdOptionsTest : public BoardTest {};

TEST_F(VpdOptionsTest, RefusedBeforeOpening)
{
    const std::vector<std::vector<std::string>> cases = {
        {"vpdRead", "-offset", "0", "-size", "10", "-dbg", "1", "-dev", "0"},
        {"vpdRead", "-x"},
        {"vpdRead", "-size", "0"},
        {"vpdRead", "-size", "zz"},
        {"vpdRead", "-offset"},
        {"vpdRead", "-size", "10", "-size"},
        {"vpdRead", "-dev"},
        {"vpdWrite", "-init"},
        {"vpdWrite", "-tfile"},
        {"vpdWrite", "-initvpd", "-dev"},
        {"vpdWrite", "-dbg", "1", "extra"},
    };
    for (const std::vector<std::string> &args : cases) {
        EXPECT_EQ(runCommand(args), usageOf(args[0].c_str())) << args[0] << " " << args[1];
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(board.calls.empty()) << args[0] << " " << args[1];
    }
}

// A Quendel board has six devices; any other number gets the usage lines
// once the board is known, and the connection is closed.
TEST_F(VpdOptionsTest, QuendelDeviceOutOfRange)
{
    useBoard("quendel");
    const std::vector<std::vector<std::string>> cases = {
        {"vpdRead", "-dev", "6"},
        {"vpdRead", "-dev", "-1", "-size", "1"},
        {"vpdWrite", "-initvpd", "-dev", "6"},
        {"vpdWrite", "-dev", "-1"},
        {"vpdWrite", "-dev", "99"},
        // 2^32 + 2 and 2^32 + 4 must not wrap to devices 2 and 4.
        {"vpdRead", "-dev", "4294967298"},
        {"vpdWrite", "-dev", "4294967300"},
    };
    for (const std::vector<std::string> &args : cases) {
        EXPECT_EQ(runCommand(args), usageOf(args[0].c_str())) << args[0] << " " << args[2];
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                                   "sysModInit -> 0",
                                   "hilGetIOXinfo reg=17 data=0x80 -> 0",
                                   "hilGetIOXinfo reg=16 data=0x14 -> 0",
                                   "sysModClose -> 0",
                               }));
    }
}

}  // namespace
