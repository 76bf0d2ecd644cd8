// Velmora pre-VPD setup (test control, FC_PRE_N, FC_ID 3) and the I2C test
// of the POST and SW status bits seen through the IOX.
#include "velmora_test_support.h"

using diagtest::BoardTest;
using veltest::answerReads;
using veltest::callsOf;
using veltest::writesOf;

namespace {

// Runs velmoraPreVPDSetup and velmoraI2cTest on a simulated board and checks their output, their
// status and the management-module calls they make. A test presets registers in board, or puts a
// script in hooks or a rule in board.faults, sets dbg and calls run; rc and board.calls are looked
// at afterwards. dbg steers the control flow as well as the wording: in these cases a failure at 0
// ends the function early, while from 1 up it carries on and still ends with rc 1.
class VelmoraSetupTest : public BoardTest {};

TEST_F(VelmoraSetupTest, PreVpdChecksFcPreN)
{
    // 0x04 has only bit 2 set and fails, 0xFB has every bit but that one and passes, so the two
    // bytes tie the check to bit 2. A set bit at dbg 0 ends the setup before 0x07 is written.
    const struct {
        unsigned char fc_pre_n_byte;  // what both reads of the FC_ID byte return
        int dbg;
        const char *out;
        int rc;
        std::vector<int> fc_writes;
    } cases[] = {
        {0x04, 0, "velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\n", 1, {}},
        {0x04, 1, "velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\n", 1, {0x07}},
        {0x04, 2,
         "velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\n"
         "velmoraPreVPDSetup: Complete\n",
         1, {0x07}},
        {0xFB, 0, "", 0, {0x07}},
        {0xFB, 2,
         "velmoraPreVPDSetup: FC_PRE_N was not set. 251 passed\n"
         "velmoraPreVPDSetup: Complete\n",
         0, {0x07}},
    };
    for (const auto &c : cases) {
        // The script answers both reads itself, so the 0x07 written between them does not change
        // what the second one returns.
        hooks.script = answerReads(MMI_IOX_DEV1_ID, veltest::bytesInTurn({c.fc_pre_n_byte}));
        dbg = c.dbg;
        clearTrace();
        EXPECT_EQ(run(velmoraPreVPDSetup), c.out);
        EXPECT_EQ(rc, c.rc) << c.out;
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV1_ID), c.fc_writes) << c.out;
    }
}

TEST_F(VelmoraSetupTest, PreVpdSavesTestControlAndLeavesFcIdThree)
{
    // Differs from the 1 and 0 that the setup writes, so finding it in velmora_test_ctrl shows
    // that the register was read before the first write.
    board[boardsim::VelmoraReg::TEST_CTRL] = 0x5C;
    dbg = 3;
    EXPECT_EQ(run(velmoraPreVPDSetup),
              "velmoraPreVPDSetup: hilGetMMIData(MMI_VELMORA_TEST_CTRL_DATA) 5c passed.\n"
              "velmoraPreVPDSetup: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) 1 passed.\n"
              "velmoraPreVPDSetup: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) 0 passed.\n"
              "velmoraPreVPDSetup: I2C FC_PRE_N read 0 passed.\n"
              "velmoraPreVPDSetup: FC_PRE_N was not set. 0 passed\n"
              "velmoraPreVPDSetup: I2C FC_ID write 7.\n"
              "velmoraPreVPDSetup: Slot ID read 3 from SLOT4\n"
              "velmoraPreVPDSetup: I2C FC_PRE_N read 3 passed.\n"
              "velmoraPreVPDSetup: Complete\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(velmora_test_ctrl, 0x5C);
    // One count word, set once, serves every read and sizes both writes.
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "hilGetMMIData obj=8 kind=22 count=1 data=0x5c -> 0",
                               "hilSetMMIData obj=8 kind=22 count=1 data=0x01 -> 0",
                               "hilSetMMIData obj=8 kind=22 count=1 data=0x00 -> 0",
                               "hilGetMMIData obj=8 kind=9 count=1 data=0x00 -> 0",
                               "hilSetMMIData obj=8 kind=9 count=1 data=0x07 -> 0",
                               "hilGetMMIData obj=8 kind=11 count=1 -> 0",
                               "hilGetMMIData obj=8 kind=9 count=1 data=0x03 -> 0",
                           }));
    // The saved value is not put back by the setup, which leaves the register at the 0 it wrote
    // last.
    EXPECT_EQ(board[boardsim::VelmoraReg::TEST_CTRL], 0);
    // The register holds the 0x07 written although the last read gave 0x03, so bit 2 of a read
    // does not come from the stored value.
    EXPECT_EQ(board[boardsim::VelmoraReg::IOX1], 0x07);
}

