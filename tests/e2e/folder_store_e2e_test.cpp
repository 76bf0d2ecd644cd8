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
#include "platform/sim/store/journal.h"
#include "platform/sim/store/storage.h"

namespace fs = std::filesystem;
using diagtest::healthyTrace;
using diagtest::leftovers;
using diagtest::readFile;
using diagtest::RunResult;

namespace {

const std::vector<std::string> enet_sel = {"corvanEnetSel", "1"};

// The names of the temporaries a committed record names, and the record.
std::vector<std::string> recordAndTemporaries(const std::string &dir)
{
    std::vector<std::string> out = {".commit"};
    for (const std::string &line : diagtest::lines(readFile(dir + "/.commit")))
        if (line.rfind(".", 0) == 0)
            out.push_back(line.substr(0, line.find('\t')));
    return out;
}

// The end line a record's lines get from its writer: "end", a tab, the
// 64-bit FNV-1a hash of the lines in 16 hexadecimal digits.
std::string endLineOf(const std::string &lines)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : lines)
        h = (h ^ c) * 1099511628211ULL;
    char check[17];
    snprintf(check, sizeof check, "%016llx", (unsigned long long)h);
    return std::string("end\t") + check;
}

std::string withEndLine(const std::string &lines)
{
    return lines + endLineOf(lines) + "\n";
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
        EXPECT_EQ(diagtest::runOnBoard(dir, enet_sel, "store:" + std::to_string(step) + ":POWER").signal, SIGKILL);
        bool committed = step >= 5;
        EXPECT_EQ(diagtest::readRegister(dir, "enet_select"), committed ? 1 : 0);
        std::string trace, err;
        if (committed) {
            EXPECT_TRUE(boardsim::readBoardFile(dir, "trace.txt", 1 << 20, trace, err)) << err;
        }
        EXPECT_EQ(diagtest::lines(trace), committed ? healthy : std::vector<std::string>{});
        EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
            EXPECT_EQ(diagtest::runOnBoard(dir, c.before, c.before_stop).signal, SIGKILL);
        }
        std::vector<std::string> cmd = c.cmd;
        for (std::string &w : cmd)
            if (w == "DIR")
                w = dir;
        EXPECT_EQ(diagtest::runOnBoard(dir, cmd, c.stop).signal, SIGKILL);
        if (*c.name != '\0') {
            EXPECT_EQ(diagtest::readRegister(dir, c.name), c.want);
        } else {
            EXPECT_EQ(readFile(dir + "/vpd.bin").substr(0x10, 3), "\xa1\xb2\xc3");
        }
        EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
        ASSERT_EQ(diagtest::runOnBoard(dir, enet_sel, "store:5:KILL").signal, SIGKILL);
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
            diagtest::writeFile(path, withEndLine(text.substr(0, text.rfind("end\t"))));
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
        EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
        ASSERT_EQ(diagtest::runOnBoard(dir, {"boardsim", "set", dir, "slot=2"}, "store:5:KILL").signal, SIGKILL);
        std::string text = readFile(dir + "/.commit");
        ASSERT_NE(text.find("end\t"), std::string::npos) << text;
        diagtest::writeFile(dir + "/.commit", text.substr(0, text.rfind("end\t")));
        diagtest::boardsimOn(dir, {"clear"});
        EXPECT_TRUE(leftovers(dir).empty());
        EXPECT_EQ(diagtest::shownNumber(dir, "slot"), 1) << "the change never was committed";
    }
    for (const char *cut : {"no end line", "wrong checksum"}) {
        SCOPED_TRACE(cut);
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(diagtest::runOnBoard(dir, enet_sel, "store:5:KILL").signal, SIGKILL);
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
        EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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

// Starts a program that stops itself (SIGSTOP) at `stop`, and waits until it has.
pid_t startStopped(const std::string &program, const std::vector<std::string> &args,
                   const std::string &dir, const std::string &stop, int out_fd)
{
    diagtest::StartIo io;
    io.out_fd = out_fd;
    io.err_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> env = {"BOARDSIM_TEST_STOP=" + stop};
    if (program != "boardsim")
        env.push_back("BOARDSIM_DIR=" + dir);
    pid_t pid = diagtest::startBin(program, args, env, io);
    close(io.out_fd);
    close(io.err_fd);
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
    EXPECT_TRUE(WIFSTOPPED(ws));
    return pid;
}

// Lets a stopped process go on to its next stop, or to its end: true when
// it ended, with exit status 0.
bool goOn(pid_t pid, bool &ended)
{
    kill(pid, SIGCONT);
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, WUNTRACED), pid);
    ended = !WIFSTOPPED(ws);
    return ended && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// A reader racing a writer: the reader has read the commit record and is
