// What a run leaves in its board folder however it ends: stopped at each
// platform call and at each step of its store by SIGKILL or by a catchable
// ending signal (BOARDSIM_TEST_STOP), run many at once on a new default
// board, with standard descriptors closed, and under limits that would lose
// its store.
#include "diag_test.h"
#include "folder_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using diagtest::healthyTrace;
using diagtest::leftovers;
using diagtest::readFile;
using diagtest::RunResult;

namespace {

const std::vector<std::string> enet_sel = {"corvanEnetSel", "1"};


const int catchable[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
const char *const catchable_names[] = {"INT", "TERM", "HUP", "PIPE"};

// Killed outright before call k: the register write of every call that
// returned is kept (in the journal, which readers apply and the next run
// folds into board.json), the trace says the run did not finish, and the
// board runs again.
TEST(FolderRun, KilledAtEachCallKeepsTheWritesThatReturned)
{
    size_t calls = healthyTrace("corvan", enet_sel).size();
    ASSERT_EQ(calls, 7u);
    for (size_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string json = readFile(dir + "/board.json");
        RunResult r = diagtest::runOnBoard(dir, enet_sel, "call:" + std::to_string(k) + ":KILL");
        EXPECT_EQ(r.signal, SIGKILL);
        // The switching write is the 6th call.
        long long want = k > 6 ? 1 : 0;
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), want);
        EXPECT_EQ(readFile(dir + "/board.json"), json);
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_EQ(t.status, 1);
        EXPECT_NE(t.err.find("the last run did not finish"), std::string::npos) << t.err;
        EXPECT_EQ(diagtest::runLink("vpdRead", {"-size", "1"}, dir).status, 0);
        EXPECT_EQ(readFile(dir + "/board.json").find("\"enet_select\": 1") != std::string::npos,
                  want == 1)
            << "the next run folds the journal into board.json";
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A chunked VPD write killed before call k leaves exactly the chunks
// written before it: no call's write is half in the file.
TEST(FolderRun, KilledAtEachCallOfAChunkedWriteLeavesTheChunksBeforeIt)
{
    std::string data = diagtest::dataFile("0: 11 22\n100: 33\na00: 44 55\n");
    const std::vector<std::string> cmd = {"vpdWrite", "-tfile", data};
    std::string healthy_dir = diagtest::makeBoardDir("corvan2");
    std::string before = readFile(healthy_dir + "/vpd.bin");
    ASSERT_EQ(diagtest::runLink("vpdWrite", {"-tfile", data}, healthy_dir).status, 0);
    std::string after = readFile(healthy_dir + "/vpd.bin");
    std::vector<std::string> trace = diagtest::lines(diagtest::runBoardsim({"trace", healthy_dir}).out);
    for (size_t k = 1; k <= trace.size(); ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        std::string dir = diagtest::makeBoardDir("corvan2");
        EXPECT_EQ(diagtest::runOnBoard(dir, cmd, "call:" + std::to_string(k) + ":KILL").signal, SIGKILL);
        std::string want = before;
        for (size_t i = 0; i + 1 < k; ++i) {
            int offset = 0, size = 0;
            if (sscanf(trace[i].c_str(), "hilSetVpdData obj=8 unit=1 sel=%*d offset=%d size=%d",
                       &offset, &size) == 2)
                want.replace((size_t)offset, (size_t)size, after, (size_t)offset, (size_t)size);
        }
        EXPECT_TRUE(readFile(dir + "/vpd.bin") == want);
    }
}

// A catchable signal before call k: the run is stored as far as it got,
// its trace ends with a note of the signal, and the process still ends by it.
TEST(FolderRun, EndingSignalAtEachCallStoresTheRunAsFarAsItGot)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (size_t s = 0; s < std::size(catchable); ++s) {
        for (size_t k = 1; k <= healthy.size(); ++k) {
            SCOPED_TRACE(std::string(catchable_names[s]) + " at call " + std::to_string(k));
            std::string dir = diagtest::makeBoardDir("corvan");
            RunResult r = diagtest::runOnBoard(dir, enet_sel,
                                               "call:" + std::to_string(k) + ":" + catchable_names[s]);
            EXPECT_EQ(r.signal, catchable[s]);
            RunResult t = diagtest::runBoardsim({"trace", dir});
            std::vector<std::string> want(healthy.begin(), healthy.begin() + (long)(k - 1));
            EXPECT_EQ(diagtest::lines(t.out), want);
            std::string note = std::string("the run was ended by SIG") + catchable_names[s];
            EXPECT_NE(t.err.find(note), std::string::npos) << t.err;
            EXPECT_EQ(t.err.find("before its board was open") != std::string::npos, k == 1) << t.err;
            EXPECT_EQ(t.status, k == 1 ? 1 : 0) << "no call is known of a run ended in its open";
            // The switching write is the 6th call.
            EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), k > 6 ? 1 : 0);
            EXPECT_TRUE(leftovers(dir).empty());
        }
    }
}

