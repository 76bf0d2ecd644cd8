// The built links on simulated boards in temporary folders.
#include "diag_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using diagtest::runLink;

namespace {

TEST(EntryEndToEnd, UnknownBoardIsRefused)
{
    std::string dir = diagtest::tempDir() + "/board";
    ASSERT_EQ(diagtest::runBoardsim({"create", dir, "--id", "0x80", "--ext-id", "0"}).status, 0);
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.out,
              "embeddedBoardTypeCheck: This board type not supported\n"
              "embeddedBoardTypeCheck: ID(0x80), ExtID(0x0)\n"
              "cmdEmbeddedDiag: Board type not supported.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(EntryEndToEnd, QuendelTwoSkipsWhatItCannotTest)
{
    std::string dir = diagtest::makeBoardDir("quendel2");
    diagtest::RunResult r = runLink("embeddedDiag", {"-dbg", "3"}, dir);
    EXPECT_EQ(r.out,
              "embeddedBoardTypeCheck: ID(0x80), extId (0x1c)\n"
              "embeddedBoardTypeCheck: Quendel2 Board Detected\n"
              "Embedded IO Card Check Passed\n"
              "Embedded VPD Memory Test Skipped\n"
              "Embedded I2C Test Skipped\n"
              "Embedded MMI Test Skipped\n");
    EXPECT_EQ(r.status, 0);
}

TEST(EntryEndToEnd, ExitStatusOfUsageAndOfTheBareExecutable)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::RunResult usage = runLink("embeddedDiag", {"-x"}, dir);
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out, "embeddedDiag: USAGE embeddedDiag [-initvpd]\n  Example: embeddedDiag -initvpd\n");
    diagtest::RunResult bare = runLink("embedded_diag", {}, dir);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out,
              " embedded_diag Can not call directly, must call through links named:\n"
              "[embeddedDiag | vpdRead | vpdWrite]\n");
}

TEST(EntryEndToEnd, DamagedBoardFileFailsTheOpen)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    diagtest::writeFile(dir + "/board.json", "{ not json");
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.out, "cmdEmbeddedDiag: sysModInit() failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("board.json"), std::string::npos) << r.err;
}

TEST(EntryEndToEnd, EnetSelectPersistsOnTheBoard)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    EXPECT_EQ(runLink("corvanEnetSel", {"1"}, dir).out, "cmdCorvanEnetSel: 1 was successful\n");
    diagtest::RunResult again = runLink("corvanEnetSel", {"1"}, dir);
    EXPECT_EQ(again.out, "cmdCorvanEnetSel: Enet already set to 1\n");
    EXPECT_EQ(again.status, 0);
}

