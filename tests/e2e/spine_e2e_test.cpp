// The built links on simulated boards in temporary folders.
#include "diag_test.h"

using diagtest::runLink;

namespace {

// These tests cover what happens around the board tests: identifying the board, usage, opening the
// board folder and keeping a setting. Each makes its own folder, runs a link there and compares
// the text and mostly the status. Where the text ends shows how far a run came: a refused board or
// a failed open stops it before the IO card verdict.
TEST(SpineEndToEnd, UnknownBoardIsRefused)
{
    std::string dir = diagtest::tempDir() + "/board";
    // ID 0x80 is also the ID of the Quendel2 board below, so it is the extended ID 0 that makes
    // this board unknown.
    ASSERT_EQ(diagtest::runBoardsim({"create", dir, "--id", "0x80", "--ext-id", "0"}).status, 0);
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.out,
              "embeddedBoardTypeCheck: This board type not supported\n"
              "embeddedBoardTypeCheck: ID(0x80), ExtID(0x0)\n"
              "cmdEmbeddedDiag: Board type not supported.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(SpineEndToEnd, QuendelTwoSkipsWhatItCannotTest)
{
    std::string dir = diagtest::makeBoardDir("quendel2");
    diagtest::RunResult r = runLink("embeddedDiag", {"-dbg", "3"}, dir);
    // The two identification lines come with -dbg 3. A skipped step does not count as a failure,
    // so the status stays 0.
    EXPECT_EQ(r.out,
              "embeddedBoardTypeCheck: ID(0x80), extId (0x1c)\n"
              "embeddedBoardTypeCheck: Quendel2 Board Detected\n"
              "Embedded IO Card Check Passed\n"
              "Embedded VPD Memory Test Skipped\n"
              "Embedded I2C Test Skipped\n"
              "Embedded MMI Test Skipped\n");
    EXPECT_EQ(r.status, 0);
}

TEST(SpineEndToEnd, ExitStatusOfUsageAndOfTheBareExecutable)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::RunResult usage = runLink("embeddedDiag", {"-x"}, dir);
    // An unknown option prints the usage and still exits with 0, unlike the call by the
    // executable's own name below, which exits with 1.
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out, "embeddedDiag: USAGE embeddedDiag [-initvpd]\n  Example: embeddedDiag -initvpd\n");
    diagtest::RunResult bare = runLink("embedded_diag", {}, dir);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out,
              " embedded_diag Can not call directly, must call through links named:\n"
              "[embeddedDiag | vpdRead | vpdWrite]\n");
}

TEST(SpineEndToEnd, DamagedBoardFileFailsTheOpen)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    // The folder is complete first and only then is its board.json overwritten, so the text that
    // is not JSON is the sole cause of the failure.
    diagtest::writeFile(dir + "/board.json", "{ not json");
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.out, "cmdEmbeddedDiag: sysModInit() failed.\n");
    EXPECT_EQ(r.status, 1);
    // Standard output has just the general message; the name of the damaged file is expected on
    // standard error.
    EXPECT_NE(r.err.find("board.json"), std::string::npos) << r.err;
}

TEST(SpineEndToEnd, EnetSelectPersistsOnTheBoard)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    // The second run can answer "already set" only if this one stored the selection in the folder.
    EXPECT_EQ(runLink("corvanEnetSel", {"1"}, dir).out, "cmdCorvanEnetSel: 1 was successful\n");
    diagtest::RunResult again = runLink("corvanEnetSel", {"1"}, dir);
    EXPECT_EQ(again.out, "cmdCorvanEnetSel: Enet already set to 1\n");
    EXPECT_EQ(again.status, 0);
}

}  // namespace
