// What the store of a board folder keeps whatever fails after a call
// returned: a power loss at each step, a damaged commit record or
// temporary, readers in the middle of a store, a commit that cannot be
// made, and boardsim changes after a killed run.
#include "diag_test.h"
#include "folder_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/store/folder.h"

namespace fs = std::filesystem;
using diagtest::leftovers;
using diagtest::readFile;
using diagtest::RunResult;

namespace {

const std::vector<std::string> enet_sel = {"corvanEnetSel", "1"};

RunResult runIn(const std::string &dir, const std::vector<std::string> &cmd,
                const std::string &stop = "")
{
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    std::vector<std::string> env = {"BOARDSIM_DIR=" + dir};
    if (!stop.empty())
        env.push_back("BOARDSIM_TEST_STOP=" + stop);
    return cmd[0] == "boardsim" ? diagtest::runBin("boardsim", args, {"BOARDSIM_TEST_STOP=" + stop})
                                : diagtest::runBin(cmd[0], args, env);
}

std::vector<std::string> healthyTrace(const std::string &type, const std::vector<std::string> &cmd)
{
    std::string dir = diagtest::makeBoardDir(type);
    EXPECT_EQ(runIn(dir, cmd).status, 0);
    return diagtest::lines(diagtest::runBoardsim({"trace", dir}).out);
}

// The names of the temporaries a committed record names, and the record.
std::vector<std::string> recordAndTemporaries(const std::string &dir)
{
    std::vector<std::string> out = {".commit"};
    for (const std::string &line : diagtest::lines(readFile(dir + "/.commit")))
        if (line.rfind(".", 0) == 0)
            out.push_back(line.substr(0, line.find('\t')));
    return out;
}

// What lasts of a folder is what was synced: a power loss at each step of a
// run's store, of a boardsim change, and after a recovery, leaves what was
// reported done before it, and the next run a clean folder.
TEST(FolderStore, PowerLossKeepsEveryChangeThatWasCommitted)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    std::string data = diagtest::dataFile("10: a1 b2 c3\n");
    std::string model = diagtest::makeBoardDir("corvan");
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE("corvanEnetSel, store step " + std::to_string(step));
        std::string dir = diagtest::copyOfBoard(model);
        EXPECT_EQ(runIn(dir, enet_sel, "store:" + std::to_string(step) + ":POWER").signal, SIGKILL);
        bool committed = step >= 5;
        EXPECT_EQ(diagtest::readRegister(dir, "enet_select"), committed ? 1 : 0);
        std::string trace, err;
        if (committed) {
            EXPECT_TRUE(boardsim::readBoardFile(dir, "trace.txt", 1 << 20, trace, err)) << err;
        }
        EXPECT_EQ(diagtest::lines(trace), committed ? healthy : std::vector<std::string>{});
        EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
        EXPECT_TRUE(leftovers(dir).empty());
    }
    const struct {
        const char *what;
        std::vector<std::string> before;  // a run that leaves something to finish
        const char *before_stop;
        std::vector<std::string> cmd;
        const char *stop;
        const char *name;  // a register ("" for the image)
        long long want;
    } cases[] = {
        {"vpdWrite, store done", {}, "", {"vpdWrite", "-tfile", data}, "store:8:POWER", "", 0},
        {"boardsim set, change done", {}, "", {"boardsim", "set", "DIR", "slot=2"},
         "store:8:POWER", "slot", 2},
        {"a committed store finished by the next run", enet_sel, "store:5:KILL",
         {"vpdRead", "-size", "1"}, "call:2:POWER", "enet_select", 1},
        {"a journal folded by the next run", enet_sel, "call:7:KILL", {"vpdRead", "-size", "1"},
         "call:2:POWER", "enet_select", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = diagtest::copyOfBoard(model);
        if (!c.before.empty()) {
            EXPECT_EQ(runIn(dir, c.before, c.before_stop).signal, SIGKILL);
        }
        std::vector<std::string> cmd = c.cmd;
        for (std::string &w : cmd)
            if (w == "DIR")
                w = dir;
        EXPECT_EQ(runIn(dir, cmd, c.stop).signal, SIGKILL);
        if (*c.name != '\0') {
            EXPECT_EQ(diagtest::readRegister(dir, c.name), c.want);
        } else {
            EXPECT_EQ(readFile(dir + "/vpd.bin").substr(0x10, 3), "\xa1\xb2\xc3");
        }
        EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A committed change whose record or temporary cannot be read as a reader
// reads it stops the next run and the readers, naming it, and nothing is
// removed: once it is put right, the change is finished whole.
TEST(FolderStore, DamagedRecordOrTemporaryStopsTheRunAndLosesNothing)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    const struct {
        const char *what;
        const char *file;  // ".commit", or the temporary of board.json or trace.txt
        const char *word;  // in the message
    } cases[] = {
        {"folder", ".commit", "not a regular file"},
        {"symlink", ".commit", "symbolic link"},
        {"fifo", ".commit", "not a regular file"},
        {"huge", ".commit", "larger than 65536 bytes"},
        {"nul in a name", ".commit", "not a record this simulator writes"},
        {"folder", "board.json", "not a regular file"},
        {"symlink", "board.json", "symbolic link"},
        {"hardlink", "trace.txt", "more than one hard link"},
        {"fifo", "trace.txt", "not a regular file"},
        {"short", "board.json", "its commit record names"},
    };
    std::string model = diagtest::makeBoardDir("corvan");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        std::string dir = diagtest::copyOfBoard(model);
        ASSERT_EQ(runIn(dir, enet_sel, "store:5:KILL").signal, SIGKILL);
        std::vector<std::string> kept = recordAndTemporaries(dir);
        std::string name = ".commit";
        for (const std::string &k : kept)
            if (k.rfind(std::string(".") + c.file + ".tmp-", 0) == 0)
                name = k;
        std::string path = dir + "/" + name, saved = diagtest::tempDir() + "/saved";
        fs::rename(path, saved);
        std::string what = c.what;
        if (what == "folder")
            fs::create_directory(path);
        else if (what == "symlink")
            fs::create_symlink(saved, path);
        else if (what == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else if (what == "hardlink")
            fs::create_hard_link(saved, path);
        else if (what == "short")
            diagtest::writeFile(path, readFile(saved).substr(1));
        else if (what == "huge") {
            fs::copy_file(saved, path);
            fs::resize_file(path, 3ull << 30);
        }
        else {
            std::string text = readFile(saved);
            // The same record with a NUL in its first name and a checksum
            // that holds: whole, but no record this simulator writes.
            text[1] = '\0';
            size_t end = text.rfind("end\t");
            uint64_t h = 14695981039346656037ULL;
            for (size_t i = 0; i < end; ++i)
                h = (h ^ (unsigned char)text[i]) * 1099511628211ULL;
            char check[17];
            snprintf(check, sizeof check, "%016llx", (unsigned long long)h);
            diagtest::writeFile(path, text.substr(0, end) + "end\t" + check + "\n");
        }
        diagtest::StartIo io;
#if !defined(__SANITIZE_ADDRESS__)
        // A record is never read whole into memory (the sanitizers' shadow
        // memory alone takes more than this, and an emulator ignores it).
        if (!diagtest::underEmulator())
            io.limits = {{RLIMIT_AS, 1ul << 30}};
#endif
        RunResult r = diagtest::runBinWith("vpdRead", {"-size", "1"}, {"BOARDSIM_DIR=" + dir}, io);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
        // Readers (boardsim show's and trace's reading, in process) refuse
        // what recovery refuses.
        boardsim::Board shown;
        std::string seen, text;
        bool read = std::string(c.file) == "trace.txt"
                        ? boardsim::readBoardFile(dir, "trace.txt", 1 << 20, text, seen)
                        : boardsim::loadBoard(dir, shown, seen);
        EXPECT_FALSE(read);
        EXPECT_NE(seen.find(path), std::string::npos) << seen;
        for (const std::string &k : kept) {
            if (k != name) {
                EXPECT_TRUE(fs::exists(dir + "/" + k)) << k << " was removed";
            }
        }
        fs::remove_all(path);
        fs::rename(saved, path);
        ASSERT_TRUE(boardsim::readBoardFile(dir, "trace.txt", 1 << 20, text, seen)) << seen;
        EXPECT_EQ(diagtest::lines(text), healthy);
        EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
        EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A record that is not whole (no end line with its checksum) never was a
// commit: readers and the next run or change both go by the files
// themselves, and the next change removes it, even one that changes nothing.
TEST(FolderStore, RecordThatIsNotWholeCountsForNothing)
{
    {
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(runIn(dir, {"vpdRead", "-size", "1"}, "store:5:KILL").signal, SIGKILL);
        std::string text = readFile(dir + "/.commit");
        diagtest::writeFile(dir + "/.commit", text.substr(0, text.rfind("end\t")));
        diagtest::boardsimOn(dir, {"clear"});
        EXPECT_TRUE(leftovers(dir).empty());
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_NE(t.err.find("did not finish"), std::string::npos) << t.err;
    }
    for (const char *cut : {"no end line", "wrong checksum"}) {
        SCOPED_TRACE(cut);
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(runIn(dir, enet_sel, "store:5:KILL").signal, SIGKILL);
        std::string text = readFile(dir + "/.commit");
        size_t end = text.rfind("end\t");
        char last = text[text.size() - 2] == '0' ? '1' : '0';
        diagtest::writeFile(dir + "/.commit", std::string(cut) == "no end line"
                                                  ? text.substr(0, end)
                                                  : text.substr(0, text.size() - 2) + last + "\n");
        RunResult t = diagtest::runBoardsim({"trace", dir});
        EXPECT_EQ(t.status, 1);
        EXPECT_NE(t.err.find("did not finish"), std::string::npos) << t.err;
        // The journal, which the record would have dropped, keeps the write.
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
        EXPECT_TRUE(leftovers(dir).empty());
        EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
    }
}

// A writer stopped at each step of its store: readers see the register
// write that returned, the trace old before the commit and new after it,
// never a file half changed nor a temporary that went away meanwhile.
TEST(FolderStore, ReadersInTheMiddleOfAStoreSeeOneSide)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE("store step " + std::to_string(step));
        std::string dir = diagtest::makeBoardDir("corvan");
        diagtest::StartIo io;
        io.out_fd = io.err_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid = diagtest::startBin(
            "corvanEnetSel", {"1"},
            {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=store:" + std::to_string(step) + ":" +
                                        std::to_string(SIGSTOP)},
            io);
        close(io.out_fd);
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(ws));
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        RunResult t = diagtest::runBoardsim({"trace", dir});
        if (step >= 5) {
            EXPECT_EQ(t.status, 0) << t.err;
            EXPECT_EQ(diagtest::lines(t.out), healthy);
        } else {
            EXPECT_EQ(t.status, 1);
            EXPECT_NE(t.err.find("did not finish"), std::string::npos) << t.err;
        }
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
        EXPECT_EQ(diagtest::lines(diagtest::runBoardsim({"trace", dir}).out), healthy);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// Starts `corvanEnetSel 1` on the board, its stderr to `errors`, and waits
// until it stops itself (SIGSTOP) before store step `step`.
void startStoppedAtStoreStep(const std::string &dir, int step, const std::string &errors,
                             pid_t &pid)
{
    diagtest::StartIo io;
    io.out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    io.err_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string stop = "BOARDSIM_TEST_STOP=store:";
    stop += std::to_string(step);
    stop += ':';
    stop += std::to_string(SIGSTOP);
    pid = diagtest::startBin("corvanEnetSel", {"1"}, {"BOARDSIM_DIR=" + dir, stop}, io);
    close(io.out_fd);
    close(io.err_fd);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(ws));
}

// The commit cannot be made (its record's name taken by a folder while the
// run stores): the run keeps its register write in the journal, and its
// trace goes in alone with a note that says what failed.
TEST(FolderStore, StoreThatCannotCommitKeepsTheWriteAndSaysSo)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string errors = diagtest::tempDir() + "/stderr";
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(startStoppedAtStoreStep(dir, 2, errors, pid));
    int ws = 0;
    fs::create_directory(dir + "/.commit");
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the tool ignores the close's result";
    EXPECT_NE(readFile(errors).find(dir + "/.commit: cannot write: Is a directory"),
              std::string::npos)
        << readFile(errors);
    // A record that cannot be read stops the readers too, naming it.
    for (const char *reader : {"show", "trace"}) {
        RunResult r = diagtest::runBoardsim({reader, dir});
        EXPECT_EQ(r.status, 1) << reader;
        EXPECT_NE(r.err.find(dir + "/.commit: not a regular file"), std::string::npos) << r.err;
    }
    fs::remove(dir + "/.commit");
    RunResult t = diagtest::runBoardsim({"trace", dir});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(diagtest::lines(t.out).size(), 7u) << t.out;
    EXPECT_NE(t.err.find("the run finished, but its store could not be committed: Is a directory"),
              std::string::npos)
        << t.err;
    EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
    EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
    EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
    EXPECT_TRUE(leftovers(dir).empty());
}

