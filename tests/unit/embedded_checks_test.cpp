// The VPD memory test and its pattern passes against the in-memory board:
// the platform calls, the lines printed, and what the VPD holds afterwards.
#include "diag_test.h"
#include "vpd_e2e_support.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

using diagtest::BoardTest;
using diagtest::lines;

namespace {

class VpdMemoryTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        original = board.vpd;
    }
    std::string memoryTest() { return run(embeddedVPDMemoryTest); }

    // The line the test prints for bytes `at` to `at` + 9 of `bytes`.
    static std::string dumpLine(const std::vector<uint8_t> &bytes, int at)
    {
        std::string line = "embeddedVPDPatternTest: Addr " + std::to_string(at) + ":";
        for (int i = at; i < at + 10; ++i) {
            char hex[4];
            snprintf(hex, sizeof hex, " %x", bytes[i]);
            line += hex;
        }
        return line;
    }

    std::vector<uint8_t> original;
};

const std::string SLOT2_GET = "hilGetVpdData obj=8 unit=1 sel=2 offset=0 size=256 -> 0";
const std::string SLOT2_SET = "hilSetVpdData obj=8 unit=1 sel=2 offset=0 size=256 -> 0";

TEST_F(VpdMemoryTest, HealthyVelmoraPassesSilently)
{
    board[boardsim::CoreReg::SLOT] = 2;
    EXPECT_EQ(memoryTest(), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysctrl_get_mmi cmd=7 len=1 data=0x02 -> 0",
                               SLOT2_GET, SLOT2_SET, SLOT2_GET, SLOT2_SET, SLOT2_GET, SLOT2_SET,
                           }));
    EXPECT_EQ(board.vpd, original);
}

TEST_F(VpdMemoryTest, DumpsAtTestDataLevel)
{
    for (int level : {2, 3}) {
        useBoard("velmora");
        dbg = level;
        std::vector<std::string> out = lines(memoryTest());
        EXPECT_EQ(rc, 0);
        if (level > 2) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.front(), "embeddedVPDPatternTest: vpd i2c offset (1)");
            out.erase(out.begin());
        }
        // Each pass: the pattern, then what was read back; then the
        // content written back.
        ASSERT_EQ(out.size(), 24u + 24u + 12u) << level;
        const std::vector<uint8_t> aa(256, 0xAA), x55(256, 0x55);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(out[i], dumpLine(aa, i * 10));
            EXPECT_EQ(out[12 + i], dumpLine(aa, i * 10));
            EXPECT_EQ(out[24 + i], dumpLine(x55, i * 10));
            EXPECT_EQ(out[36 + i], dumpLine(x55, i * 10));
            EXPECT_EQ(out[48 + i], dumpLine(original, i * 10));
        }
    }
}

// A failed pass leaves the memory test going: the other pass runs all the
// same, the VPD gets its content back, and only then does the test fail.
TEST_F(VpdMemoryTest, FailedPassStillRestores)
{
    const struct {
        boardsim::FaultRule fault;
        const char *out;
    } cases[] = {
        // A write that does nothing leaves the old content to be read back.
        {{"hilSetVpdData", {}, 1, 0}, "embeddedVPDPatternTest: Failed compare. Pat = 0xaa\n"},
        {{"hilSetVpdData", {}, 2, 0}, "embeddedVPDPatternTest: Failed compare. Pat = 0xffffff55\n"},
        {{"hilSetVpdData", {}, 1, -1}, "embeddedVPDPatternTest: Failed to write VPD data\n"},
        {{"hilGetVpdData", {}, 2, -1}, "embeddedVPDPatternTest: Failed to read VPD \n"},
        {{"hilGetVpdData", {}, 3, -1}, "embeddedVPDPatternTest: Failed to read VPD \n"},
        // No write takes: both passes fail, each with its pattern.
        {{"hilSetVpdData", {}, 0, 0}, "embeddedVPDPatternTest: Failed compare. Pat = 0xaa\n"
                                      "embeddedVPDPatternTest: Failed compare. Pat = 0xffffff55\n"},
    };
    for (const auto &c : cases) {
        useBoard("velmora");
        board.faults.push_back(c.fault);
        EXPECT_EQ(memoryTest(), c.out);
        EXPECT_EQ(rc, 1) << c.out;
        // Each pass's pattern write, then the restore.
        size_t writes = 0;
        for (const std::string &line : boardsim::traceLines(board))
            writes += line.rfind("hilSetVpdData ", 0) == 0;
        EXPECT_EQ(writes, 3u) << c.out;
        EXPECT_EQ(boardsim::traceLines(board).back(),
                  "hilSetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0");
        EXPECT_EQ(board.vpd, original) << c.out;
    }
}