TEST_F(VelmoraSetupTest, PreVpdPlatformFailures)
{
    // Matching on data 1 fails the first test control write and lets the later write of 0 through.
    const struct {
        boardsim::FaultRule rule;
        int dbg;
        const char *out;
        std::vector<int> fc_writes;
        // Failed reads count too: 0 when the setup stops before the first one, 1 when it stops at
        // the slot ID, 2 when it runs through.
        int fc_reads;
    } cases[] = {
        {{"hilSetMMIData", {{"kind", MMI_VELMORA_TEST_CTRL_DATA}, {"data", 1}}}, 0,
         "velmoraPreVPDSetup: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n", {}, 0},
        {{"hilSetMMIData", {{"kind", MMI_VELMORA_TEST_CTRL_DATA}, {"data", 1}}}, 1,
         "velmoraPreVPDSetup: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n", {0x07}, 2},
        {diagtest::failing("hilGetMMIData", "kind", MMI_VELMORA_TEST_CTRL_DATA), 0,
         "velmoraPreVPDSetup: hilGetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n", {}, 0},
        {diagtest::failing("hilGetMMIData", "kind", MMI_SLOT_ID), 0,
         "velmoraPreVPDSetup: FAIL - Slot ID read failed.\n", {0x07}, 1},
        // The check after a failed read sees the 0 written last.
        {diagtest::failing("hilGetMMIData", "kind", MMI_IOX_DEV1_ID, 1), 1,
         "velmoraPreVPDSetup: FAIL - I2C FC_PRE_N read failed.\n", {0x07}, 2},
    };
    for (const auto &c : cases) {
        useBoard("velmora");  // a fresh session counts the nth read from the start
        board.faults = {c.rule};
        dbg = c.dbg;
        EXPECT_EQ(run(velmoraPreVPDSetup), c.out);
        EXPECT_EQ(rc, 1) << c.out;
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV1_ID), c.fc_writes) << c.out;
        EXPECT_EQ(callsOf(board.calls, boardsim::OP_GET_MMI_DATA, MMI_IOX_DEV1_ID), c.fc_reads) << c.out;
    }
}

