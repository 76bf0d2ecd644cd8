// The operating system failing the store: every system call that a run or a
// boardsim change makes on its board folder is failed in turn (EIO, and
// ENOSPC where space is taken) and killed in turn (SIGKILL), with strace's
// fault injection. Whatever happens, exit status 0 means the change is in
// the files, board.json and the trace agree, and the next run leaves the
// folder clean.
#include "diag_test.h"
#include "folder_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/sim/session/session.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/store/storage.h"

namespace fs = std::filesystem;
using diagtest::leftovers;
using diagtest::readFile;

namespace {

const char *const STRACE = "/usr/bin/strace";

struct Outcome {
    int status = -1;  // exit status, -1 when a signal ended it
    std::string err;
};

// Runs argv with BOARDSIM_DIR=dir added to this process's environment.
Outcome run(const std::vector<std::string> &argv, const std::string &dir)
{
    std::string errors = diagtest::tempDir() + "/stderr";
    std::vector<std::string> env = {"BOARDSIM_DIR=" + dir};
    for (char **e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, "BOARDSIM_", 9) == 0)
            continue;
        env.push_back(*e);
        // The leak checker cannot run in a process that a tracer follows.
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            env.back() += ":detect_leaks=0";
    }
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR), err = open(errors.c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, readFile(errors)};
}

// The command as a process runs it: through the emulator where there is one.
std::vector<std::string> commandLine(const std::vector<std::string> &cmd)
{
    std::vector<std::string> out = diagtest::emulatorWords();
    out.push_back(std::string(DIAG_BIN_DIR) + "/" + cmd[0]);
    out.insert(out.end(), cmd.begin() + 1, cmd.end());
    return out;
}

// A system call of the run on the folder: its name and its place among the
// run's calls of that name, as strace's injection counts them.
struct FolderCall {
    std::string name;
    int nth;
    bool takes_space;
};

std::vector<FolderCall> folderCalls(const std::vector<std::string> &cmd, const std::string &dir)
{
    std::string log = diagtest::tempDir() + "/strace.log";
    std::vector<std::string> argv = {STRACE, "-f", "-qq", "-y", "-o", log};
    for (const std::string &w : commandLine(cmd))
        argv.push_back(w);
    EXPECT_EQ(run(argv, dir).status, 0);
    std::map<std::string, int> seen;
    std::vector<FolderCall> out;
    for (const std::string &line : diagtest::lines(readFile(log))) {
        // "PID NAME(...": strace pads the pid with blanks to five places.
        size_t start = line.find_first_not_of(' ', line.find(' '));
        size_t paren = line.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start ||
            line.find("resumed>") != std::string::npos)
            continue;
        std::string name = line.substr(start, paren - start);
        int nth = ++seen[name];
        // A failed close changes nothing the store does; exit does not return;
        // the process's own start names the folder but is no call of the
        // store, and strace cannot fail it.
        if (line.find(dir) == std::string::npos || name == "close" || name == "execve")
            continue;
        bool space = name == "write" || name == "pwrite64" || name == "fsync" ||
                     name == "fdatasync" || name == "fallocate" || name == "ftruncate" ||
                     name == "renameat" || name == "rename" || name == "renameat2" ||
                     name == "mkdir" ||
                     (name == "openat" && line.find("O_CREAT") != std::string::npos);
        out.push_back({name, nth, space});
    }
    return out;
}

// Whether strace's log of a fault run shows the fault made: the call it
// failed, or the process it killed at the call.
bool faultLanded(const std::string &log, const std::string &how)
{
    return log.find(how == "signal=SIGKILL" ? "+++ killed by SIGKILL +++" : "(INJECTED)") !=
           std::string::npos;
}

struct Walk {
    const char *what;
    std::vector<std::string> cmd;  // DIR stands for the board folder
    const char *reg;               // the register it changes, or null for the image
    const char *call;              // the trace line of the call that makes the change
};

