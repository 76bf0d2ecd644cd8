// The step runner, the verdict lines and the order of the self-test.
#include "diag_test.h"

#include <string>

using diagtest::BoardTest;

namespace {

// Hooks that record their calls and return what the case asks for.
std::string calls;
int pre_rc, test_rc, post_rc;
int pre(sysModHandle_t *) { calls += "pre "; return pre_rc; }
int test(sysModHandle_t *) { calls += "test "; return test_rc; }
int post(sysModHandle_t *) { calls += "post "; return post_rc; }

TEST(StepRunner, HookOrderAndResult)
{
    const struct {
        bool has_pre, has_test, has_post;
        int pre_rc, test_rc, post_rc;
        const char *calls;
        int result;
    } cases[] = {
        {true, true, true, 0, 0, 0, "pre test post ", 0},
        {true, true, true, 1, 0, 0, "pre ", 1},
        {true, true, true, 0, 5, 0, "pre test ", 1},
        {true, true, true, 0, 0, -3, "pre test post ", 1},
        {false, true, false, 0, 0, 0, "test ", 0},
        {true, false, true, 0, 0, 0, "pre post ", -1},
        {true, false, true, 2, 0, 0, "pre ", 1},
        {true, false, true, 0, 0, 2, "pre post ", 1},
        {false, false, false, 0, 0, 0, "", -1},
    };
    for (const auto &c : cases) {
        calls.clear();
        pre_rc = c.pre_rc, test_rc = c.test_rc, post_rc = c.post_rc;
        int r = doEmbeddedOperation(nullptr, c.has_pre ? pre : nullptr, c.has_test ? test : nullptr,
                                    c.has_post ? post : nullptr);
        EXPECT_EQ(r, c.result) << c.calls;
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(StepRunner, VerdictLines)
{
    const struct {
        int retn;
        const char *line;
        int status;
    } cases[] = {
        {-1, "Embedded I2C Test Skipped\n", 0},
        {0, "Embedded I2C Test Passed\n", 0},
        {1, "Embedded I2C Test Failed\n", 1},
        {7, "Embedded I2C Test Failed\n", 1},
    };
    for (const auto &c : cases) {
        int status = 0;
        std::string out = diagtest::captureStdout([&] { check_retn(c.retn, "I2C Test", &status); });
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(status, c.status);
    }
    int status = 1;
    diagtest::captureStdout([&] { check_retn(0, "x", &status); });
    EXPECT_EQ(status, 1) << "a later pass never clears the status";
}

class SequencerTest : public BoardTest {};

TEST_F(SequencerTest, QuendelTwoRunsOnlyTheIOCardCheck)
{
    useBoard("quendel2");
    std::string out = runCommand({"embeddedDiag"});
    EXPECT_EQ(out,
              "Embedded IO Card Check Passed\n"
              "Embedded VPD Memory Test Skipped\n"
              "Embedded I2C Test Skipped\n"
              "Embedded MMI Test Skipped\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{
                               "sysModInit -> 0",
                               "hilGetIOXinfo reg=17 data=0x80 -> 0",
                               "hilGetIOXinfo reg=16 data=0x1c -> 0",
                               "sysctrl_get_mmi cmd=20 len=1 data=0x01 -> 0",
                               "sysModClose -> 0",
                           }));
}

TEST_F(SequencerTest, NoIOCardStopsTheSelfTest)
{
    board[boardsim::CoreReg::IOCARD] = 0;
    std::string out = runCommand({"embeddedDiag"});
    EXPECT_EQ(out,
              "embeddedIOCardCheck: No IO card present\n"
              "Embedded IO Card Check Failed\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(boardsim::traceLines(board).back(), "sysModClose -> 0");
}

TEST_F(SequencerTest, IOCardReadFailure)
{
    board.faults.push_back({"sysctrl_get_mmi", {{"cmd", 20}}, 0, -22});
    std::string out = runCommand({"embeddedDiag"});
    EXPECT_EQ(out,
              "embeddedIOCardCheck: sysctrl_get_mmi failed: -22\n"
              "Embedded IO Card Check Failed\n");
    EXPECT_EQ(rc, 1);
}

TEST_F(SequencerTest, UnknownBoardIsRefusedAndClosed)
{
    board[boardsim::CoreReg::EXT_ID] = 0;
    std::string out = runCommand({"embeddedDiag"});
    EXPECT_EQ(out,
              "embeddedBoardTypeCheck: This board type not supported\n"
              "embeddedBoardTypeCheck: ID(0x80), ExtID(0x0)\n"
              "cmdEmbeddedDiag: Board type not supported.\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(boardsim::traceLines(board).back(), "sysModClose -> 0");
}

}  // namespace
