// The register journal: which calls it takes, and what a journal a run left
// gives its readers, whole, cut short or damaged.
#include "diag_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sim/store/folder.h"
#include "platform/sim/store/journal.h"
#include "platform/sim/session/session.h"

namespace fs = std::filesystem;

namespace {

// Every call that changes a register is of an operation whose calls the
// journal takes: the commands of every board type, each call watched.
TEST(Journal, EveryCallThatChangesARegisterIsOneItTakes)
{
    const std::vector<std::vector<std::string>> commands = {
        {"embeddedDiag"}, {"embeddedDiag", "-dbg", "1"}, {"vpdWrite", "-initvpd"},
        {"corvanEnetSel", "1"}, {"corvanEnetSel", "0"}};
    for (const std::string &type : boardsim::boardTypes()) {
        for (const auto &cmd : commands) {
            SCOPED_TRACE(type + " " + cmd[0]);
            boardsim::Board b;
            ASSERT_TRUE(boardsim::makeBoard(type, b));
            boardsim::CoreRegs core{};
            boardsim::FamilyRegs fam{};
            std::vector<std::string> unseen;
            boardsim::TestHooks hooks;
            hooks.script = [&](boardsim::Board &on, boardsim::Call &, int &) {
                core = on.core;
                fam = on.fam;
                return false;
            };
            hooks.after = [&](boardsim::Board &on, boardsim::Call &c, int &) {
                if ((on.core != core || on.fam != fam) && !boardsim::op_defs[c.rec.op].sets)
                    unseen.push_back(boardsim::op_defs[c.rec.op].name);
                return false;
            };
            boardsim::attach(&b, &hooks);
            diagtest::captureStdout([&] { diagtest::runMain(cmd); });
            boardsim::detach();
            EXPECT_TRUE(unseen.empty()) << unseen.front();
        }
    }
}

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = diagtest::tempDir();
        ASSERT_TRUE(boardsim::makeBoard("corvan", board));
        dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(boardsim::journalOpen(dirfd, board, 42, journal));
        path = dir + "/" + boardsim::JOURNAL_NAME;
    }
    void TearDown() override
    {
        boardsim::journalClose(journal);
        close(dirfd);
    }
    // Two changes: slot 0 takes enet_select 1, then slot 1 that and slot 3.
    void twoChanges()
    {
        board[boardsim::CorvanReg::ENET_SELECT] = 1;
        boardsim::journalWrite(journal, board);
        board[boardsim::CoreReg::SLOT] = 3;
        boardsim::journalWrite(journal, board);
    }
    // The journal's file as it stands, and put back.
    boardsim::JournalLayout layout()
    {
        boardsim::JournalLayout l{};
        std::string text = diagtest::readFile(path);
        EXPECT_EQ(text.size(), sizeof l);
        memcpy(&l, text.data(), std::min(text.size(), sizeof l));
        return l;
    }
    void put(const boardsim::JournalLayout &l)
    {
        diagtest::writeFile(path, std::string((const char *)&l, sizeof l));
    }
    // The board's registers as readers see them with the journal applied.
    bool readBack(boardsim::Board &out, std::string &err)
    {
        boardsim::JournalRead j;
        out = boardsim::Board{};
        EXPECT_TRUE(boardsim::makeBoard("corvan", out));
        return boardsim::journalRead(dir, j, err) && boardsim::journalApply(j, dir, out, err);
    }
    std::string dir, path;
    int dirfd = -1;
    boardsim::Board board;
    boardsim::Journal journal;
};

TEST_F(JournalFile, TheLatestWholeSlotIsTheOneRead)
{
    twoChanges();
    boardsim::Board got;
    std::string err;
    ASSERT_TRUE(readBack(got, err)) << err;
    EXPECT_EQ(got.core, board.core);
    EXPECT_EQ(got.fam, board.fam);

    // The second change cut short (its end number not yet written): the
    // first change is what the last call that returned left.
    boardsim::JournalLayout l = layout();
    boardsim::JournalSlot &latest = l.slot[journal.latest - journal.map->slot];
    latest.end = latest.begin - 2;
    latest.regs[(size_t)boardsim::CoreReg::SLOT] = 7;
    put(l);
    ASSERT_TRUE(readBack(got, err)) << err;
    EXPECT_EQ(got[boardsim::CorvanReg::ENET_SELECT], 1);
    EXPECT_EQ(got[boardsim::CoreReg::SLOT], 1);
}