// Runs `link` on the board in `dir` with its address space held to `limit`
// bytes from its start, and stopped (BOARDSIM_TEST_STOP, SIGSTOP) at its
// first platform call, then let go: `started` tells whether it got there,
// or ended before it with a line of its own.
// How much the C library and the loader take before main is theirs: a run
// that the limit ends before then never started, whatever ended it (on
// Linux, static glibc dies of SIGSEGV or "Cannot allocate TLS block").
struct LimitedRun {
    bool started = false;
    diagtest::RunResult r;
};
LimitedRun runLimited(const std::string &link, const std::vector<std::string> &args,
                      const std::string &dir, unsigned long long limit)
{
    std::string out = diagtest::tempDir() + "/out", err = diagtest::tempDir() + "/err";
    diagtest::StartIo io;
    io.limits = {{RLIMIT_AS, (unsigned long)limit}};
    io.out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    io.err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = diagtest::startBin(
        link, args, {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=call:1:" + std::to_string(SIGSTOP)},
        io);
    close(io.out_fd);
    close(io.err_fd);
    LimitedRun run;
    int ws = 0;
    waitpid(pid, &ws, WUNTRACED);
    bool stopped = WIFSTOPPED(ws);
    if (stopped) {
        kill(pid, SIGCONT);
        waitpid(pid, &ws, 0);
    }
    run.r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    run.r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
    run.r.out = diagtest::readFile(out);
    run.r.err = diagtest::readFile(err);
    // An allocation of main's before that call fails as any other does,
    // with a line and status 1.
    run.started = stopped || (WIFEXITED(ws) && (run.r.status == 0 || !run.r.out.empty()));
    return run;
}

// An allocation that the address space cannot take ends the run with the
// tool's failure line and status 1, never with an abort. The limits are
// found, not fixed: from the lowest at which the run passes downwards, a
// page at a time, until the program no longer reaches its first platform
// call.
TEST(EntryEndToEnd, FailedAllocationEndsWithMallocFailed)
{
    if (std::string why = diagtest::noAddressSpaceLimit(); !why.empty())
        GTEST_SKIP() << why;
    const unsigned long long page = 4096;
    const struct {
        const char *link;
        std::vector<std::string> args;
        const char *type;
    } cases[] = {
        {"embeddedDiag", {}, "velmora"},
        {"vpdRead", {}, "corvan"},
        {"vpdWrite", {"-initvpd"}, "quendel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        std::string dir = diagtest::makeBoardDir(c.type);
        unsigned long long fails = 256 * page, passes = 1ull << 30;
        ASSERT_EQ(runLimited(c.link, c.args, dir, passes).r.status, 0);
        while (passes - fails > page) {
            unsigned long long mid = (fails + passes) / 2 / page * page;
            (runLimited(c.link, c.args, dir, mid).r.status == 0 ? passes : fails) = mid;
        }
        int malloc_failed = 0;
        for (unsigned long long limit = passes - page; limit > fails - 256 * page; limit -= page) {
            LimitedRun run = runLimited(c.link, c.args, dir, limit);
            if (!run.started)
                break;
            const diagtest::RunResult &r = run.r;
            ASSERT_NE(r.status, -1) << "ended by signal " << r.signal << " at " << limit << "\n"
                                    << r.out << r.err;
            if (r.status == 0)
                continue;
            // A buffer allocated with nothrow is reported by its own
            // function; any other allocation under the command's name.
            ASSERT_EQ(r.status, 1) << limit << "\n" << r.out << r.err;
            ASSERT_FALSE(r.out.empty()) << limit << "\n" << r.err;
            std::string last = diagtest::lines(r.out).back();
            ASSERT_TRUE(last.ends_with(": Malloc failed")) << limit << "\n" << r.out << r.err;
            malloc_failed += last == std::string(c.link) + ": Malloc failed";
        }
        EXPECT_GT(malloc_failed, 0);
    }
}

// Each 32 KiB allocation of a Quendel vpdWrite failing in turn (the
// simulator's two SEEPROM images, then the tool's own image): a nothrow
// allocation is reported by its own function, any other under the
// command's name, and none ends the run by a signal.
TEST(EntryEndToEnd, EachFailedAllocationIsReportedByItsOwner)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator is not the one preloaded over";
#endif
    if (!diagtest::takesPreload("embedded_diag"))
        GTEST_SKIP() << "the tool is a static program: it takes no preloaded library";
    std::string dir = diagtest::makeBoardDir("quendel");
    std::set<std::string> lines;
    for (int from = 1;; ++from) {
        ASSERT_LT(from, 20) << "the allocations never stopped failing";
        diagtest::RunResult r = diagtest::runBin(
            "vpdWrite", {"-initvpd"},
            {"BOARDSIM_DIR=" + dir, "LD_PRELOAD=" DIAG_FAIL_MALLOC, "FAIL_MALLOC_SIZE=32768",
             "FAIL_MALLOC_FROM=" + std::to_string(from)});
        ASSERT_NE(r.status, -1) << "ended by a signal\n" << r.out << r.err;
        if (r.status == 0)
            break;  // no 32 KiB allocation left to fail
        ASSERT_EQ(r.status, 1) << r.out << r.err;
        lines.insert(diagtest::lines(r.out).back());
    }
    EXPECT_EQ(lines, (std::set<std::string>{"quendelVpdWrite: Malloc failed",
                                            "vpdWrite: Malloc failed"}));
}

}  // namespace