TEST_F(VpdMemoryTest, FirstReadFailsNothingWritten)
{
    board.faults.push_back({"hilGetVpdData", {}, 1, -5});
    EXPECT_EQ(memoryTest(), "embeddedVPDPatternTest: Failed to access VPD \n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0",
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> -5",
                           }));
}

TEST_F(VpdMemoryTest, SlotNotRead)
{
    board.faults.push_back({"sysctrl_get_mmi", {{"cmd", 7}}, 0, -1});
    EXPECT_EQ(memoryTest(), "embeddedVPDPatternTest: sysctrl_get_mmi(GET_SLOTID) failed\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(boardsim::traceLines(board), std::vector<std::string>{"sysctrl_get_mmi cmd=7 len=1 -> -1"});
}

TEST_F(VpdMemoryTest, RestoreFailsLeavesSecondPattern)
{
    board.faults.push_back({"hilSetVpdData", {}, 3, -1});
    std::string text = memoryTest();
    std::vector<std::string> out = lines(text);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(board.vpd, std::vector<uint8_t>(256, 0x55));
    // The content from before, to write back: between two comment lines.
    ASSERT_EQ(out.size(), 3u + 16);
    EXPECT_EQ(out[0], "embeddedVPDPatternTest: Failed to restore VPD data");
    EXPECT_EQ(out[1], vpde2e::SAVED_FIRST + "vpdWrite -tfile FILE");
    EXPECT_EQ(out[18], vpde2e::SAVED_END);
    std::vector<unsigned char> back(256, 0);
    std::string path = diagtest::dataFile(vpde2e::savedBlock(text));
    diagtest::captureStdout([&] { EXPECT_EQ(cmdEmbeddedVpdUpdate(back.data(), 256, path.c_str()), 0); });
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), original);
}

// With -vpdinit the content is still the one from before the test, not the
// fill that failed to go in.
TEST_F(VpdMemoryTest, FailedInitShowsTheContentFromBefore)
{
    vpdInit = 1;
    board.faults.push_back({"hilSetVpdData", {}, 3, -1});
    std::vector<std::string> out = lines(memoryTest());
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(out.size(), 3u + 16);
    char first[64];
    snprintf(first, sizeof first, "0000: %02x %02x %02x %02x ", original[0], original[1],
             original[2], original[3]);
    EXPECT_EQ(out[2].rfind(first, 0), 0u) << out[2];
}

TEST_F(VpdMemoryTest, VpdInitFillsWithTheInitByte)
{
    vpdInit = 1;
    dbg = 2;
    std::vector<std::string> out = lines(memoryTest());
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(out.size(), 60u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[48 + i], dumpLine(std::vector<uint8_t>(256, 0x20), i * 10));
    EXPECT_EQ(board.vpd, std::vector<uint8_t>(256, 0x20));
}

// Corvan2 transfers reach 2728 of its 4096 bytes: the test passes on what
// they reach and leaves the rest alone.
TEST_F(VpdMemoryTest, CorvanTwoPassesOnWhatItReaches)
{
    useBoard("corvan2");
    original = board.vpd;
    EXPECT_EQ(memoryTest(), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(board.vpd, original);

    useBoard("corvan2");
    vpdInit = 1;
    memoryTest();
    EXPECT_EQ(rc, 0);
    std::vector<uint8_t> expect = original;
    std::fill(expect.begin(), expect.begin() + 2728, 0x20);
    EXPECT_EQ(board.vpd, expect);
}

TEST_F(VpdMemoryTest, CorvanFullDevice)
{
    useBoard("corvan");
    original = board.vpd;
    EXPECT_EQ(memoryTest(), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(boardsim::traceLines(board)[1], "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=4096 -> 0");
    EXPECT_EQ(board.vpd, original);
}

}  // namespace
