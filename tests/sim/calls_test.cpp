// Fault rules and the script hook: which calls they catch, and that a
// caught call touches neither the caller's buffer nor the board.
#include "diag_test.h"

#include <vector>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

using diagtest::BoardTest;

namespace {

class SimFaultTest : public BoardTest {
protected:
    void addRule(const char *op, std::vector<std::pair<std::string, long long>> match, int nth,
                 int result)
    {
        board.faults.push_back({op, std::move(match), nth, result});
    }
    int readVpd(int offset, int size)
    {
        return hilGetVpdData(handle, SYS_HW_MMI, 1, buf, 1, offset, size);
    }
    void reopen()
    {
        ASSERT_EQ(sysModClose(&handle), 0);
        ASSERT_EQ(sysModInit(&handle), 0);
        clearTrace();
    }
    unsigned char buf[256] = {};
};

TEST_F(SimFaultTest, RuleCatchesOnlyCallsWhoseArgumentsAllMatch)
{
    addRule("hilGetVpdData", {{"offset", 16}, {"size", 1}}, 0, -7);
    buf[0] = 0x11;
    EXPECT_EQ(readVpd(16, 1), -7);
    EXPECT_EQ(buf[0], 0x11) << "a caught read must not fill the buffer";
    EXPECT_EQ(readVpd(16, 2), 0);
    EXPECT_EQ(readVpd(17, 1), 0);
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_SLOTID, buf, 1), 0);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=16 size=1 -> -7",
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=16 size=2 -> 0",
                               "hilGetVpdData obj=8 unit=1 sel=1 offset=17 size=1 data=0x4e -> 0",
                               "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0",
                           }));
}

TEST_F(SimFaultTest, CaughtWriteLeavesBoardUnchanged)
{
    useBoard("corvan");
    std::vector<uint8_t> before = board.vpd;
    addRule("hilSetVpdData", {}, 0, -1);
    addRule("sysctrl_set_mmi", {}, 0, -2);
    unsigned char one = 0;
    std::fill(std::begin(buf), std::end(buf), 0xAB);
    EXPECT_EQ(hilSetVpdData(handle, SYS_HW_MMI, 1, buf, 1, 0, 256), -1);
    EXPECT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET1_SELECT, &one, 1), -2);
    EXPECT_EQ(board.vpd, before);
    EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], 0);
}

TEST_F(SimFaultTest, NthCountsMatchingCallsOfEachRunPerRule)
{
    addRule("hilGetVpdData", {{"size", 1}}, 2, -3);
    addRule("hilGetVpdData", {}, 3, -4);
    EXPECT_EQ(readVpd(0, 1), 0);   // rule 1: 1st match, rule 2: 1st
    EXPECT_EQ(readVpd(0, 8), 0);   // rule 2: 2nd
    EXPECT_EQ(readVpd(0, 1), -3);  // rule 1: 2nd, so it fires; rule 2: 3rd, but comes later
    EXPECT_EQ(readVpd(0, 1), 0);   // rule 1: 3rd, rule 2: 4th
    reopen();
    EXPECT_EQ(readVpd(0, 1), 0);
    EXPECT_EQ(readVpd(0, 1), -3) << "the counts start again with each sysModInit";
}

// A test may change the rules between calls of one run: each rule keeps
// its count by its place in the list, whatever is changed or added.
TEST_F(SimFaultTest, NthKeepsItsCountWhenTheRulesChangeMidRun)
{
    addRule("hilGetVpdData", {}, 3, -3);
    EXPECT_EQ(readVpd(0, 1), 0);  // 1st
    addRule("sysctrl_get_mmi", {}, 1, -4);
    EXPECT_EQ(readVpd(0, 1), 0) << "the added rule restarted the first rule's count";  // 2nd
    board.faults[0].result = -5;
    EXPECT_EQ(readVpd(0, 1), -5) << "the changed rule lost its count";  // 3rd: fires
    EXPECT_EQ(readVpd(0, 1), 0);
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_SLOTID, buf, 1), -4)
        << "a rule added mid-run counts from when it was added";
    board.faults.pop_back();
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_SLOTID, buf, 1), 0);
}

// A read's byte is known only once the board answered, so no byte a rule
// names selects a read: not the one it delivers, not 0.
TEST_F(SimFaultTest, DataSelectsAWriteByItsByteButNeverARead)
{
    useBoard("corvan");
    addRule("sysctrl_set_mmi", {{"data", 1}}, 0, -6);
    addRule("sysctrl_get_mmi", {{"data", 1}}, 0, -6);
    addRule("sysctrl_get_mmi", {{"data", 0}}, 0, -6);
    unsigned char v = 1;
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_ENET_SELECT, &v, 1), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET1_SELECT, &v, 1), 0);
    v = 1;
    EXPECT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET0_SELECT, &v, 1), -6);
    EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], 1);
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_SLOTID, &v, 1), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(boardsim::traceLines(board).at(2), "sysctrl_set_mmi cmd=42 len=1 data=0x01 -> -6");
}