// A store that fails past its commit point loses nothing, and says so: the
// record names the change, and the next run finishes it.
TEST(FolderStore, StoreThatFailsAfterItsCommitSaysTheNextRunFinishesIt)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string errors = diagtest::tempDir() + "/stderr";
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(startStoppedAtStoreStep(dir, 5, errors, pid));
    int ws = 0;
    // A folder with something in it where board.json goes: its rename fails.
    std::string saved = readFile(dir + "/board.json");
    fs::remove(dir + "/board.json");
    fs::create_directories(dir + "/board.json/in_the_way");
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the tool ignores the close's result";
    EXPECT_NE(readFile(errors).find(dir + "/board.json: cannot write: Is a directory (the change "
                                          "is committed: the next run finishes it)"),
              std::string::npos)
        << readFile(errors);
    fs::remove_all(dir + "/board.json");
    {
        std::ofstream(dir + "/board.json") << saved;
    }
    EXPECT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
    EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
    EXPECT_TRUE(leftovers(dir).empty());
}

// A run's store keeps the modes board.json and trace.txt were given, and so
// does a run killed before its store, whose trace says it did not finish.
TEST(FolderStore, RunKeepsTheModesOfItsFiles)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
    ASSERT_EQ(chmod((dir + "/board.json").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir + "/trace.txt").c_str(), 0604), 0);
    auto mode = [&](const char *name) {
        struct stat st {};
        EXPECT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(runIn(dir, enet_sel, "call:3:KILL").signal, SIGKILL);
    EXPECT_EQ(mode("trace.txt"), 0604u);
    ASSERT_EQ(runIn(dir, {"corvanEnetSel", "1"}).status, 0);
    EXPECT_EQ(mode("board.json"), 0600u);
    EXPECT_EQ(mode("trace.txt"), 0604u);
    EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
}

