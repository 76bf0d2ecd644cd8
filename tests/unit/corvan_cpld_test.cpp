// The Corvan CPLD interrupt guard: the mask held at 0xFF between the
// pre-VPD and post-I2C hooks, the status bits that changed meanwhile
// cleared, and nothing put back that was never saved.
#include "corvan_test_support.h"

using boardsim::CorvanReg;
using corvantest::CorvanTest;
using diagtest::failing;

namespace {

using Lines = std::vector<std::string>;

// The mask 0x12 and status 0x04 in these trace lines are what the board holds at the start, so
// tests that set neither register depend on them. Command 44 is the mask and 45 the status.
const char MASK_READ[] = "sysctrl_get_mmi cmd=44 len=1 data=0x12 -> 0";
const char STATUS_READ[] = "sysctrl_get_mmi cmd=45 len=1 data=0x04 -> 0";
const char MASK_HELD[] = "sysctrl_set_mmi cmd=44 len=1 data=0xff -> 0";
const char MASK_BACK[] = "sysctrl_set_mmi cmd=44 len=1 data=0x12 -> 0";

// What the pre-VPD hook saved lives in the hooks' own code, not in this fixture, so the order in
// which a test runs the hooks matters.
class CorvanCpldTest : public CorvanTest {
protected:
    // The pre-VPD hook, then a bus test raising the I2C access interrupt,
    // then the trace cleared for the post-I2C hook.
    void holdAndRaise()
    {
        ASSERT_EQ(run(corvanPreVPDSetup), "");
        ASSERT_EQ(rc, 0);
        // 0x04 becomes 0x14, so the post-I2C hook finds 0x10 as the changed bit.
        board[CorvanReg::CPLD_INT_STATUS] = board[CorvanReg::CPLD_INT_STATUS] | 0x10;
        clearTrace();
    }
};

TEST_F(CorvanCpldTest, MaskHeldThenRestoredAndRaisedBitsCleared)
{
    EXPECT_EQ(run(corvanPreVPDSetup), "");
    EXPECT_EQ(rc, 0);
    // Both registers are read before the mask is written. A mask read after that write would give
    // 0xFF, and the old value would be lost.
    EXPECT_EQ(trace(), (Lines{MASK_READ, STATUS_READ, MASK_HELD}));
    EXPECT_EQ(board[CorvanReg::CPLD_INT_MASK], 0xFF);

    // Indexing the board stores the value as it is, while a status write through sysctrl_set_mmi
    // clears the bits that are 1 in its data.
    board[CorvanReg::CPLD_INT_STATUS] = 0x14;
    clearTrace();
    EXPECT_EQ(run(corvanPostI2cSetup), "");
    EXPECT_EQ(rc, 0);
    // The status is cleared before the mask opens again.
    EXPECT_EQ(trace(), (Lines{"sysctrl_get_mmi cmd=45 len=1 data=0x14 -> 0",
                              "sysctrl_set_mmi cmd=45 len=1 data=0x10 -> 0", MASK_BACK}));
    EXPECT_EQ(board[CorvanReg::CPLD_INT_MASK], 0x12);
    EXPECT_EQ(board[CorvanReg::CPLD_INT_STATUS], 0x04) << "the bit pending before stays set";
}

TEST_F(CorvanCpldTest, ClearsExactlyTheBitsThatChanged)
{
    // The written byte is before XOR after, and what is left is after without those bits: 0x04 and
    // 0x05 give 0x01, which leaves 0x04. With no change the hook still makes the write, with 0x00.
    const struct {
        unsigned char before, after, written, left;
    } cases[] = {
        {0x04, 0x04, 0x00, 0x04},
        {0x00, 0x05, 0x05, 0x00},
        {0x04, 0x05, 0x01, 0x04},
        {0x05, 0x04, 0x01, 0x04},  // a bit that went away by itself
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.before * 256 + c.after);
        useCorvan();
        board[CorvanReg::CPLD_INT_STATUS] = c.before;
        run(corvanPreVPDSetup);
        board[CorvanReg::CPLD_INT_STATUS] = c.after;
        clearTrace();
        run(corvanPostI2cSetup);
        EXPECT_EQ(rc, 0);
        // The calls are status read, status write and mask write, so index 1 below is the status
        // write. The assertion also guards that index.
        ASSERT_EQ(board.calls.size(), 3u);
        EXPECT_TRUE(board.calls[1].has_data);
        EXPECT_EQ(board.calls[1].data, c.written);
        EXPECT_EQ(board[CorvanReg::CPLD_INT_STATUS], c.left);
    }
}

TEST_F(CorvanCpldTest, IntMaskLineAtAnyNonZeroDbg)
{
    // A negative level prints as well. Values appear without padding, 0x0A as 0xa, and the
    // post-I2C hook stays silent at each level.
    for (int level : {0, 1, -1, 4}) {
        useCorvan();
        board[CorvanReg::CPLD_INT_MASK] = 0x0A;
        board[CorvanReg::CPLD_INT_STATUS] = 0x00;
        dbg = level;
        EXPECT_EQ(run(corvanPreVPDSetup),
                  level == 0 ? "" : "corvanPreVPDSetup: INT_MASK:0xa, INT_STATUS:0x0\n")
            << level;
        EXPECT_EQ(rc, 0);
        clearTrace();
        EXPECT_EQ(run(corvanPostI2cSetup), "") << level;
    }
}