// Opening and closing move no byte: a rule may not name one.
TEST_F(SimFaultTest, DataIsNoArgumentOfOpenOrClose)
{
    for (const char *op : {"sysModInit", "sysModClose"}) {
        EXPECT_EQ(boardsim::checkFaultRule({op, {{"data", 0}}, 0, -1}),
                  std::string(op) + " has no argument data");
        EXPECT_EQ(boardsim::checkFaultRule({op, {}, 0, -1}), "");
    }
    EXPECT_EQ(boardsim::checkFaultRule({"sysctrl_get_mmi", {{"data", 0}}, 0, -1}), "");
}

// A one-byte read shows its byte in the trace only when it delivered one:
// not when a rule caught it (even one answering 0), not when nobody
// answered, whatever the request block held before.
TEST_F(SimFaultTest, FailedOneByteReadTracesNoByte)
{
    useBoard("quendel");
    addRule("sysctrl_reqt_i2csvc", {{"dev_unit", 2}}, 0, -5);
    addRule("sysctrl_reqt_i2csvc", {{"dev_unit", 0}}, 0, 0);
    const struct {
        uint8_t unit;
        uint16_t addr;
        const char *line;
    } cases[] = {
        {0, 0x25, "sysctrl_reqt_i2csvc dev_obj=12 dev_unit=0 i2c_opcode=1 i2c_slaveaddr=37 "
                  "dev_parameter=0 dev_memaddr=0 num_data=1 -> 0"},
        {1, 0x27, "sysctrl_reqt_i2csvc dev_obj=12 dev_unit=1 i2c_opcode=1 i2c_slaveaddr=39 "
                  "dev_parameter=0 dev_memaddr=0 num_data=1 data=0xf2 -> 0"},
        {2, 0x24, "sysctrl_reqt_i2csvc dev_obj=12 dev_unit=2 i2c_opcode=1 i2c_slaveaddr=36 "
                  "dev_parameter=0 dev_memaddr=0 num_data=1 -> -5"},
        {3, 0x30, "sysctrl_reqt_i2csvc dev_obj=12 dev_unit=3 i2c_opcode=1 i2c_slaveaddr=48 "
                  "dev_parameter=0 dev_memaddr=0 num_data=1 -> -6"},
    };
    for (const auto &c : cases) {
        clearTrace();
        sysctrl_i2c_reqtcb_t r =
            diagtest::i2cRequest(12, c.unit, boardsim::I2C_IOX_READ, c.addr, 0, 0, 1);
        r.taskcb[0].data.u8data[0] = 0x5a;
        sysctrl_reqt_i2csvc(handle, &r);
        EXPECT_EQ(boardsim::traceLines(board), std::vector<std::string>{c.line});
    }
}

TEST_F(SimFaultTest, RuleOnOpenGivesItsResultAndNoHandle)
{
    ASSERT_EQ(sysModClose(&handle), 0);
    addRule("sysModInit", {}, 0, 0);
    handle = reinterpret_cast<sysModHandle_t *>(&board);  // must be overwritten
    EXPECT_EQ(sysModInit(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    board.faults[0].result = -9;
    EXPECT_EQ(sysModInit(&handle), -9);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(boardsim::traceLines(board).back(), "sysModInit -> -9");
}

TEST_F(SimFaultTest, ScriptAnswersAfterFaultsAndBeforeTheModel)
{
    addRule("hilGetIOXinfo", {{"reg", 16}}, 0, -1);
    hooks.script = [](boardsim::Board &, boardsim::Call &c, int &result) {
        if (!c.is(boardsim::OP_GET_IOX))
            return false;
        c.buf[0] = 0x5c;
        result = 0;
        return true;
    };
    unsigned char v = 0;
    EXPECT_EQ(hilGetIOXinfo(handle, 1, 1, 16, &v), -1);
    EXPECT_EQ(hilGetIOXinfo(handle, 1, 1, 99, &v), 0);
    EXPECT_EQ(v, 0x5c);
    EXPECT_EQ(readVpd(0, 4), 0) << "calls the script declines reach the model";
    EXPECT_EQ(boardsim::traceLines(board).at(1), "hilGetIOXinfo reg=99 data=0x5c -> 0");
}

}  // namespace
