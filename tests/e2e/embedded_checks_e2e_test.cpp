// The VPD memory test step of embeddedDiag run through its link: whatever
// fails in it, vpd.bin ends with its content (or -vpdinit's bytes).
#include "vpd_e2e_support.h"

#include <signal.h>

#include <algorithm>

namespace {

const std::string PASSED = "Embedded VPD Memory Test Passed";

// The lines of the VPD step: its messages and its verdict.
std::vector<std::string> vpdStepLines(const std::string &out)
{
    std::vector<std::string> kept;
    for (const std::string &line : diagtest::lines(out))
        if (line.rfind("embeddedVPDPatternTest:", 0) == 0 ||
            line.rfind("Embedded VPD Memory Test", 0) == 0)
            kept.push_back(line);
    return kept;
}

TEST(VpdDiagEndToEnd, FailedPassesRestoreTheContent)
{
    const struct {
        const char *type;
        std::vector<std::string> fault;  // after DIR
        const char *message;
    } cases[] = {
        {"velmora", {"hilSetVpdData", "--nth", "1", "--result", "0"}, "Failed compare. Pat = 0xaa"},
        {"velmora", {"hilSetVpdData", "--nth", "2", "--result", "0"},
         "Failed compare. Pat = 0xffffff55"},
        {"velmora", {"hilSetVpdData", "--nth", "1"}, "Failed to write VPD data"},
        {"velmora", {"hilGetVpdData", "--nth", "2"}, "Failed to read VPD "},
        {"corvan", {"hilSetVpdData", "--nth", "2"}, "Failed to write VPD data"},
        // One chunk of Corvan2's first pattern write goes missing.
        {"corvan2", {"hilSetVpdData", "--match", "offset=224", "--nth", "1", "--result", "0"},
         "Failed compare. Pat = 0xaa"},
        {"corvan2", {"hilGetVpdData", "--match", "offset=2688", "--nth", "3"},
         "Failed to read VPD "},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<uint8_t> before = vpde2e::vpdOf(dir);
        diagtest::boardsimOn(dir, {"fault"}, c.fault);
        diagtest::RunResult r = diagtest::runLink("embeddedDiag", {}, dir);
        EXPECT_EQ(vpdStepLines(r.out),
                  (std::vector<std::string>{std::string("embeddedVPDPatternTest: ") + c.message,
                                            "Embedded VPD Memory Test Failed"}))
            << c.type << " " << c.message;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(vpde2e::vpdOf(dir), before) << c.type << " " << c.message;
    }
}

TEST(VpdDiagEndToEnd, NothingWrittenWhenTheContentCannotBeSaved)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    std::vector<uint8_t> before = vpde2e::vpdOf(dir);
    diagtest::boardsimOn(dir, {"fault", "hilGetVpdData", "--nth", "1"});
    diagtest::RunResult r = diagtest::runLink("embeddedDiag", {"-vpdinit"}, dir);
    EXPECT_EQ(vpdStepLines(r.out), (std::vector<std::string>{
                                       "embeddedVPDPatternTest: Failed to access VPD ",
                                       "Embedded VPD Memory Test Failed",
                                   }));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(vpde2e::vpdOf(dir), before);
    EXPECT_EQ(diagtest::readFile(dir + "/trace.txt").find("hilSetVpdData"), std::string::npos);
}

TEST(VpdDiagEndToEnd, FailedRestoreLeavesTheSecondPattern)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::boardsimOn(dir, {"fault", "hilSetVpdData", "--nth", "3"});
    diagtest::RunResult r = diagtest::runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(vpdStepLines(r.out), (std::vector<std::string>{
                                       "embeddedVPDPatternTest: Failed to restore VPD data",
                                       "Embedded VPD Memory Test Failed",
                                   }));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(vpde2e::vpdOf(dir), std::vector<uint8_t>(256, 0x55));
}