// about to open the trace's temporary it names when the writer goes on to
// each later step of its store (the temporary renamed, the record removed).
// The reader looks again through the record and prints the trace whole.
TEST(FolderStore, ReaderRacingAWriterLooksAgainThroughTheRecord)
{
    std::vector<std::string> healthy = healthyTrace("corvan", enet_sel);
    const std::string stop = std::to_string(SIGSTOP);
    for (int step : {6, 7, 8, 0}) {
        SCOPED_TRACE(step == 0 ? "the writer done" : "writer at store step " + std::to_string(step));
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string plan = "store:5:" + stop;
        if (step != 0)
            plan += ",store:" + std::to_string(step) + ":" + stop;
        pid_t writer = startStopped("corvanEnetSel", {"1"}, dir, plan,
                                    open("/dev/null", O_WRONLY | O_CLOEXEC));
        std::string out = diagtest::tempDir() + "/trace";
        pid_t reader = startStopped("boardsim", {"trace", dir}, dir, "read:1:" + stop,
                                    open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        bool ended = false;
        bool done = goOn(writer, ended);
        EXPECT_EQ(ended, step == 0);
        EXPECT_TRUE(goOn(reader, ended)) << "the reader failed";
        EXPECT_EQ(diagtest::lines(readFile(out)), healthy);
        if (step != 0)
            done = goOn(writer, ended);
        EXPECT_TRUE(done);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

// A board whose run was killed after its register write, its journal's
// slots both torn as if a copy into each had begun; `whole` gets the journal
// as the run left it.
void tornJournal(std::string &dir, std::string &whole)
{
    dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(diagtest::runOnBoard(dir, enet_sel, "call:7:KILL").signal, SIGKILL);
    whole = readFile(dir + "/.journal");
    boardsim::JournalLayout torn;
    ASSERT_EQ(whole.size(), sizeof torn);
    memcpy(&torn, whole.data(), sizeof torn);
    for (boardsim::JournalSlot &slot : torn.slot)
        slot.begin = slot.end + 2;
    diagtest::writeFile(dir + "/.journal", std::string((const char *)&torn, sizeof torn));
}

// A reader whose read of the journal finds neither slot whole (a run was
// copying into one of them) reads it again, and applies what it then finds.
TEST(FolderStore, ReaderOfAJournalCutShortReadsItAgain)
{
    std::string dir, whole;
    ASSERT_NO_FATAL_FAILURE(tornJournal(dir, whole));
    std::string out = diagtest::tempDir() + "/shown";
    // Stopped before its second read, the first having found no whole slot.
    pid_t reader = startStopped("boardsim", {"show", dir}, dir,
                                "read:2:" + std::to_string(SIGSTOP),
                                open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    diagtest::writeFile(dir + "/.journal", whole);
    bool ended = false;
    EXPECT_TRUE(goOn(reader, ended));
    EXPECT_NE(readFile(out).find("enet_select=1"), std::string::npos) << readFile(out);
}

// A journal whose slots stay torn (damaged, no run copying into them) is
// read a thousand times, no more, and then holds no change: the reader
// shows board.json's registers rather than wait for ever.
TEST(FolderStore, ReaderOfAJournalTornForGoodGivesUpAfterAThousandReads)
{
    std::string dir, whole;
    ASSERT_NO_FATAL_FAILURE(tornJournal(dir, whole));
    for (int read : {1000, 1001}) {
        SCOPED_TRACE("killed at read " + std::to_string(read));
        RunResult r = diagtest::runBin(
            "boardsim", {"show", dir},
            {"BOARDSIM_DIR=" + dir, "BOARDSIM_TEST_STOP=read:" + std::to_string(read) + ":KILL"});
        EXPECT_EQ(r.signal, read == 1000 ? SIGKILL : 0);
        if (read > 1000) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("enet_select=0"), std::string::npos) << r.out;
        }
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
    EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
    EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
    EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
    EXPECT_TRUE(leftovers(dir).empty());
}

// A run's store keeps the modes board.json and trace.txt were given, and so
// does a run killed before its store, whose trace says it did not finish.
TEST(FolderStore, RunKeepsTheModesOfItsFiles)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
    ASSERT_EQ(chmod((dir + "/board.json").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir + "/trace.txt").c_str(), 0604), 0);
    auto mode = [&](const char *name) {
        struct stat st {};
        EXPECT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(diagtest::runOnBoard(dir, enet_sel, "call:3:KILL").signal, SIGKILL);
    EXPECT_EQ(mode("trace.txt"), 0604u);
    ASSERT_EQ(diagtest::runOnBoard(dir, {"corvanEnetSel", "1"}).status, 0);
    EXPECT_EQ(mode("board.json"), 0600u);
    EXPECT_EQ(mode("trace.txt"), 0604u);
    EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
}

// A boardsim change writes only the files whose content changes: the others
// keep their inode, the change that changes nothing keeps every one.
TEST(FolderStore, BoardsimChangesWriteOnlyTheFilesThatChange)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
        ASSERT_EQ(diagtest::runOnBoard(dir, enet_sel, stop).signal, SIGKILL);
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

// Records and board files at their bounds: whole records that name what
// no store writes are refused, records not whole count for nothing, a record
// of exactly 64 KiB and a board.json of exactly 1 MiB are taken, a byte more
// is refused. A killed run's journal (its register write) is in each folder.
TEST(FolderStore, RecordsAndBoardFilesAtTheirBounds)
{
    std::string drop = "-\t.journal\n";
    // 5,952 drop lines, a line of 43 + digits, and the end line of 21: 64 KiB.
    auto sized = [&](int digits) {
        std::string lines;
        for (int i = 0; i < 5952; ++i)
            lines += drop;
        lines += ".trace.txt.tmp-" + std::string((size_t)digits, '7') + "-1\ttrace.txt\t0\n";
        return withEndLine(lines);
    };
    ASSERT_EQ(sized(13).size(), 65536u);
    const struct {
        const char *what;
        std::string record;
        int status;      // of the next run
        const char *err;  // in its message, if it fails
        int enet;        // enet_select afterwards
    } cases[] = {
        {"a whole record that drops board.json", withEndLine("-\tboard.json\n"), 1,
         "/.commit: not a record this simulator writes", 1},
        {"an end line not on a line of its own",
         drop + "Z" + endLineOf(drop + "Z") + "\n", 0, "", 1},
        {"no line end after the checksum", drop + endLineOf(drop) + "x", 0, "", 1},
        {"exactly 64 KiB, which drops the journal", sized(13), 0, "", 0},
        {"64 KiB and a byte", sized(14), 1, "/.commit: larger than 65536 bytes", 1},
    };
    std::string model = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(diagtest::runOnBoard(model, enet_sel, "call:7:KILL").signal, SIGKILL);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = diagtest::copyOfBoard(model);
        diagtest::writeFile(dir + "/.commit", c.record);
        RunResult r = diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(dir + c.err), std::string::npos) << r.err;
            EXPECT_TRUE(fs::exists(dir + "/board.json"));
            EXPECT_TRUE(fs::exists(dir + "/.journal")) << "nothing is removed";
            fs::remove(dir + "/.commit");
            ASSERT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
        }
        EXPECT_FALSE(fs::exists(dir + "/.commit"));
        EXPECT_EQ(diagtest::readRegister(dir, "enet_select"), c.enet);
        EXPECT_TRUE(leftovers(dir).empty());
    }
    for (size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
        SCOPED_TRACE("board.json of " + std::to_string(size) + " bytes");
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string json = readFile(dir + "/board.json");
        diagtest::writeFile(dir + "/board.json", json + std::string(size - json.size(), ' '));
        bool taken = size == 1u << 20;
        RunResult show = diagtest::runBoardsim({"show", dir});
        EXPECT_EQ(show.status, taken ? 0 : 1) << show.err;
        EXPECT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, taken ? 0 : 1);
        if (!taken) {
            EXPECT_NE(show.err.find(dir + "/board.json: larger than 1048576 bytes"),
                      std::string::npos)
                << show.err;
        }
    }
}