// A boardsim change writes only the files whose content changes: the others
// keep their inode, the change that changes nothing keeps every one.
TEST(FolderStore, BoardsimChangesWriteOnlyTheFilesThatChange)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
    diagtest::writeFile(dir + "/../dump.txt", "0000: 01 02 03\n");
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> changed;
    } cases[] = {
        {{"set", dir, "slot=2"}, {"board.json"}},
        {{"set", dir, "slot=2"}, {}},
        {{"import", dir, dir + "/../dump.txt"}, {"vpd.bin"}},
        {{"import", dir, dir + "/../dump.txt"}, {}},
        {{"fault", dir, "hilGetVpdData", "--nth", "3"}, {"board.json"}},
    };
    auto inode = [&](const char *name) {
        struct stat st {};
        EXPECT_EQ(stat((dir + "/" + name).c_str(), &st), 0) << name;
        return st.st_ino;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        std::vector<ino_t> before;
        const char *files[] = {"board.json", "vpd.bin", "trace.txt"};
        for (const char *f : files)
            before.push_back(inode(f));
        RunResult r = diagtest::runBoardsim(c.words);
        ASSERT_EQ(r.status, 0) << r.err;
        for (size_t i = 0; i < std::size(files); ++i) {
            bool changed = std::find(c.changed.begin(), c.changed.end(), files[i]) != c.changed.end();
            EXPECT_EQ(inode(files[i]) != before[i], changed) << files[i];
        }
    }
}