// A journal written on a machine of the other byte order reads the same.
TEST_F(JournalFile, TheOtherByteOrderReadsTheSame)
{
    twoChanges();
    boardsim::JournalLayout l = layout(), *m = &l;
    m->board_check = __builtin_bswap64(m->board_check);
    m->order = __builtin_bswap32(m->order);
    m->nregs = __builtin_bswap32(m->nregs);
    for (boardsim::JournalSlot &s : m->slot) {
        s.begin = __builtin_bswap32(s.begin);
        s.end = __builtin_bswap32(s.end);
        for (int64_t &v : s.regs)
            v = (int64_t)__builtin_bswap64((uint64_t)v);
    }
    put(l);
    boardsim::Board got;
    std::string err;
    ASSERT_TRUE(readBack(got, err)) << err;
    EXPECT_EQ(got.core, board.core);
    EXPECT_EQ(got.fam, board.fam);
    boardsim::JournalRead j;
    ASSERT_TRUE(boardsim::journalRead(dir, j, err)) << err;
    EXPECT_TRUE(boardsim::journalBelongs(j, 42));
}

// Every register of a family is journalled, those past the eighth too.
TEST_F(JournalFile, EveryRegisterOfTheFamilyIsJournalled)
{
    size_t upper = 0;
    for (const boardsim::RegRef &r : boardsim::regRefsOf(board.family)) {
        if (r.core)
            continue;
        // Each to a value of its range that is not its own.
        long long &v = boardsim::regAt(board, r);
        v = v == r.def->max ? r.def->min : r.def->max;
        upper += r.index >= 8;
    }
    ASSERT_GT(upper, 0u) << "a family of more than eight registers";
    boardsim::journalWrite(journal, board);
    boardsim::Board got;
    std::string err;
    ASSERT_TRUE(readBack(got, err)) << err;
    EXPECT_EQ(got.fam, board.fam);
}

// A fault in memory that is not a journal's (a mapping of another file that
// shrank) is no lost journal: it ends the process as it would have, also
// while a later run of the process has its own journal. (A fault given
// back to the journal's own handler would be taken again without end.)
TEST_F(JournalFile, FaultOutsideTheJournalEndsTheProcess)
{
    std::string other = dir + "/other", errors = dir + "/errors";
    for (int opens : {1, 2}) {
        SCOPED_TRACE(std::to_string(opens) + " journals opened");
        diagtest::writeFile(other, std::string(8192, 'x'));
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            boardsim::Journal later;
            std::string there = dir + "/later";
            int there_fd = opens > 1 && mkdir(there.c_str(), 0700) == 0
                               ? open(there.c_str(), O_RDONLY | O_DIRECTORY)
                               : -1;
            if (opens > 1 && !boardsim::journalOpen(there_fd, board, 42, later))
                _exit(4);
            int fd = open(other.c_str(), O_RDWR);
            char *p = static_cast<char *>(
                mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            if (p == MAP_FAILED || ftruncate(fd, 0) != 0)
                _exit(3);
            boardsim::journalWrite(journal, board);
            *(volatile char *)(p + 4096) = 'y';
            _exit(0);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer took SIGBUS before the journal: the fault goes back
        // to it, and it reports the fault and aborts (abort_on_error).
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGABRT) << ws;
        EXPECT_NE(diagtest::readFile(errors).find("AddressSanitizer: BUS"), std::string::npos)
            << diagtest::readFile(errors);
#else
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGBUS) << ws;
#endif
        EXPECT_EQ(diagtest::readFile(errors).find("journal is lost"), std::string::npos)
            << diagtest::readFile(errors);
    }
    boardsim::Board got;
    std::string err;
    EXPECT_TRUE(readBack(got, err)) << err;
}

