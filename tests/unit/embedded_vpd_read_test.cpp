// vpdRead in-process: the dump format, the read it makes, and the ranges
// it refuses.
#include "diag_test.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using diagtest::BoardTest;

namespace {

TEST(VpdDump, LinesOfSixteenFromTheOffset)
{
    std::vector<unsigned char> buf(64);
    std::iota(buf.begin(), buf.end(), 0xf0);  // wraps to 00 after ff
    const struct {
        uint32_t offset, length;
        std::string out;
    } cases[] = {
        {0x10, 0x14,
         "0010: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n"
         "0020: 00 01 02 03 \n"},
        {0x7f, 3, "007f: f0 f1 f2 \n"},
        {0xff0, 16, "0ff0: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n"},
        {0x7ff8, 17,
         "7ff8: f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \n"
         "8008: 00 \n"},
        {0x10000, 1, "10000: f0 \n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(diagtest::captureStdout([&] { embeddedVpdDump(buf.data(), c.offset, c.length); }),
                  c.out);
}

class VpdReadTest : public BoardTest {};

TEST_F(VpdReadTest, ReadsOneRowMoreThanItShows)
{
    std::iota(board.vpd.begin(), board.vpd.end(), 0);
    EXPECT_EQ(run([](sysModHandle_t *h) { return embeddedVpdRead(h, 0x10, 0x14); }),
              "0010: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n"
              "0020: 20 21 22 23 \n"
              "embeddedVpdRead: Done.\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0",
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=16 size=36 -> 0",
                           }));
}

// Bytes the Corvan2 transfers do not reach show as zeros, the same on
// every run.
TEST_F(VpdReadTest, CorvanTwoShowsZerosPastItsReach)
{
    useBoard("corvan2");
    std::fill(board.vpd.begin(), board.vpd.end(), 0x11);
    EXPECT_EQ(run([](sysModHandle_t *h) { return embeddedVpdRead(h, 0xaa0, 0x18); }),
              "0aa0: 11 11 11 11 11 11 11 11 00 00 00 00 00 00 00 00 \n"
              "0ab0: 00 00 00 00 00 00 00 00 \n"
              "embeddedVpdRead: Done.\n");
    EXPECT_EQ(boardsim::traceLines(board).back(), "hilGetVpdData obj=8 unit=1 sel=1 offset=2720 size=8 -> 0");
}

TEST_F(VpdReadTest, Failures)
{
    const struct {
        boardsim::FaultRule fault;
        const char *out;
    } cases[] = {
        {{"sysctrl_get_mmi", {{"cmd", 7}}, 0, -1},
         "embeddedVpdRead: sysctrl_get_mmi(GET_SLOTID) failed\n"},
        {{"hilGetVpdData", {}, 0, -1}, "embeddedVpdRead: Failed to read VPD \n"},
    };
    for (const auto &c : cases) {
        useBoard("velmora");
        board.faults.push_back(c.fault);
        EXPECT_EQ(run([](sysModHandle_t *h) { return embeddedVpdRead(h, 0, 16); }), c.out);
        EXPECT_EQ(rc, 1);
    }
}

// Range checks against the descriptor's device size, after identification.
TEST_F(VpdReadTest, RangeLimits)
{
    const struct {
        const char *type;
        std::vector<std::string> args;
        bool accepted;
    } cases[] = {
        {"corvan", {"-offset", "ff0", "-size", "10"}, true},
        {"corvan", {"-offset", "ff0", "-size", "11"}, false},
        {"corvan", {"-offset", "10"}, false},
        {"corvan", {"-offset", "1000", "-size", "1"}, false},
        {"corvan", {"-offset", "-1", "-size", "1"}, false},
        {"corvan", {"-offset", "1", "-size", "ffffffff"}, false},
        {"corvan", {"-offset", "100000000", "-size", "1"}, false},
        {"velmora", {"-offset", "100", "-size", "1"}, false},
        {"velmora", {"-dev", "3", "-offset", "ff", "-size", "1"}, true},
        {"velmora", {"-dev", "9"}, true},
        {"corvan2", {"-offset", "f00", "-size", "100"}, true},
        {"quendel", {"-dev", "2", "-offset", "80", "-size", "81"}, false},
        {"quendel", {"-dev", "0", "-offset", "7ff0", "-size", "11"}, false},
    };
    const std::string usage = diagtest::captureStdout([] { embeddedVpdRead_help(); });
    for (const auto &c : cases) {
        useBoard(c.type);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "vpdRead");
        std::string out = runCommand(args);
        std::string what = std::string(c.type) + " " + c.args[1];
        if (c.accepted) {
            EXPECT_NE(out, usage) << what;
            EXPECT_EQ(out.substr(out.size() - 23), "embeddedVpdRead: Done.\n") << what;
        } else {
            EXPECT_EQ(out, usage) << what;
            EXPECT_EQ(rc, 0) << what;
        }
        EXPECT_EQ(boardsim::traceLines(board).back(), "sysModClose -> 0") << what;
    }
}

TEST_F(VpdReadTest, ActivityLineAndLastValueCounts)
{
    std::string out = runCommand({"vpdRead", "-size", "20", "-offset", "10", "-size", "11",
                                  "-dbg"});
    std::vector<std::string> l = diagtest::lines(out);
    ASSERT_EQ(l.size(), 6u) << out;
    EXPECT_EQ(l[0], "cmdEmbeddedVpdRead(: Off(0x10), len(0x11)");
    EXPECT_EQ(l[3].substr(0, 6), "0010: ");
    EXPECT_EQ(l[4].substr(0, 6), "0020: ");
    EXPECT_EQ(l[4].size(), 9u);
    EXPECT_EQ(rc, 0);
}

}  // namespace