// The store has one commit point: killed at any step, the next reader sees
// the trace old or new, the register write (returned before the store)
// either way, and the next run finishes the change in the files.
TEST(FolderRun, KilledAtEachStoreStepLeavesBothFilesOldOrBothNew)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE("store step " + std::to_string(step));
        std::string dir = diagtest::makeBoardDir("corvan");
        EXPECT_EQ(diagtest::runOnBoard(dir, enet_sel, "store:" + std::to_string(step) + ":KILL").signal,
                  SIGKILL);
        bool committed = step >= 5;
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        RunResult t = diagtest::runBoardsim({"trace", dir});
        if (committed) {
            EXPECT_EQ(t.status, 0) << t.err;
            EXPECT_EQ(diagtest::lines(t.out), healthy);
        } else {
            EXPECT_EQ(t.status, 1);
            EXPECT_NE(t.err.find("did not finish"), std::string::npos) << t.err;
        }
        ASSERT_EQ(diagtest::runLink("vpdRead", {"-size", "10"}, dir).status, 0);
        EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos)
            << "the next run finishes the change in the files themselves";
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

TEST(FolderRun, EndingSignalAtEachStoreStepWaitsForTheStore)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE("store step " + std::to_string(step));
        std::string dir = diagtest::makeBoardDir("corvan");
        EXPECT_EQ(diagtest::runOnBoard(dir, enet_sel, "store:" + std::to_string(step) + ":TERM").signal,
                  SIGTERM);
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        EXPECT_EQ(diagtest::lines(diagtest::runBoardsim({"trace", dir}).out), healthy);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// The journal shrunk under a run (truncated while the run is stopped just
// before its register write): the run goes on, says the journal is lost
// where its copy faulted, and its printed lines and its store are whole.
TEST(FolderRun, JournalThatShrinksUnderTheRunDoesNotEndIt)
{
    for (off_t size : {0, 100}) {
        SCOPED_TRACE("truncated to " + std::to_string(size));
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string out = diagtest::tempDir() + "/stdout", errors = out + ".err";
        diagtest::StartIo io;
        io.out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        io.err_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The port write is the 6th call.
        pid_t pid = diagtest::startBin(
            "corvanEnetSel", {"1"},
            {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=call:6:" + std::to_string(SIGSTOP)}, io);
        close(io.out_fd);
        close(io.err_fd);
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(ws));
        ASSERT_EQ(truncate((dir + "/.journal").c_str(), size), 0);
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
            << (WIFSIGNALED(ws) ? strsignal(WTERMSIG(ws)) : "");
        EXPECT_NE(readFile(out).find("1 was successful"), std::string::npos) << readFile(out);
        // Within the file's last page a copy lands in the page cache; a
        // page the file no longer has is what a copy faults on.
        EXPECT_EQ(readFile(errors).find(dir + "/.journal: cut short under the run: the register "
                                              "journal is lost") != std::string::npos,
                  size == 0)
            << readFile(errors);
        EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_EQ(t.status, 0) << t.err;
        std::vector<std::string> calls = diagtest::lines(t.out);
        EXPECT_TRUE(!calls.empty() && calls.back() == "sysModClose -> 0") << t.out;
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A change the run made is said to be made when the tool's output could
// not be written: the tool's own message alone reads as a failure. A run
// that changed nothing says nothing more.
TEST(FolderRun, FailedOutputAfterAChangeSaysTheChangeWasMade)
{
    std::string data = diagtest::dataFile("10: a1 b2 c3\n");
    const struct {
        const char *type;
        std::vector<std::string> cmd;
        bool changes;
    } cases[] = {
        {"corvan", {"vpdWrite", "-tfile", data}, true},
        {"quendel", {"vpdWrite", "-dev", "0", "-tfile", data}, true},  // a SEEPROM, not the VPD
        {"corvan", {"corvanEnetSel", "1"}, true},
        {"corvan", {"vpdRead", "-size", "16"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.cmd[0] + " " + c.cmd[1]);
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<std::string> args(c.cmd.begin() + 1, c.cmd.end());
        RunResult r = diagtest::runBinToFullDisk(c.cmd[0], args, {"BOARDSIM_DIR=" + dir});
        EXPECT_EQ(r.status, 1);
        std::string tool = c.cmd[0] + ": cannot write standard output: No space left on device\n";
        std::string made = "boardsim: " + dir +
                           ": the change was made all the same: the board keeps it (only the "
                           "output was lost)\n";
        EXPECT_EQ(r.err, c.changes ? tool + made : tool);
    }
}

// A signal the run was started with ignored (SIGHUP under nohup) stays
// ignored: it neither ends the run nor marks its trace.
TEST(FolderRun, SignalStartedIgnoredStaysIgnored)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (size_t s = 0; s < std::size(catchable); ++s) {
        SCOPED_TRACE(catchable_names[s]);
        std::string dir = diagtest::makeBoardDir("corvan");
        diagtest::StartIo io;
        io.ignored = {catchable[s]};
        RunResult r = diagtest::runBinWith(
            "corvanEnetSel", {"1"},
            {"BOARDSIM_DIR=" + dir,
             std::string("BOARDSIM_TEST_STOP=call:3:") + catchable_names[s]},
            io);
        EXPECT_EQ(r.status, 0) << r.signal;
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_EQ(diagtest::lines(t.out), healthy);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
    }
}

// What the store needs is taken at the open: each temporary it fills is
// there, with its room, from the first call on.
TEST(FolderRun, StoreRoomIsReservedAtTheOpen)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    diagtest::StartIo io;
    io.out_fd = io.err_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = diagtest::startBin(
        "corvanEnetSel", {"1"},
        {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=call:2:" + std::to_string(SIGSTOP)}, io);
    close(io.out_fd);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(ws));
    std::map<std::string, uintmax_t> room;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        size_t mark = name.find(".tmp-");
        if (mark != std::string::npos)
            room[name.substr(1, mark - 1)] = e.file_size();
    }
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    ASSERT_EQ(room.size(), 3u);
    EXPECT_GE(room[".commit"], 1024u) << "the commit record's";
    EXPECT_GE(room["trace.txt"], 512u);
    EXPECT_GE(room["board.json"], fs::file_size(dir + "/board.json"));
}

// Temporaries left by killed runs (one of them under the name this run's
// pid and count could give) are removed, never written through, and never
// fail a later store.
TEST(FolderRun, StaleTemporariesAreRemovedAndNeverInTheWay)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string target = diagtest::tempDir() + "/target";
    diagtest::writeFile(target, "keep");
    for (int pid = 1; pid < 40000; pid += 997)
        for (const char *file : {"board.json", "trace.txt", ".commit"})
            diagtest::writeFile(dir + "/." + file + ".tmp-" + std::to_string(pid) + "-1", "stale");
    fs::create_symlink(target, dir + "/.board.json.tmp-7-2");
    RunResult r = diagtest::runLink("corvanEnetSel", {"1"}, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_TRUE(leftovers(dir).empty());
}

// 16 writers at once on a default board that does not exist yet: it is made
// once, under the lock, and every write is kept.
TEST(FolderRun, ConcurrentFirstUseOfTheDefaultBoardLosesNoWrite)
{
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::string state = diagtest::tempDir();
        std::vector<pid_t> pids;
        for (int i = 0; i < 16; ++i) {
            char line[32];
            snprintf(line, sizeof line, "%x: %02x\n", 0x40 + i, 0xA0 + i);
            diagtest::StartIo io;
            pids.push_back(diagtest::startBin("vpdWrite", {"-tfile", diagtest::dataFile(line)},
                                              {"BOARDSIM_DIR", "XDG_STATE_HOME=" + state}, io));
        }
        for (pid_t pid : pids) {
            int ws = 0;
            waitpid(pid, &ws, 0);
            EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
        }
        std::string image = readFile(state + "/boardsim/default/vpd.bin");
        ASSERT_EQ(image.size(), 256u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((unsigned char)image[0x40 + i], 0xA0 + i) << i;
    }
}

// A run started with standard descriptors closed opens no board file on
// them: its output cannot land in the lock or an image.
TEST(FolderRun, ClosedStandardDescriptorsNeverHoldABoardFile)
{
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "0, 1 and 2 closed" : "1 closed");
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string image = readFile(dir + "/vpd.bin");
        diagtest::StartIo io;
        io.out_fd = -1;
        if (all)
            io.in_fd = io.err_fd = -1;
        RunResult r = diagtest::runBinWith("vpdRead", {}, {"BOARDSIM_DIR=" + dir}, io);
        EXPECT_EQ(r.status, 1) << "the dump could not be written";
        EXPECT_EQ(fs::file_size(dir + "/.lock"), 0u);
        EXPECT_TRUE(readFile(dir + "/vpd.bin") == image);
        EXPECT_EQ(diagtest::lines(readFile(dir + "/trace.txt")).back(), "sysModClose -> 0");
        EXPECT_EQ(diagtest::runLink("vpdRead", {"-size", "10"}, dir).status, 0);
    }
}

