// vpdRead run through its link on boards in temporary folders.
#include "vpd_e2e_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A successful dump ends with this line. The tests compare the whole output, so a refused or
// failed run that still printed it would not match.
const std::string DONE = "embeddedVpdRead: Done.\n";

TEST(VpdReadEndToEnd, WholeCorvanDevice)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    diagtest::RunResult r = diagtest::runLink("vpdRead", {}, dir);
    EXPECT_EQ(r.out, vpde2e::dumpOf(vpde2e::vpdOf(dir), 0, 4096) + DONE);
    EXPECT_EQ(r.status, 0);
    // The call asks for 4112 bytes, 16 more than the 4096 the dump shows, so the output alone
    // would not reveal a changed transfer size.
    EXPECT_NE(diagtest::readFile(dir + "/trace.txt")
                  .find("hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=4112 -> 0"),
              std::string::npos);
}

TEST(VpdReadEndToEnd, AcceptedRanges)
{
    // Numbers are hexadecimal with or without 0x. The ranges at ff0, f0 and fe0 stop exactly at
    // the end of their device: 0xff0 + 0x10 = 0x1000 = 4096. When -size is repeated the last one
    // wins, and with no range the whole device is dumped.
    const struct {
        const char *type;
        std::vector<std::string> args;
        unsigned offset, length;
    } cases[] = {
        {"corvan", {"-offset", "ff0", "-size", "10"}, 0xff0, 0x10},
        {"corvan", {"-offset", "0x7f", "-size", "3"}, 0x7f, 3},
        {"corvan", {"-size", "10", "-size", "20"}, 0, 0x20},
        {"velmora", {"-dev", "3"}, 0, 256},
        {"velmora2", {"-offset", "f0", "-size", "10"}, 0xf0, 0x10},
        {"quendel2", {"-offset", "fe0", "-size", "20"}, 0xfe0, 0x20},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        diagtest::RunResult r = diagtest::runLink("vpdRead", c.args, dir);
        // The failure label uses args[0], so a row added here needs at least one argument.
        EXPECT_EQ(r.out, vpde2e::dumpOf(vpde2e::vpdOf(dir), c.offset, c.length) + DONE)
            << c.type << c.args[0];
        EXPECT_EQ(r.status, 0);
    }
}

TEST(VpdReadEndToEnd, RefusedRangesAndUsage)
{
    // The first row ends at 0xff0 + 0x11 = 0x1001, one byte too far, and 0x100 is the first offset
    // past Velmora's 256 bytes. An offset without a size is refused too, as are four option pairs
    // together, though three pass in ActivityLines.
    const struct {
        const char *type;
        std::vector<std::string> args;
    } cases[] = {
        {"corvan", {"-offset", "ff0", "-size", "11"}},
        {"corvan", {"-offset", "10"}},
        {"velmora", {"-offset", "100", "-size", "1"}},
        {"velmora", {"-size", "0"}},
        {"velmora", {"-size", "zz"}},
        {"velmora", {"-offset", "0", "-size", "10", "-dbg", "1", "-dev", "0"}},
        {"velmora", {"-bogus"}},
        {"velmora", {"-offset"}},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        diagtest::RunResult r = diagtest::runLink("vpdRead", c.args, dir);
        // A refusal still exits with 0, so the usage text is what tells it from a dump.
        EXPECT_EQ(r.out, vpde2e::READ_USAGE) << c.type << " " << c.args.size();
        EXPECT_EQ(r.status, 0);
    }
}

TEST(VpdReadEndToEnd, ActivityLines)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::RunResult r =
        diagtest::runLink("vpdRead", {"-offset", "10", "-size", "40", "-dbg", "3"}, dir);
    EXPECT_EQ(r.out, "cmdEmbeddedVpdRead(: Off(0x10), len(0x40)\n"
                     "embeddedBoardTypeCheck: ID(0x80), extId (0x18)\n"
                     "embeddedBoardTypeCheck: Velmora Board Detected\n" +
                         vpde2e::dumpOf(vpde2e::vpdOf(dir), 0x10, 0x40) + DONE);
    EXPECT_EQ(r.status, 0);
}

// Past the 2728 bytes its transfers reach, a Corvan2 dump shows zeros, the
// same on every run.
TEST(VpdReadEndToEnd, CorvanTwoPastItsReach)
{
    std::string dir = diagtest::makeBoardDir("corvan2");
    std::vector<uint8_t> shown = vpde2e::vpdOf(dir);
    // Only the expected copy is cleared, not vpd.bin. The dump starts at 0xa00 = 2560, so its
    // first 168 bytes are real content and the other 1368 are zeros.
    std::fill(shown.begin() + 2728, shown.end(), 0);
    for (int run = 0; run < 2; ++run) {
        diagtest::RunResult r =
            diagtest::runLink("vpdRead", {"-offset", "a00", "-size", "600"}, dir);
        EXPECT_EQ(r.out, vpde2e::dumpOf(shown, 0xa00, 0x600) + DONE);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(VpdReadEndToEnd, Failures)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::boardsimOn(dir, {"fault", "hilGetVpdData", "--result", "-5"});
    diagtest::RunResult r = diagtest::runLink("vpdRead", {"-size", "10"}, dir);
    EXPECT_EQ(r.out, "embeddedVpdRead: Failed to read VPD \n");
    EXPECT_EQ(r.status, 1);

    // The ID 0x80 is the one a Velmora board reports, but its extended ID is 0x18. With 0 there,
    // the extended ID alone makes the board unsupported.
    std::string unknown = diagtest::tempDir() + "/board";
    ASSERT_EQ(diagtest::runBoardsim({"create", unknown, "--id", "0x80", "--ext-id", "0"}).status,
              0);
    r = diagtest::runLink("vpdRead", {}, unknown);
    EXPECT_EQ(r.out,
              "embeddedBoardTypeCheck: This board type not supported\n"
              "embeddedBoardTypeCheck: ID(0x80), ExtID(0x0)\n"
              "cmdEmbeddedVpdRead(: Board type not supported.\n");
    EXPECT_EQ(r.status, 1);

    // The same board already had a read fault set. sysModInit comes before any read, so its
    // message is the one expected either way.
    diagtest::boardsimOn(dir, {"fault", "sysModInit"});
    r = diagtest::runLink("vpdRead", {}, dir);
    EXPECT_EQ(r.out, "cmdEmbeddedVpdRead(: sysModInit() failed.\n");
    EXPECT_EQ(r.status, 1);
}

// A dump to a full disk is no backup: the command says so and fails.
TEST(VpdReadEndToEnd, OutputThatCannotBeWrittenFails)
{
    // Writes to /dev/full fail with ENOSPC, which gives the "No space left on device" text
    // expected below.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::string dir = diagtest::makeBoardDir("corvan");
    diagtest::RunResult r = diagtest::runBinToFullDisk("vpdRead", {}, {"BOARDSIM_DIR=" + dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vpdRead: cannot write standard output: No space left on device\n");
}

}  // namespace