// The board's identity is not lost: the lines of the failed run from the
// comment line that opens the saved content to the one that ends it are
// the data file that puts it back, whatever the run prints after them.
TEST(VpdDiagEndToEnd, FailedRestoreShowsTheContentToWriteBack)
{
    const struct {
        const char *type;
        std::vector<std::string> change;  // a boardsim command after DIR, or none
        const char *later;                // a line that follows the saved content, or ""
    } cases[] = {
        {"velmora", {}, "Embedded VPD Memory Test Failed"},
        {"corvan2", {}, "Embedded VPD Memory Test Failed"},
        // At -dbg 1 the I2C test runs on and reports the cut wire, in a
        // line that would read as an address token of the data file.
        {"corvan", {"set", "cut_sp6_iox1b2=1"}, "corvanI2CATest: I2C A failed cpld=0x0, i2c=0x40"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<uint8_t> before = vpde2e::vpdOf(dir);
        if (!c.change.empty()) {
            std::vector<std::string> words = c.change;
            words.insert(words.begin() + 1, dir);
            ASSERT_EQ(diagtest::runBoardsim(words).status, 0);
        }
        // The restore is the last write of the test.
        diagtest::boardsimOn(dir, {"fault", "hilSetVpdData", "--match", "offset=0", "--nth", "3"});
        diagtest::RunResult r = diagtest::runLink("embeddedDiag", {"-dbg", "1"}, dir);
        EXPECT_EQ(r.status, 1);
        ASSERT_NE(vpde2e::vpdOf(dir), before);
        std::string file = vpde2e::savedBlock(r.out);
        ASSERT_NE(file, "") << r.out;
        std::vector<std::string> after = diagtest::lines(r.out.substr(r.out.find(file) + file.size()));
        EXPECT_NE(std::find(after.begin(), after.end(), c.later), after.end()) << r.out;
        ASSERT_EQ(diagtest::runBoardsim({"clear", dir}).status, 0);
        diagtest::RunResult w =
            diagtest::runLink("vpdWrite", {"-tfile", diagtest::dataFile(file)}, dir);
        EXPECT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, "cmdEmbeddedVpdWrite: Successfully Done.\n");
        EXPECT_EQ(vpde2e::vpdOf(dir), before);
    }
}

// A signal that comes while the memory test holds its pattern in the VPD
// acts once the restore is over, and what the run printed reaches its file
// first: after a failed restore, the saved content to write back.
TEST(VpdDiagEndToEnd, SignalDuringAFailedRestoreLeavesTheSavedContentInTheFile)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    std::vector<uint8_t> before = vpde2e::vpdOf(dir);
    // The restore, the third VPD write, by its place among a run's calls.
    ASSERT_EQ(diagtest::runLink("embeddedDiag", {}, dir).status, 0);
    std::vector<std::string> calls = diagtest::lines(diagtest::runBoardsim({"trace", dir}).out);
    size_t restore = 0;
    for (size_t i = 0, writes = 0; i < calls.size() && restore == 0; ++i)
        if (calls[i].rfind("hilSetVpdData ", 0) == 0 && ++writes == 3)
            restore = i + 1;
    ASSERT_NE(restore, 0u);
    diagtest::boardsimOn(dir, {"fault", "hilSetVpdData", "--nth", "3"});
    diagtest::RunResult r = diagtest::runBin(
        "embeddedDiag", {},
        {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=call:" + std::to_string(restore) + ":TERM"});
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(vpde2e::savedBlock(r.out), vpde2e::SAVED_FIRST + "vpdWrite -tfile FILE\n" +
                                             vpde2e::dumpOf(before, 0, 256) + vpde2e::SAVED_END +
                                             "\n");
}

TEST(VpdDiagEndToEnd, HealthyBoardsPassAndKeepTheirContent)
{
    for (const char *type : {"corvan", "corvan2", "velmora", "velmora2"}) {
        std::string dir = diagtest::makeBoardDir(type);
        std::vector<uint8_t> before = vpde2e::vpdOf(dir);
        diagtest::RunResult r = diagtest::runLink("embeddedDiag", {}, dir);
        EXPECT_EQ(vpdStepLines(r.out), std::vector<std::string>{PASSED})
            << type;
        EXPECT_EQ(vpde2e::vpdOf(dir), before) << type;
    }
}

TEST(VpdDiagEndToEnd, VpdInitFillsWhatTheTransfersReach)
{
    const struct {
        const char *type;
        size_t reach;
    } cases[] = {{"velmora", 256}, {"corvan2", 2728}};
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<uint8_t> expect = vpde2e::vpdOf(dir);
        std::fill(expect.begin(), expect.begin() + c.reach, 0x20);
        diagtest::RunResult r = diagtest::runLink("embeddedDiag", {"-vpdinit"}, dir);
        EXPECT_EQ(vpdStepLines(r.out), std::vector<std::string>{PASSED})
            << c.type;
        EXPECT_EQ(vpde2e::vpdOf(dir), expect) << c.type;
    }
}

}  // namespace
