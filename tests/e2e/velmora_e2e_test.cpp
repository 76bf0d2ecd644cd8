// The whole Velmora self-test through the embeddedDiag link, on healthy
// and faulty boards in folders.
#include "diag_test.h"

#include <string>
#include <vector>

using diagtest::makeBoardDir;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// The self-test prints a verdict for each of four steps, in the order shown here, and a failed
// step does not keep the later ones from running. One test expects this text from healthy boards;
// the other breaks one thing per board and spells out the entire output. Comparing all of it
// checks both that the dependent steps fail and that the others still pass.
const char healthy[] =
    "Embedded IO Card Check Passed\n"
    "Embedded VPD Memory Test Passed\n"
    "Embedded I2C Test Passed\n"
    "Embedded MMI Test Passed\n";

TEST(VelmoraEndToEnd, HealthyBoardsPassRunAfterRun)
{
    for (const char *type : {"velmora", "velmora2"}) {
        std::string dir = makeBoardDir(type);
        // The second run uses the folder the first one left, so a register or VPD byte not put
        // back could make it fail.
        for (int run = 1; run <= 2; ++run) {
            diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
            EXPECT_EQ(r.out, healthy) << type << " run " << run << "\n" << r.err;
            EXPECT_EQ(r.status, 0) << type << " run " << run;
        }
    }
}

// Several rows fail two steps because both use the same reading: kind=19 and kind=20 are read by
// the I2C test and again by the MMI test. The kind=21 status is needed by the MMI test alone, so
// there the I2C test passes.
TEST(VelmoraEndToEnd, FaultsFailExactlyTheDependentSteps)
{
    const struct {
        const char *type;
        // The first word is the boardsim command and the folder goes in after it, so the list must
        // not be empty.
        std::vector<std::string> change;  // boardsim command after DIR
        std::vector<std::string> args;
        // The complete standard output. There is no field for the status, since each row has a
        // failed step and must exit with 1.
        const char *out;
    } cases[] = {
        {"velmora", {"set", "fc_pre_n=1"}, {},
         "Embedded IO Card Check Passed\n"
         "velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\n"
         "Embedded VPD Memory Test Failed\n"
         "Embedded I2C Test Passed\n"
         "Embedded MMI Test Passed\n"},
        // Going on past a failure still fails the step.
        {"velmora2", {"set", "fc_pre_n=1"}, {"-dbg", "1"},
         "Embedded IO Card Check Passed\n"
         "velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\n"
         "Embedded VPD Memory Test Failed\n"
         "Embedded I2C Test Passed\n"
         "Embedded MMI Test Passed\n"},
        {"velmora", {"fault", "hilSetMMIData", "--match", "kind=22"}, {},
         "Embedded IO Card Check Passed\n"
         "velmoraPreVPDSetup: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n"
         "Embedded VPD Memory Test Failed\n"
         "Embedded I2C Test Passed\n"
         "Embedded MMI Test Passed\n"},
        {"velmora", {"fault", "hilGetMMIData", "--match", "kind=11"}, {},
         "Embedded IO Card Check Passed\n"
         "velmoraPreVPDSetup: FAIL - Slot ID read failed.\n"
         "Embedded VPD Memory Test Failed\n"
         "Embedded I2C Test Passed\n"
         "velmoraMMITest: FAIL - I2C FC_ID read failed.\n"
         "Embedded MMI Test Failed\n"},
        {"velmora", {"fault", "hilGetMMIData", "--match", "kind=19"}, {},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "velmoraI2CTest: FAIL - I2C VELMORA_IOX[0] device read failed.\n"
         "Embedded I2C Test Failed\n"
         "velmoraMMITest: FAIL - I2C VELMORA IOX read.\n"
         "Embedded MMI Test Failed\n"},
        {"velmora", {"fault", "hilGetMMIData", "--match", "kind=20"}, {},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "velmoraI2CTest: FAIL - I2C temperature read failed.\n"
         "Embedded I2C Test Failed\n"
         "velmoraMMITest: FAIL - I2C VELMORA temperature read.\n"
         "Embedded MMI Test Failed\n"},
        {"velmora", {"fault", "hilGetMMIData", "--match", "kind=21"}, {},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "Embedded I2C Test Passed\n"
         "velmoraMMITest: FAIL - MMB ctrl status read failed.\n"
         "Embedded MMI Test Failed\n"},
        {"velmora2", {"fault", "hilSetMMIData", "--match", "kind=10", "--nth", "3"}, {},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "Embedded I2C Test Passed\n"
         "write_test_fixture: FAIL - I2C IOX2_DATA write 8 failed.\n"
         "do_s_ad_check_slow: FAIL - MMB S_AD 0.\n"
         "velmoraMMITest: FAIL - MMB s_ad slow, fsel fast test with FC_ID = 0.\n"
         "Embedded MMI Test Failed\n"},
    };
    for (const auto &c : cases) {
        std::string dir = makeBoardDir(c.type);
        // Puts the folder between the command and its words: {"set", "fc_pre_n=1"} becomes set DIR
        // fc_pre_n=1.
        std::vector<std::string> cmd = {c.change[0], dir};
        cmd.insert(cmd.end(), c.change.begin() + 1, c.change.end());
        diagtest::RunResult changed = runBoardsim(cmd);
        // A change that was not applied would leave a healthy board and a misleading difference in
        // the output, so the test ends here, later rows included.
        ASSERT_EQ(changed.status, 0) << changed.err;
        diagtest::RunResult r = runLink("embeddedDiag", c.args, dir);
        EXPECT_EQ(r.out, c.out) << r.err;
        // One failed step out of four is enough for status 1, also with -dbg 1, where the run goes
        // on past the failure inside the step.
        EXPECT_EQ(r.status, 1) << c.out;
    }
}

}  // namespace