// A boardsim change after a killed run first finishes what that run left:
// its committed trace, and the register write its journal kept.
TEST(FolderStore, BoardsimChangeFinishesWhatAKilledRunLeft)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    for (const char *stop : {"store:5:KILL", "call:7:KILL"}) {
        SCOPED_TRACE(stop);
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(runIn(dir, enet_sel, stop).signal, SIGKILL);
        diagtest::boardsimOn(dir, {"set", "slot=2"});
        EXPECT_TRUE(leftovers(dir).empty());
        if (std::string(stop).rfind("store", 0) == 0) {
            EXPECT_EQ(diagtest::lines(readFile(dir + "/trace.txt")), healthy);
        }
        std::string json = readFile(dir + "/board.json");
        EXPECT_NE(json.find("\"enet_select\": 1"), std::string::npos) << json;
        EXPECT_NE(json.find("\"slot\": 2"), std::string::npos) << json;
        EXPECT_EQ(diagtest::shownNumber(dir, "slot"), 2);
    }
}

// The default board in a folder that cannot be written says so.
TEST(FolderStore, DefaultBoardThatCannotBeMadeSaysWhy)
{
    std::string state = diagtest::tempDir();
    ASSERT_EQ(chmod(state.c_str(), 0555), 0);
    RunResult r = diagtest::runBin("vpdRead", {}, {"BOARDSIM_DIR", "XDG_STATE_HOME=" + state},
                                   geteuid() == 0);
    chmod(state.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(state + "/boardsim/default: the board folder cannot be written: cannot "
                                 "make the default board's folder: Permission denied"),
              std::string::npos)
        << r.err;
}