const Walk walks[] = {
    {"a register-changing run", {"corvanEnetSel", "1"}, "enet_select",
     "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0"},
    {"an image-writing run", {"vpdWrite", "-tfile", "DATA"}, nullptr,
     "hilSetVpdData obj=8 unit=1 sel=1 offset=0 size=4096 -> 0"},
    {"a boardsim change", {"boardsim", "set", "DIR", "enet_select=1"}, "enet_select", nullptr},
};

// Whether the folder, as a reader sees it, holds the walk's change.
bool changed(const Walk &w, const std::string &dir)
{
    boardsim::Board b;
    std::string err;
    EXPECT_TRUE(boardsim::loadBoard(dir, b, err)) << err;
    if (w.reg == nullptr)
        return b.vpd.size() == 4096 && b.vpd[0x10] == 0xa1 && b.vpd[0x12] == 0xc3;
    return b[boardsim::CorvanReg::ENET_SELECT] == 1;
}

void walk(const Walk &w)
{
    if (access(STRACE, X_OK) != 0)
        GTEST_SKIP() << STRACE << " is not installed (scripts/deps.sh installs it; "
                        "scripts/guest.sh --no-strace leaves it out of the guest)";
    // Under an emulator or the sanitizers a process costs tens of times as
    // much: every 8th fault of the walk there.
    int every = 1;
#if defined(__SANITIZE_ADDRESS__)
    every = 8;
#endif
    if (diagtest::underEmulator())
        every = 8;
    std::string data = diagtest::dataFile("10: a1 b2 c3\n");
    std::string model = diagtest::makeBoardDir("corvan");
    boardsim::detach();
    auto command = [&](const std::string &dir) {
        std::vector<std::string> cmd = w.cmd;
        for (std::string &word : cmd)
            word = word == "DIR" ? dir : word == "DATA" ? data : word;
        return cmd;
    };
    auto fresh = [&] {
        std::string dir = diagtest::tempDir() + "/board";
        fs::copy(model, dir);
        return dir;
    };
    std::string first = fresh();
    std::vector<FolderCall> calls = folderCalls(command(first), first);
    ASSERT_GT(calls.size(), 10u) << "strace saw no store";
    size_t fault = 0;
    for (const FolderCall &c : calls) {
        for (const char *how : {"error=EIO", "error=ENOSPC", "signal=SIGKILL"}) {
            if (std::string(how) == "error=ENOSPC" && !c.takes_space)
                continue;
            if (fault++ % every != 0)
                continue;
            std::string inject = c.name + ":" + how + ":when=" + std::to_string(c.nth);
            SCOPED_TRACE(inject);
            std::string dir = fresh();
            std::string log = diagtest::tempDir() + "/inject.log";
            std::vector<std::string> argv = {STRACE, "-f", "-qq", "-o", log};
            // A signal is injected as the call returns, where a tracer that
            // lets seccomp filter its stops never looks: errors only.
            if (std::string(how) != "signal=SIGKILL")
                argv.push_back("--seccomp-bpf");
            for (const std::string &e : {"trace=" + c.name, "inject=" + inject}) {
                argv.push_back("-e");
                argv.push_back(e);
            }
            for (const std::string &word : commandLine(command(dir)))
                argv.push_back(word);
            Outcome o = run(argv, dir);
            // A walk whose faults never land would pass whatever the store does.
            ASSERT_TRUE(faultLanded(readFile(log), how)) << o.err;
            bool done = changed(w, dir);
            if (o.status == 0) {
                EXPECT_TRUE(done) << "exit status 0, but the change is not in the files\n" << o.err;
            }
            if (w.call != nullptr) {
                // A run that failed before its open wrote anything leaves no trace.
                std::string trace, err;
                if (!boardsim::readBoardFile(dir, "trace.txt", 1 << 20, trace, err)) {
                    EXPECT_NE(o.status, 0);
                    EXPECT_NE(err.find("No such file"), std::string::npos) << err;
                }
                bool known = trace.find("\nsysModClose") != std::string::npos;
                if (o.status == 0) {
                    EXPECT_EQ(trace.find("did not finish"), std::string::npos) << trace;
                }
                if (known) {
                    EXPECT_EQ(trace.find(w.call) != std::string::npos, done) << trace;
                }
            }
            // The next run, in process: its open and its close.
            setenv("BOARDSIM_DIR", dir.c_str(), 1);
            sysModHandle_t *h = nullptr;
            EXPECT_EQ(sysModInit(&h), 0);
            EXPECT_EQ(sysModClose(&h), 0);
            unsetenv("BOARDSIM_DIR");
            EXPECT_TRUE(leftovers(dir).empty());
            EXPECT_EQ(changed(w, dir), done) << "the next run kept what was there";
        }
    }
}