// A journal belongs to the board.json it was opened on. One left on an
// older board.json (its removal lost to a crash, while the later change
// that stored board.json lasted) is never applied over it: readers pass
// over it, and the next run or boardsim change sets it aside and says so.
TEST(FolderStore, JournalLeftOnAnOlderBoardJsonIsSetAsideNotApplied)
{
    std::string model = diagtest::makeBoardDir("corvan");
    std::string killed = diagtest::copyOfBoard(model);
    ASSERT_EQ(diagtest::runOnBoard(killed, {"vpdRead", "-size", "1"}, "store:1:KILL").signal, SIGKILL);
    ASSERT_TRUE(fs::exists(killed + "/.journal"));
    for (const char *next : {"run", "boardsim change"}) {
        SCOPED_TRACE(next);
        std::string dir = diagtest::copyOfBoard(model);
        RunResult sel = diagtest::runOnBoard(dir, enet_sel);
        ASSERT_EQ(sel.status, 0);
        EXPECT_NE(sel.out.find("1 was successful"), std::string::npos) << sel.out;
        fs::copy_file(killed + "/.journal", dir + "/.journal");
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        std::string said = std::string(next) == "run"
                               ? diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).err
                               : diagtest::runBoardsim({"set", dir, "slot=2"}).err;
        EXPECT_NE(said.find(dir + ": .journal was left by a run on an older board.json: set aside "
                                  "as .journal.set-aside, not applied"),
                  std::string::npos)
            << said;
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        EXPECT_NE(readFile(dir + "/board.json").find("\"enet_select\": 1"), std::string::npos);
        EXPECT_EQ(readFile(dir + "/.journal.set-aside"), readFile(killed + "/.journal"));
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{".journal.set-aside"});
        if (std::string(next) == "run") {
            RunResult t = diagtest::runBoardsim({"trace", dir});
            EXPECT_EQ(t.status, 0);
            EXPECT_NE(t.err.find("the last run: .journal was left by a run on an older board.json"),
                      std::string::npos)
                << t.err;
        }
    }
    // Where it cannot be set aside (a folder in the way), the run or the
    // change stops naming it, says nothing was set aside, and applies nothing.
    for (const char *next : {"run", "boardsim change"}) {
        SCOPED_TRACE(std::string(next) + " with a folder in the way");
        std::string dir = diagtest::copyOfBoard(model);
        ASSERT_EQ(diagtest::runOnBoard(dir, enet_sel).status, 0);
        fs::copy_file(killed + "/.journal", dir + "/.journal");
        fs::create_directories(dir + "/.journal.set-aside/in_the_way");
        RunResult r = std::string(next) == "run"
                          ? diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"})
                          : diagtest::runBoardsim({"set", dir, "slot=2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(dir + "/.journal: cannot set aside: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("set aside as"), std::string::npos) << r.err;
        EXPECT_EQ(diagtest::shownNumber(dir, "enet_select"), 1);
        EXPECT_EQ(diagtest::shownNumber(dir, "slot"), diagtest::shownNumber(model, "slot"));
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
    ASSERT_EQ(diagtest::runOnBoard(dir, {"vpdRead", "-size", "1"}).status, 0);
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