TEST_F(VelmoraSetupTest, I2cHealthyComparesMaskedBitsAndRestores)
{
    // The low two bits of each register show up in the response, those of POST shifted left by 3
    // and those of SW by 5. SW 0x42 ends in 2, which gives the 0x40 in row 0's 0xa5c7; POST 0x81
    // ends in 1, which gives the 0x08 in row 4's 0xa58f.
    board[boardsim::VelmoraReg::POST_STATUS] = 0x81;
    board[boardsim::VelmoraReg::SW_STATUS] = 0x42;
    dbg = 2;
    // Rows 0 to 3 drive POST and compare the 0x18 bits, rows 4 to 7 drive SW and compare the 0x60
    // bits. Row 6 passes because 0xa5cf & 0x60 is 0x40.
    EXPECT_EQ(run(velmoraI2cTest),
              "velmoraI2CTest:Reg[0] cmp passed. w=0x0, r=0xa5c7\n"
              "velmoraI2CTest:Reg[1] cmp passed. w=0x8, r=0xa5cf\n"
              "velmoraI2CTest:Reg[2] cmp passed. w=0x10, r=0xa5d7\n"
              "velmoraI2CTest:Reg[3] cmp passed. w=0x18, r=0xa5df\n"
              "velmoraI2CTest:Reg[4] cmp passed. w=0x0, r=0xa58f\n"
              "velmoraI2CTest:Reg[5] cmp passed. w=0x20, r=0xa5af\n"
              "velmoraI2CTest:Reg[6] cmp passed. w=0x40, r=0xa5cf\n"
              "velmoraI2CTest:Reg[7] cmp passed. w=0x60, r=0xa5ef\n"
              "velmoraI2CTest: I2C temperature read 31 passed.\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(board[boardsim::VelmoraReg::POST_STATUS], 0x81);
    EXPECT_EQ(board[boardsim::VelmoraReg::SW_STATUS], 0x42);
    EXPECT_EQ(boardsim::traceLines(board).back(), "hilGetMMIData obj=8 kind=20 count=1 -> 0");
}

TEST_F(VelmoraSetupTest, I2cActivityOfOneVector)
{
    board[boardsim::VelmoraReg::POST_STATUS] = 0x81;
    dbg = 3;
    // At dbg 3 each step prints, which fixes the order within a row: save, write, verify, read the
    // response, compare, restore. SW is not preset here, so the response lacks the 0x40 seen in
    // the test above.
    EXPECT_EQ(veltest::firstLines(run(velmoraI2cTest), 7),
              (std::vector<std::string>{
                  "velmoraI2CTest: Stimilus read 81 passed.",
                  "velmoraI2CTest: Stimulus device write 0 passed.",
                  "velmoraI2CTest: Stimilus verify 0 passed.",
                  "velmoraI2CTest: I2C VELMORA_IOX[0] device read a587 passed.",
                  "velmoraI2CTest:Reg[0] cmp: w=0x0, r=0xa587",
                  "velmoraI2CTest:Reg[0] cmp passed. w=0x0, r=0xa587",
                  "velmoraI2CTest: Stimulus device restore 81 passed.",
              }));
}

TEST_F(VelmoraSetupTest, I2cScriptedResponses)
{
    // Each row reads the IOX once, so the row number is also the read index that wordAt needs.
    // 0x00A7 passes row 5 because 0xA7 & 0x60 is 0x20; 0x0008 fails row 0, which wants both 0x18
    // bits clear.
    const struct {
        int row;
        uint16_t response;  // the row's IOX read answers this
        int dbg;
        const char *cmp_line;
        int rc;
        bool only_line;         // the whole output is the compare line
        // Row 2 writes 2 to POST, as 2 << 3 is the 0x10 it expects. A mismatch at dbg 0 ends the
        // test with that 2 still in the register; at dbg 1 the starting 0 is put back.
        long long post_status;  // after the test
        bool went_on;           // the SW rows and the temperature read were made
    } cases[] = {
        {5, 0x00A7, 3, "velmoraI2CTest:Reg[5] cmp passed. w=0x20, r=0xa7", 0, false, 0, true},
        {0, 0x0008, 2, "velmoraI2CTest:Reg[0] cmp failed. w=0x0, r=0x8", 1, false, 0, true},
        {2, 0x0000, 0, "velmoraI2CTest:Reg[2] cmp failed. w=0x10, r=0x0", 1, true, 2, false},
        {2, 0x0000, 1, "velmoraI2CTest:Reg[2] cmp failed. w=0x10, r=0x0", 1, true, 0, true},
    };
    for (const auto &c : cases) {
        hooks.script = answerReads(MMI_VELMORA_IOX_DATA, veltest::wordAt(c.row, c.response));
        // Set again for each case, since the dbg 0 case leaves 2 behind.
        board[boardsim::VelmoraReg::POST_STATUS] = 0;
        dbg = c.dbg;
        clearTrace();
        std::string out = run(velmoraI2cTest);
        EXPECT_EQ(rc, c.rc) << c.cmp_line;
        if (c.only_line)
            EXPECT_EQ(out, std::string(c.cmp_line) + "\n");
        else
            EXPECT_NE(out.find(std::string(c.cmp_line) + "\n"), std::string::npos) << out;
        EXPECT_EQ(board[boardsim::VelmoraReg::POST_STATUS], c.post_status) << c.cmp_line;
        EXPECT_EQ(callsOf(board.calls, boardsim::OP_SET_MMI_DATA, MMI_SW_STATUS) > 0, c.went_on);
        EXPECT_EQ(callsOf(board.calls, boardsim::OP_GET_MMI_DATA, MMI_VELMORA_LM75_DATA) > 0, c.went_on);
    }
}

TEST_F(VelmoraSetupTest, I2cFailedResponseReadComparesTheStartValue)
{
    // The 1 picks the first such read, that of row 0. This row expects 0 and no compare failure is
    // printed, so the value compared in place of a response has those bits clear.
    board.faults.push_back(diagtest::failing("hilGetMMIData", "kind", MMI_VELMORA_IOX_DATA, 1));
    dbg = 1;
    EXPECT_EQ(run(velmoraI2cTest), "velmoraI2CTest: FAIL - I2C VELMORA_IOX[0] device read failed.\n");
    EXPECT_EQ(rc, 1);
    // The temperature read is the last step, so seeing it once shows that the test ran to its end
    // after the failure.
    EXPECT_EQ(callsOf(board.calls, boardsim::OP_GET_MMI_DATA, MMI_VELMORA_LM75_DATA), 1);
}

}  // namespace
