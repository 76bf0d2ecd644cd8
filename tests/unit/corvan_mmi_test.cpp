// The Corvan management-module register test: each register written
// through one path and read back through the other, then restored.
#include "corvan_test_support.h"

#include <memory>

using boardsim::CorvanReg;
using corvantest::CorvanTest;
using diagtest::failing;

namespace {

using Lines = std::vector<std::string>;

// Printed only when all rows match. A mismatch or a failed call leaves it out, so the outputs
// expected below hold nothing but the diagnostics.
const char PASSED[] = "Corvan MM I2C Device Test Passed\n";

class CorvanMmiTest : public CorvanTest {};

TEST_F(CorvanMmiTest, HealthyRowsCrossThePathsAndRestore)
{
    boardsim::FamilyRegs before = board.fam;
    EXPECT_EQ(run(corvanMMI2CTest), PASSED);
    EXPECT_EQ(rc, 0);
    Lines t = trace();
    // Eight rows of four calls: saving read, pattern write, read-back and restore. Asserted,
    // because the slice below needs at least eight entries.
    ASSERT_EQ(t.size(), 32u);
    // Control: written as data, read by code. Status: the other way round.
    EXPECT_EQ(Lines(t.begin(), t.begin() + 8), (Lines{
                  "sysctrl_get_mmi cmd=0 len=1 data=0x21 -> 0",
                  "hilSetMMIData obj=8 kind=5 count=1 data=0x00 -> 0",
                  "sysctrl_get_mmi cmd=0 len=1 data=0x00 -> 0",
                  "hilSetMMIData obj=8 kind=5 count=1 data=0x21 -> 0",
                  "hilGetMMIData obj=8 kind=7 count=1 data=0x0a -> 0",
                  "sysctrl_set_mmi cmd=24 len=1 data=0x00 -> 0",
                  "hilGetMMIData obj=8 kind=7 count=1 data=0x00 -> 0",
                  "sysctrl_set_mmi cmd=24 len=1 data=0x0a -> 0",
              }));
    // This covers the six rows whose calls are not spelled out above: whatever they wrote has to
    // be back as well.
    EXPECT_EQ(board.fam, before);
}

// Shows bit 0 of the status register stuck at 1 when read as data.
bool statusBitZeroStuck(boardsim::Board &b, boardsim::Call &c, int &result)
{
    // Only reads along the data path are altered; a read of the status by command code still
    // reaches the board.
    if (!c.is(boardsim::OP_GET_MMI_DATA) || c.arg("kind") != MMI_REG_STATUS_ID)
        return false;
    // A written 0x00 reads back as 0x01 and fails, while 0x4F reads back as 0x4F and passes. The
    // saving read is altered too: 0x0A is saved as 0x0B.
    c.buf[0] = (unsigned char)((b[CorvanReg::MM_STATUS] & 0x4F) | 0x01);
    result = 0;
    return true;
}

// Every read-back (the second read of a row) shows bit 4 flipped from
// what the row wrote; the saving reads see the board.
boardsim::Script readBacksFlipBitFour()
{
    // The state lives behind shared pointers because it must outlast this function and stay common
    // to all copies of the returned script.
    auto reads = std::make_shared<int>(0);
    auto written = std::make_shared<unsigned char>(0);
    return [reads, written](boardsim::Board &, boardsim::Call &c, int &result) {
        bool write = c.is(boardsim::OP_SET_MMI) || c.is(boardsim::OP_SET_MMI_DATA);
        if (write) {
            *written = c.buf[0];
            return false;
        }
        // Odd reads are the saving reads and go to the board, even ones are the read-backs. This
        // holds only while each row makes exactly two reads and the script serves a single run.
        if (++*reads % 2 == 1)
            return false;
        // Flipping bit 4 turns 0x00 into 0x10, 0xff into 0xef and 0x4f into 0x5f, so every pattern
        // is bound to mismatch.
        c.buf[0] = *written ^ 0x10;
        result = 0;
        return true;
    };
}

TEST_F(CorvanMmiTest, ReadBackMismatchesFailTheirRowsAndTheTestGoesOn)
{
    const struct {
        const char *what;
        boardsim::Script script;
        const char *out;
        int dbg;
        // False with the stuck bit, since the restore writes back the falsified 0x0B over an
        // original 0x0A. The flipping script leaves the saving reads alone, so there every
        // register gets its true value back.
        bool unchanged;  // whether every register ends as it was
    } cases[] = {
        // Row 5 writes 0x4F, which has the stuck bit set.
        {"a status bit stuck at 1", statusBitZeroStuck,
         "corvanMMI2CTest:Reg[1] cmp failed. w=0x0, r=0x1\n", 0, false},
        {"every read-back wrong", readBacksFlipBitFour(),
         "corvanMMI2CTest:Reg[0] cmp failed. w=0x0, r=0x10\n"
         "corvanMMI2CTest:Reg[1] cmp failed. w=0x0, r=0x10\n"
         "corvanMMI2CTest:Reg[2] cmp failed. w=0x0, r=0x10\n"
         "corvanMMI2CTest:Reg[3] cmp failed. w=0x0, r=0x10\n"
         "corvanMMI2CTest:Reg[4] cmp failed. w=0xff, r=0xef\n"
         "corvanMMI2CTest:Reg[5] cmp failed. w=0x4f, r=0x5f\n"
         "corvanMMI2CTest:Reg[6] cmp failed. w=0xff, r=0xef\n"
         "corvanMMI2CTest:Reg[7] cmp failed. w=0xff, r=0xef\n",
         0, true},
        {"compare lines come first at dbg 1", statusBitZeroStuck,
         "corvanMMI2CTest:Reg[0] cmp: w=0x0, r=0x0\n"
         "corvanMMI2CTest:Reg[1] cmp: w=0x0, r=0x1\n"
         "corvanMMI2CTest:Reg[1] cmp failed. w=0x0, r=0x1\n"
         "corvanMMI2CTest:Reg[2] cmp: w=0x0, r=0x0\n"
         "corvanMMI2CTest:Reg[3] cmp: w=0x0, r=0x0\n"
         "corvanMMI2CTest:Reg[4] cmp: w=0xff, r=0xff\n"
         "corvanMMI2CTest:Reg[5] cmp: w=0x4f, r=0x4f\n"
         "corvanMMI2CTest:Reg[6] cmp: w=0xff, r=0xff\n"
         "corvanMMI2CTest:Reg[7] cmp: w=0xff, r=0xff\n",
         1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useCorvan();
        boardsim::FamilyRegs before = board.fam;
        hooks.script = c.script;
        // Assigned in every row, because the level decides whether the compare lines are printed
        // and must not carry over.
        dbg = c.dbg;
        EXPECT_EQ(run(corvanMMI2CTest), c.out);
        EXPECT_EQ(rc, 1);
        // A mismatch neither ends the test nor skips that row's restore, so the count is that of a
        // healthy run.
        EXPECT_EQ(board.calls.size(), 32u) << "every row ran";
        if (c.unchanged) {
            EXPECT_EQ(board.fam, before) << "each row put back what it saved";
        }
    }
}

TEST_F(CorvanMmiTest, FailedPlatformCallEndsTheTest)
{
    const struct {
        boardsim::FaultRule rule;
        const char *out;
        CorvanReg reg;  // the row's register
        // The original value where the failure came before the pattern was written, and 0x00 where
        // it came after: at the read-back or at the restore itself. No restore is tried once a
        // call has failed.
        int left;       // what it holds afterwards
    } cases[] = {
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_CONTROL, 1),
         "corvanMMI2CTest: mm_tbl[0][1] read failed\n", CorvanReg::MM_CONTROL, 0x21},
        {failing("hilSetMMIData", "kind", MMI_REG_CONTROL_ID, 1),
         "corvanMMI2CTest: I2C A device write failed.\n", CorvanReg::MM_CONTROL, 0x21},
        // The board tool's established wording: no blank after the colon.
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_CONTROL, 2),
         "corvanMMI2CTest:sysctrl_get_mmi() failed\n", CorvanReg::MM_CONTROL, 0x00},
        {failing("hilSetMMIData", "kind", MMI_REG_CONTROL_ID, 2),
         "corvanMMI2CTest: I2C A device write failed.\n", CorvanReg::MM_CONTROL, 0x00},
        {failing("hilGetMMIData", "kind", MMI_REG_STATUS_ID, 1),
         "corvanMMI2CTest: I2C A device read failed.\n", CorvanReg::MM_STATUS, 0x0A},
        {failing("sysctrl_set_mmi", "cmd", MMI_SET_STATUS, 1),
         "corvanMMI2CTest:sysctrl_set_mmi() failed\n", CorvanReg::MM_STATUS, 0x0A},
        {failing("hilGetMMIData", "kind", MMI_REG_STATUS_ID, 2),
         "corvanMMI2CTest: I2C A device read failed.\n", CorvanReg::MM_STATUS, 0x00},
        {failing("sysctrl_set_mmi", "cmd", MMI_SET_STATUS, 2),
         "corvanMMI2CTest:sysctrl_set_mmi() failed\n", CorvanReg::MM_STATUS, 0x00},
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_EXT_CONTROL, 1),
         "corvanMMI2CTest: mm_tbl[3][1] read failed\n", CorvanReg::MM_EXT_CONTROL, 0x03},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        useCorvan();
        board.faults = {c.rule};
        EXPECT_EQ(run(corvanMMI2CTest), c.out);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(board[c.reg], c.left);
        // The failing rules return -1, so finding that in the last recorded call shows that the
        // test stopped there.
        EXPECT_EQ(board.calls.back().result, -1) << "nothing after the failed call";
    }
}

}  // namespace