// What the store needs is taken at the open: where a limit would make the
// store fail, the open fails instead, and nothing is reported done.
TEST(FolderRun, LimitsThatWouldLoseTheStoreFailTheOpen)
{
    struct {
        const char *what;
        int resource;
        unsigned long value;
        const char *word;  // in the open's message
    } cases[] = {
        {"five descriptors", RLIMIT_NOFILE, 5, "Too many open files"},
        {"512-byte files", RLIMIT_FSIZE, 512, "cannot reserve room to store the run: File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.resource == RLIMIT_NOFILE && diagtest::underEmulator())
            continue;  // the emulator needs descriptors of its own
        std::string dir = diagtest::makeBoardDir("corvan");
        diagtest::StartIo io;
        io.limits = {{c.resource, c.value}};
        RunResult r = diagtest::runBinWith("corvanEnetSel", {"1"}, {"BOARDSIM_DIR=" + dir}, io);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "cmdCorvanEnetSel: sysModInit() failed.\n");
        EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 0);
    }
}

// An image write the file does not take whole is put back: the device
// keeps what it held, and the write fails.
TEST(FolderRun, ImageWriteThatFailsPutsBackWhatItOverwrote)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string image = readFile(dir + "/vpd.bin");
    diagtest::StartIo io;
    io.limits = {{RLIMIT_FSIZE, 2048}};
    RunResult r = diagtest::runBinWith("vpdWrite", {"-initvpd"}, {"BOARDSIM_DIR=" + dir}, io);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("embeddedVpdWrite: Failed to restore VPD data"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(dir + "/vpd.bin") == image);
}