// A process that runs on many boards one after the other (each run's
// journal mapped, then let go) still catches the shrinking of its last
// journal, and names that journal's folder, not one let go before it.
TEST_F(JournalFile, JournalShrunkAfterManyRunsIsNamedByItsOwnFolder)
{
    std::string errors = dir + "/errors";
    std::vector<std::string> folders;
    for (int i = 0; i < 40; ++i)
        folders.push_back(dir + "/board" + std::to_string(i));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        for (const std::string &folder : folders) {
            boardsim::Journal run;
            run.dir_text = folder.c_str();
            int fd = mkdir(folder.c_str(), 0700) == 0 ? open(folder.c_str(), O_RDONLY | O_DIRECTORY)
                                                      : -1;
            if (!boardsim::journalOpen(fd, board, 42, run))
                _exit(3);
            if (&folder != &folders.back()) {
                boardsim::journalClose(run);
                continue;
            }
            if (truncate((folder + "/" + boardsim::JOURNAL_NAME).c_str(), 0) != 0)
                _exit(4);
            boardsim::journalWrite(run, board);
            boardsim::journalWrite(run, board);
        }
        _exit(0);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
    EXPECT_EQ(diagtest::readFile(errors),
              "boardsim: " + folders.back() + "/" + boardsim::JOURNAL_NAME +
                  ": cut short under the run: the register journal is lost (the run keeps its "
                  "registers for its store, but a kill from here on loses its register writes)\n");
}

// The journal is made new, never opened over a file of its name.
TEST_F(JournalFile, IsNeverOpenedOverAFileOfItsName)
{
    boardsim::journalClose(journal);
    diagtest::writeFile(path, "not this run's");
    boardsim::Journal again;
    errno = 0;
    EXPECT_FALSE(boardsim::journalOpen(dirfd, board, 42, again));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(diagtest::readFile(path), "not this run's");
    fs::remove(path);
    ASSERT_TRUE(boardsim::journalOpen(dirfd, board, 42, journal));
}

// A journal that is no journal of this board is refused naming the file;
// one made but never written holds no change.
TEST_F(JournalFile, DamagedJournalsAreRefusedNamingTheFile)
{
    twoChanges();
    const struct {
        const char *what;
        const char *word;  // in the message; null: read as holding no change
    } cases[] = {
        {"empty", nullptr},
        {"short", "its size is wrong"},
        {"symlink", "symbolic link"},
        {"hardlink", "more than one hard link"},
        {"other type", "quendel"},
        {"out of range", "out of range"},
        {"below range", "out of range"},
        {"one register short", "not of this corvan board"},
        {"bad magic", "not a register journal"},
    };
    std::string whole = diagtest::readFile(path);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        std::string what = c.what, text = whole;
        boardsim::JournalLayout layout;
        memcpy(&layout, text.data(), sizeof layout);
        if (what == "other type")
            strcpy(layout.type, "quendel");
        if (what == "out of range")
            layout.slot[journal.latest - journal.map->slot].regs[(size_t)boardsim::CoreReg::SLOT] = 256;
        if (what == "below range")
            layout.slot[journal.latest - journal.map->slot].regs[(size_t)boardsim::CoreReg::SLOT] =
                -1;
        if (what == "one register short")
            layout.nregs -= 1;
        if (what == "bad magic")
            layout.magic[0] = 'x';
        text.assign((const char *)&layout, sizeof layout);
        if (what == "empty")
            text.clear();
        if (what == "short")
            text.resize(100);
        if (what == "symlink") {
            diagtest::writeFile(dir + "/target", text);
            fs::create_symlink(dir + "/target", path);
        } else {
            diagtest::writeFile(path, text);
        }
        if (what == "hardlink")
            fs::create_hard_link(path, dir + "/second");
        boardsim::Board got;
        std::string err;
        bool ok = readBack(got, err);
        EXPECT_EQ(ok, c.word == nullptr) << err;
        if (c.word == nullptr) {
            EXPECT_EQ(got[boardsim::CorvanReg::ENET_SELECT], 0);
        } else {
            EXPECT_NE(err.find(path), std::string::npos) << err;
            EXPECT_NE(err.find(c.word), std::string::npos) << err;
            EXPECT_NE(err.find("to carry on without the register writes it holds, move it out "
                               "of the board folder"),
                      std::string::npos)
                << err;
        }
        fs::remove(dir + "/second");
        fs::remove(dir + "/target");
    }
}

}  // namespace
