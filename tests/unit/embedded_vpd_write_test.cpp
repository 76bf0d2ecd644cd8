// vpdWrite in-process: the calls of both paths, and a data file path
// longer than any fixed buffer.
#include "diag_test.h"

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

using diagtest::BoardTest;

namespace {

class VpdWriteTest : public BoardTest {};

TEST_F(VpdWriteTest, UpdateReadsAppliesAndWritesBackWhole)
{
    std::vector<uint8_t> expect = board.vpd;
    expect[0x10] = 0x41;
    std::string path = diagtest::dataFile("10: 41\n");
    EXPECT_EQ(runCommand({"vpdWrite", "-tfile", path}),
              "cmdEmbeddedVpdWrite: Successfully Done.\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(board.vpd, expect);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysModInit -> 0",
                               "hilGetIOXinfo reg=17 data=0x80 -> 0",
                               "hilGetIOXinfo reg=16 data=0x18 -> 0",
                               "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0",
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0",
                               "hilSetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0",
                               "sysModClose -> 0",
                           }));
}

TEST_F(VpdWriteTest, InitWritesTheInitByteOnly)
{
    EXPECT_EQ(runCommand({"vpdWrite", "-initvpd", "-tfile", "/nonexistent"}),
              "embeddedVpdWrite: VPD initialzed with 0x20.\n"
              "embeddedVpdWrite: Done.\n"
              "cmdEmbeddedVpdWrite: Successfully Done.\n");
    EXPECT_EQ(board.vpd, std::vector<uint8_t>(256, 0x20));
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysModInit -> 0",
                               "hilGetIOXinfo reg=17 data=0x80 -> 0",
                               "hilGetIOXinfo reg=16 data=0x18 -> 0",
                               "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0",
                               "hilSetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0",
                               "sysModClose -> 0",
                           }));
}

TEST_F(VpdWriteTest, LongDataFilePathIsHeldWhole)
{
    std::string dir = diagtest::tempDir();
    for (int i = 0; i < 4; ++i) {
        dir += "/" + std::string(90, (char)('a' + i));
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    std::string path = dir + "/vpddata.txt";
    diagtest::writeFile(path, "20: 5a\n");
    ASSERT_GT(path.size(), 360u);
    std::string out = runCommand({"vpdWrite", "-dbg", "3", "-tfile", path});
    EXPECT_EQ(diagtest::lines(out).front(), "cmdEmbeddedVpdWrite: Input file name(" + path + ")");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(board.vpd[0x20], 0x5a);

    dbg = 0;
    std::string missing = path + "x";
    EXPECT_EQ(runCommand({"vpdWrite", "-tfile", missing}),
              "cmdEmbeddedVpdUpdate: Open file " + missing + " failed\n"
              "embeddedVpdWrite: Failed to update VPD \n");
    EXPECT_EQ(rc, 1);
}

}  // namespace