// A run that finished but whose trace did not fit says exactly that, and
// the note in the trace's place lasts a power loss once the store is done.
TEST(FolderRun, TraceThatCannotBeStoredSaysSo)
{
    for (const char *stop : {"", "store:8:POWER"}) {
        SCOPED_TRACE(stop);
        std::string dir = diagtest::makeBoardDir("velmora");
        diagtest::StartIo io;
        io.limits = {{RLIMIT_FSIZE, 16384}};
        std::vector<std::string> env = {"BOARDSIM_DIR=" + dir};
        if (*stop != '\0')
            env.push_back(std::string("BOARDSIM_TEST_STOP=") + stop);
        RunResult r = diagtest::runBinWith("embeddedDiag", {}, env, io);
        if (*stop == '\0') {
            EXPECT_EQ(r.status, 0) << r.out;
        } else {
            EXPECT_EQ(r.signal, SIGKILL) << r.out;
        }
        EXPECT_NE(r.err.find(dir + "/trace.txt: cannot write: File too large"), std::string::npos)
            << r.err;
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(t.out, "");
        EXPECT_NE(t.err.find("the run finished, but its trace could not be stored: File too large"),
                  std::string::npos)
            << t.err;
        EXPECT_EQ(diagtest::shownNumber(dir, "iox1"), 7)
            << "the registers were stored all the same";
    }
}

TEST(FolderRun, EmptyBoardsimDirIsAnError)
{
    std::string state = diagtest::tempDir();
    RunResult r = diagtest::runBin("vpdRead", {}, {"BOARDSIM_DIR=", "XDG_STATE_HOME=" + state});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BOARDSIM_DIR is set but empty"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(state + "/boardsim"));
}

// boardsim changes keep the mode an image was given, and one that leaves an
// image alone does not rewrite it.
TEST(FolderRun, BoardsimKeepsAnImagesMode)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    fs::permissions(dir + "/vpd.bin", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read);
    auto mode = [&] { return fs::status(dir + "/vpd.bin").permissions(); };
    fs::perms want = mode();
    diagtest::writeFile(dir + "/dump.txt", "0000: 01 02 03\n");
    EXPECT_EQ(diagtest::runBoardsim({"import", dir, dir + "/dump.txt"}).status, 0);
    EXPECT_EQ(mode(), want);
    EXPECT_EQ(readFile(dir + "/vpd.bin").substr(0, 3), "\x01\x02\x03");
    EXPECT_EQ(diagtest::runBoardsim({"set", dir, "slot=2"}).status, 0);
    EXPECT_EQ(mode(), want);
}

}  // namespace
