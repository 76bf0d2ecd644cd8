// Quendel MMI test: the IOX checks and the reset exercise on IOX 0 and the
// control register, on a healthy board and with wrong values and failing
// accesses.
#include <cstdio>
#include <string>
#include <vector>

#include "quendel_test_support.h"

using boardsim::QuendelReg;
using qtest::QuendelTest;

namespace {

// The test's calls in short: "iox2?" reads IOX 2, "iox0=e1" writes it,
// "ctrl?" and "ctrl=43" read and write the control register; "!" marks a
// failed call.
std::vector<std::string> steps(const boardsim::CallLog &calls)
{
    std::vector<std::string> out;
    char s[32];
    for (const boardsim::CallRecord &r : calls) {
        if (r.op == boardsim::OP_I2CSVC && r.args[2] == QUENDEL_OP_IOX_READ)
            snprintf(s, sizeof s, "iox%d?", r.args[1]);
        else if (r.op == boardsim::OP_I2CSVC)
            snprintf(s, sizeof s, "iox%d=%02x", r.args[1], r.data);
        else if (r.op == boardsim::OP_GET_MMI && r.args[0] == MMI_GET_CONTROL)
            snprintf(s, sizeof s, "ctrl?");
        else if (r.op == boardsim::OP_SET_MMI && r.args[0] == MMI_GET_CONTROL)
            snprintf(s, sizeof s, "ctrl=%02x", r.data);
        else
            snprintf(s, sizeof s, "op%d", (int)r.op);
        out.push_back(std::string(s) + (r.result != 0 ? "!" : ""));
    }
    return out;
}

using Steps = std::vector<std::string>;
const Steps healthy_steps = {"iox0?", "ctrl?", "ctrl=43", "iox0=e1", "ctrl?",
                             "iox0=e9", "ctrl=42", "iox1?", "iox2?", "iox3?"};

TEST_F(QuendelTest, HealthyBoardPassesAndIsLeftAsFound)
{
    EXPECT_EQ(run(quendelMMITest), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(steps(board.calls), healthy_steps);
    // The second control read shows the reset that IOX 0 pulled.
    EXPECT_EQ(boardsim::traceLines(board)[4], "sysctrl_get_mmi cmd=0 len=1 data=0x53 -> 0");
    EXPECT_EQ(board[QuendelReg::IOX0], 0xE9);
    EXPECT_EQ(board[QuendelReg::CONTROL], 0x42);

    dbg = ACTIVITY_DATA_V;
    EXPECT_EQ(run(quendelMMITest),
              "quendelReadMMI: dev_unit = 0, data = 0xe9\n"
              "quendelReadMMI: dev_unit = 1, data = 0xf2\n"
              "quendelReadMMI: dev_unit = 2, data = 0xf8\n"
              "quendelReadMMI: dev_unit = 3, data = 0xf4\n");
    EXPECT_EQ(rc, 0);
}

// IOX 0 is reported but fails nothing; every unit is read at every level.
TEST_F(QuendelTest, WrongIoxValues)
{
    const struct {
        std::vector<std::pair<QuendelReg, int>> values;
        const char *out;
        int rc;
    } cases[] = {
        {{{QuendelReg::IOX0, 0xE8}},
         "quendelMMITest: Failed compare on IOX 0, act=0xe8, exp=0xe9.\n", 0},
        {{{QuendelReg::IOX1, 0xF0}},
         "quendelMMITest: Failed compare on IOX 1, act=0xf0, exp=0xf2.\n", 1},
        {{{QuendelReg::IOX1, 0x00}, {QuendelReg::IOX3, 0xFF}},
         "quendelMMITest: Failed compare on IOX 1, act=0x0, exp=0xf2.\n"
         "quendelMMITest: Failed compare on IOX 3, act=0xff, exp=0xf4.\n",
         1},
        {{{QuendelReg::IOX2, 0xF9}},
         "quendelMMITest: Failed compare on IOX 2, act=0xf9, exp=0xf8.\n", 1},
    };
    for (const auto &c : cases) {
        useBoard("quendel");
        for (const auto &[reg, value] : c.values)
            board[reg] = value;
        EXPECT_EQ(run(quendelMMITest), c.out);
        EXPECT_EQ(rc, c.rc) << c.out;
        EXPECT_EQ(steps(board.calls), healthy_steps) << c.out;
        EXPECT_EQ(board[QuendelReg::IOX0], 0xE9) << c.out;
    }
}

TEST_F(QuendelTest, FailingAccesses)
{
    using boardsim::FaultRule;
    const std::string read_failed = "quendelReadMMI: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n";
    const std::string write_failed = "quendelWriteMMI: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n";
    const std::string get_failed = "quendelMMITest: sysctrl_get_mmi failed: -5 (0xfffffffb)\n";
    const std::string set_failed = "quendelMMITest: sysctrl_set_mmi failed: -5 (0xfffffffb)\n";
    const std::string no_reset = "quendelMMITest: Failed compare on Reset 0, act=0x0, exp=0x10.\n";
    const struct {
        const char *what;
        std::vector<FaultRule> faults;
        std::string out;
        int rc;
        Steps steps;
        int iox0, control;  // left on the board
    } cases[] = {
        {"IOX 0 read", {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 0}, {"i2c_opcode", 1}}, 0, -5)}, read_failed, 1,
         {"iox0?!"}, 0xE9, 0x42},
        {"IOX 2 read", {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 2}}, 0, -5)}, read_failed, 1,
         {"iox0?", "ctrl?", "ctrl=43", "iox0=e1", "ctrl?", "iox0=e9", "ctrl=42", "iox1?",
          "iox2?!"},
         0xE9, 0x42},
        // Reset stays enabled: the test ends at once.
        {"write of 0xe1", {diagtest::failing("sysctrl_reqt_i2csvc", {{"data", 0xE1}}, 0, -5)}, write_failed, 1,
         {"iox0?", "ctrl?", "ctrl=43", "iox0=e1!"}, 0xE9, 0x43},
        {"write of 0xe9", {diagtest::failing("sysctrl_reqt_i2csvc", {{"i2c_opcode", 2}, {"data", 0xE9}}, 0, -5)},
         write_failed, 1, {"iox0?", "ctrl?", "ctrl=43", "iox0=e1", "ctrl?", "iox0=e9!"}, 0xE1,
         0x43},
        // Without a first reading the exercise works from a clear byte.
        {"first control read", {FaultRule{"sysctrl_get_mmi", {{"cmd", 0}}, 1, -5}}, get_failed,
         0, {"iox0?", "ctrl?!", "ctrl=01", "iox0=e1", "ctrl?", "iox0=e9", "ctrl=00", "iox1?",
             "iox2?", "iox3?"},
         0xE9, 0x00},
        // The check then looks at the IOX 0 byte, whose bit 4 is clear.
        {"both control reads", {FaultRule{"sysctrl_get_mmi", {{"cmd", 0}}, 0, -5}},
         get_failed + get_failed + no_reset, 0,
         {"iox0?", "ctrl?!", "ctrl=01", "iox0=e1", "ctrl?!", "iox0=e9", "ctrl=00", "iox1?",
          "iox2?", "iox3?"},
         0xE9, 0x00},
        // Reset never enabled, so none is seen; the IOX values decide.
        {"control writes", {FaultRule{"sysctrl_set_mmi", {{"cmd", 0}}, 0, -5}},
         set_failed + no_reset + set_failed, 0,
         {"iox0?", "ctrl?", "ctrl=43!", "iox0=e1", "ctrl?", "iox0=e9", "ctrl=42!", "iox1?",
          "iox2?", "iox3?"},
         0xE9, 0x42},
        {"control writes, IOX 3 wrong",
         {FaultRule{"sysctrl_set_mmi", {{"cmd", 0}}, 0, -5},
          diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 3}}, 0, -6)},
         set_failed + no_reset + set_failed +
             "quendelReadMMI: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)\n",
         1,
         {"iox0?", "ctrl?", "ctrl=43!", "iox0=e1", "ctrl?", "iox0=e9", "ctrl=42!", "iox1?",
          "iox2?", "iox3?!"},
         0xE9, 0x42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useBoard("quendel");
        board.faults = c.faults;
        EXPECT_EQ(run(quendelMMITest), c.out);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(steps(board.calls), c.steps);
        EXPECT_EQ(board[QuendelReg::IOX0], c.iox0);
        EXPECT_EQ(board[QuendelReg::CONTROL], c.control);
    }
}

// A reset line that never shows in the control register is reported and
// fails nothing.
TEST_F(QuendelTest, ResetNotSeen)
{
    hooks.script = [](boardsim::Board &, boardsim::Call &c, int &result) {
        if (!c.is(boardsim::OP_GET_MMI) || c.arg("cmd") != MMI_GET_CONTROL)
            return false;
        c.buf[0] = 0x42;
        result = 0;
        return true;
    };
    EXPECT_EQ(run(quendelMMITest),
              "quendelMMITest: Failed compare on Reset 0, act=0x0, exp=0x10.\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(steps(board.calls), healthy_steps);
}

}  // namespace