TEST_F(CorvanCpldTest, FailedPreVpdSetupAndTheHookAfterIt)
{
    // In the last case both readings were taken before the mask write failed, so the post-I2C hook
    // does its full work and writes back 0x12, which the mask still holds.
    const struct {
        boardsim::FaultRule rule;
        const char *out;
        Lines post;  // what the post-I2C hook then does
    } cases[] = {
        // Without both readings the post-I2C hook has nothing to put back.
        {failing("sysctrl_get_mmi", "cmd", MMI_CPLD_INT_MASK),
         "corvanPreVPDSetup: sysctrl_get_mmi(MMI_CPLD_INT_MASK) failed\n", {}},
        {failing("sysctrl_get_mmi", "cmd", MMI_CPLD_INT_STATUS),
         "corvanPreVPDSetup: sysctrl_get_mmi(MMI_CPLD_INT_STATUS) failed\n", {}},
        // The board tool's established wording: no blank after the colon.
        {failing("sysctrl_set_mmi", "cmd", MMI_CPLD_INT_MASK),
         "corvanPreVPDSetup:sysctrl_set_mmi(MMI_CPLD_INT_MASK) failed\n",
         {"sysctrl_get_mmi cmd=45 len=1 data=0x14 -> 0",
          "sysctrl_set_mmi cmd=45 len=1 data=0x10 -> 0", MASK_BACK}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        useCorvan();
        // With dbg on, the exact match on the output also shows that a failing hook doesn't print
        // its INT_MASK line, even when it has both readings.
        dbg = 1;
        board.faults = {c.rule};
        EXPECT_EQ(run(corvanPreVPDSetup), c.out);
        EXPECT_EQ(rc, 1);
        // A mask write may appear in the trace only as the call that failed.
        for (const boardsim::CallRecord &r : board.calls)
            EXPECT_TRUE(r.op != boardsim::OP_SET_MMI || r.result != 0) << "nothing was written";
        board.faults.clear();
        board[CorvanReg::CPLD_INT_STATUS] = 0x14;
        clearTrace();
        EXPECT_EQ(run(corvanPostI2cSetup), "");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(trace(), c.post);
        EXPECT_EQ(board[CorvanReg::CPLD_INT_MASK], 0x12);
        // An empty post list means no status write, so 0x14 stays; otherwise writing 0x10 leaves
        // 0x04.
        EXPECT_EQ(board[CorvanReg::CPLD_INT_STATUS], c.post.empty() ? 0x14 : 0x04);
    }
}

TEST_F(CorvanCpldTest, FailedPostI2cSetup)
{
    // The hook stops at its first failure, and opening the mask is its last step, so the mask
    // stays at 0xFF in each case. Only the last case gets past clearing the status, hence 0x04.
    const struct {
        boardsim::FaultRule rule;
        const char *out;
        unsigned char mask, status;  // left on the board
    } cases[] = {
        {failing("sysctrl_get_mmi", "cmd", MMI_CPLD_INT_STATUS),
         "corvanPostI2cSetup: sysctrl_get_mmi(MMI_CPLD_INT_STATUS) failed\n", 0xFF, 0x14},
        {failing("sysctrl_set_mmi", "cmd", MMI_CPLD_INT_STATUS),
         "corvanPostI2cSetup: sysctrl_set_mmi(MMI_CPLD_INT_STATUS) failed\n", 0xFF, 0x14},
        {failing("sysctrl_set_mmi", "cmd", MMI_CPLD_INT_MASK),
         "corvanPostI2cSetup: sysctrl_set_mmi(MMI_CPLD_INT_MASK) failed\n", 0xFF, 0x04},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        // The case before leaves the mask at 0xFF, which the pre-VPD hook would otherwise save as
        // the value to restore.
        useCorvan();
        // This must come before the fault is set, because the pre-VPD hook makes some of the same
        // calls and would fail on them.
        holdAndRaise();
        board.faults = {c.rule};
        EXPECT_EQ(run(corvanPostI2cSetup), c.out);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(board[CorvanReg::CPLD_INT_MASK], c.mask);
        EXPECT_EQ(board[CorvanReg::CPLD_INT_STATUS], c.status);
        EXPECT_EQ(board.calls.back().result, -1) << "nothing after the failed call";
    }
}

TEST_F(CorvanCpldTest, SettingsResetForgetsWhatWasSaved)
{
    holdAndRaise();
    embeddedResetSettings();
    EXPECT_EQ(run(corvanPostI2cSetup), "");
    EXPECT_EQ(rc, 0);
    // The trace was cleared before the reset, so this covers the reset as well as the hook:
    // neither calls the device, and the mask stays held.
    EXPECT_TRUE(board.calls.empty());
    EXPECT_EQ(board[CorvanReg::CPLD_INT_MASK], 0xFF);
}

}  // namespace