// boardsim reads a trace a block at a time, whatever its size: calls and
// notes are told apart across the blocks' edges, a note whose first byte
// ends a block among them.
TEST(FolderStore, BoardsimPrintsATraceLongerThanItsBlocks)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    const std::string call = "hilGetIOXinfo reg=17 data=0x80 -> 0\n";
    std::string calls;
    while (calls.size() + call.size() <= 65535)
        calls += call;
    calls += std::string(65535 - calls.size() - 1, 'x') + "\n";
    std::string text = calls + "# the run was ended by SIGTERM\n";
    for (int i = 0; i < 2000; ++i)
        text += call;
    diagtest::writeFile(dir + "/trace.txt", text);
    RunResult t = diagtest::runBoardsim({"trace", dir});
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.out == text.substr(0, 65535) + text.substr(text.find("# the run") + 31))
        << t.out.size();
    EXPECT_EQ(t.err, "boardsim: " + dir + ": the last run: the run was ended by SIGTERM\n");
}

// A trace far larger than memory allows is printed all the same, and a
// failed allocation ends boardsim with a message.
TEST(FolderStore, BoardsimReadsBoundedAndFailsAllocationsWithAMessage)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runIn(dir, {"vpdRead", "-size", "1"}).status, 0);
    if (diagtest::underEmulator())
        GTEST_SKIP() << "no address-space limit reaches a program under "
                     << diagtest::emulatorName();
    std::string trace = readFile(dir + "/trace.txt");
    fs::resize_file(dir + "/trace.txt", 140u << 20);
    diagtest::StartIo io;
    io.out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow memory alone takes more than this.
    io.limits = {{RLIMIT_AS, 128u << 20}};
#endif
    RunResult r = diagtest::runBinWith("boardsim", {"trace", dir}, {}, io);
    close(io.out_fd);
    EXPECT_EQ(r.status, 0) << r.err;
#if !defined(__SANITIZE_ADDRESS__)
    if (!diagtest::takesPreload("boardsim"))
        GTEST_SKIP() << "boardsim is a static program: it takes no preloaded library";
    diagtest::writeFile(dir + "/trace.txt", trace);
    diagtest::writeFile(dir + "/board.json", readFile(dir + "/board.json") + std::string(1000, ' '));
    size_t size = fs::file_size(dir + "/board.json");
    RunResult m = diagtest::runBin("boardsim", {"show", dir},
                                   {"LD_PRELOAD=" DIAG_FAIL_MALLOC,
                                    "FAIL_MALLOC_SIZE=" + std::to_string(size + 1),
                                    "FAIL_MALLOC_FROM=1"});
    EXPECT_EQ(m.status, 1) << m.out << m.err;
    EXPECT_EQ(m.err, "boardsim: out of memory\n");
#endif
}

}  // namespace