// What a run syncs and renames, as strace sees it: one that changed nothing
// stores its trace alone (one sync, its rename, besides the note of a run
// not yet finished made at the open), with no commit record and nothing of
// board.json; one that changed a register commits both together.
TEST(FolderSyscalls, ReadOnlyRunSyncsOnceAndRenamesOnlyItsTrace)
{
    if (access(STRACE, X_OK) != 0)
        GTEST_SKIP() << STRACE << " is not installed (scripts/deps.sh installs it)";
    boardsim::detach();
    const struct {
        std::vector<std::string> cmd;
        size_t syncs;
        std::vector<std::string> renamed;  // the names renamed to, in order
    } cases[] = {
        {{"vpdRead", "-size", "1"}, 1, {"trace.txt", "trace.txt"}},
        {{"corvanEnetSel", "1"}, 5, {"trace.txt", ".commit", "board.json", "trace.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd[0]);
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string log = diagtest::tempDir() + "/strace.log";
        // By pattern: the calls' names differ between machines (PowerPC's
        // sync_file_range2).
        std::vector<std::string> argv = {STRACE, "-f", "-qq", "-o", log, "-e", "trace=/sync|^rename"};
        for (const std::string &w : commandLine(c.cmd))
            argv.push_back(w);
        ASSERT_EQ(run(argv, dir).status, 0);
        size_t syncs = 0;
        std::vector<std::string> renamed;
        for (const std::string &line : diagtest::lines(readFile(log))) {
            if (line.find("sync") != std::string::npos) {
                ++syncs;
                continue;
            }
            // renameat(3, ".trace.txt.tmp-1-1", 3, "trace.txt") = 0
            size_t close = line.rfind("\")");
            size_t open = close == std::string::npos ? close : line.rfind('"', close - 1);
            if (line.find("rename") != std::string::npos && open != std::string::npos)
                renamed.push_back(line.substr(open + 1, close - open - 1));
        }
        EXPECT_EQ(syncs, c.syncs) << readFile(log);
        EXPECT_EQ(renamed, c.renamed) << readFile(log);
    }
}

// A register store that fails (the OS failing the write of board.json's
// temporary) fails the close, as its trace shows, and loses nothing: the
// journal keeps the write.
TEST(FolderSyscalls, FailedRegisterStoreFailsTheClose)
{
    if (access(STRACE, X_OK) != 0)
        GTEST_SKIP() << STRACE << " is not installed (scripts/deps.sh installs it)";
    boardsim::detach();
    std::string dir = diagtest::makeBoardDir("corvan");
    // The journal's head is the run's first pwrite, board.json's temporary its second.
    std::vector<std::string> argv = {STRACE, "-f", "-qq", "-o", "/dev/null", "-e",
                                     "trace=pwrite64", "-e", "inject=pwrite64:error=EIO:when=2"};
    for (const std::string &w : commandLine({"corvanEnetSel", "1"}))
        argv.push_back(w);
    Outcome o = run(argv, dir);
    EXPECT_EQ(o.status, 0) << "the tool ignores the close's result";
    EXPECT_NE(o.err.find(dir + "/board.json: cannot write: Input/output error"), std::string::npos)
        << o.err;
    diagtest::RunResult t = diagtest::runBoardsim({"trace", dir});
    std::vector<std::string> calls = diagtest::lines(t.out);
    EXPECT_TRUE(!calls.empty() && calls.back() == "sysModClose -> -1") << t.out;
    EXPECT_NE(t.err.find("board.json could not be stored (the journal keeps its registers)"),
              std::string::npos)
        << t.err;
    EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
}

// A trace that cannot be written at all (neither its lines nor the note in
// their place) takes nothing else with it: a register change is committed
// alone and the journal goes; a run that changed nothing writes no record.
// The journal's head is a run's first pwrite, board.json's temporary the
// register change's second; the trace's lines and its note come next.
TEST(FolderSyscalls, TraceThatCannotBeWrittenAtAllTakesNothingElse)
{
    if (access(STRACE, X_OK) != 0)
        GTEST_SKIP() << STRACE << " is not installed (scripts/deps.sh installs it)";
    boardsim::detach();
    const struct {
        std::vector<std::string> cmd;
        const char *failing;  // the pwrites that fail
        long long enet;       // enet_select afterwards
        const char *trace;    // trace.txt afterwards
    } cases[] = {
        {{"vpdRead", "-size", "1"}, "2+", 0, "# the run did not finish\n"},
        {{"corvanEnetSel", "1"}, "3..4", 1,
         "# the run finished, but its trace could not be stored: Input/output error\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd[0]);
        std::string dir = diagtest::makeBoardDir("corvan");
        std::vector<std::string> argv = {STRACE, "-f", "-qq", "-o", "/dev/null", "-e",
                                         "trace=pwrite64", "-e",
                                         std::string("inject=pwrite64:error=EIO:when=") + c.failing};
        for (const std::string &w : commandLine(c.cmd))
            argv.push_back(w);
        Outcome o = run(argv, dir);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err,
                  "boardsim: " + dir + "/trace.txt: cannot write: Input/output error\n");
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), c.enet);
        EXPECT_EQ(readFile(dir + "/trace.txt"), c.trace);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// An ending signal that lands during an image's write-through waits for it:
// a write the file did not take whole (a 2 KiB file size limit) is put back
// before the run is stored and ended, never left half in the file.
TEST(FolderSyscalls, EndingSignalWaitsForTheImageWriteThrough)
{
    if (access(STRACE, X_OK) != 0 || access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "strace or prlimit is not installed (scripts/deps.sh installs them)";
    if (diagtest::underEmulator())
        GTEST_SKIP() << "the emulator's own writes would move the count";
    boardsim::detach();
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string image = readFile(dir + "/vpd.bin");
    // The journal's head is the run's first pwrite; the image's first write,
    // which the limit cuts short, its second: SIGTERM as that one returns.
    std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=2048:2048", STRACE, "-f", "-qq",
                                     "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                     "inject=pwrite64:signal=SIGTERM:when=2"};
    for (const std::string &w : commandLine({"vpdWrite", "-initvpd"}))
        argv.push_back(w);
    Outcome o = run(argv, dir);
    EXPECT_NE(o.status, 0);
    EXPECT_TRUE(readFile(dir + "/vpd.bin") == image) << "the device was left half written";
    diagtest::RunResult t = diagtest::runBoardsim({"trace", dir});
    EXPECT_NE(t.err.find("the run was ended by SIGTERM"), std::string::npos) << t.err;
}

TEST(FolderFaultWalk, RegisterChangingRun)
{
    walk(walks[0]);
}

TEST(FolderFaultWalk, ImageWritingRun)
{
    walk(walks[1]);
}

TEST(FolderFaultWalk, BoardsimChange)
{
    walk(walks[2]);
}

}  // namespace
