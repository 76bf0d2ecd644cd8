// Boards kept in folders: the files they are stored in, and the refusal of
// damaged folders.
#include "diag_test.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "folder_fixture.h"
#include "platform/hil.h"
#include "platform/sim/model/model.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/store/power_loss.h"
#include "platform/sim/signal_safe.h"
#include "platform/sim/session/session.h"
#include "platform/sim/store/storage.h"

namespace fs = std::filesystem;
using diagtest::readFile;

namespace {

using diagtest::FolderTest;


TEST_F(FolderTest, SavedBoardLoadsBackWithRawImages)
{
    for (const char *type : {"corvan", "quendel"}) {
        SCOPED_TRACE(type);
        boardsim::Board b, back;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        b[boardsim::CoreReg::SLOT] = 2;
        b[boardsim::CoreReg::BOARD_ID] = 0x9f;
        if (!b.vpd.empty())
            b.vpd[100] = 0x12;
        else
            b.seeprom[5][255] = 0x34;
        b.faults.push_back({"hilSetVpdData", {{"size", 112}, {"offset", 224}}, 2, -5});
        b.faults.push_back({"sysModClose", {}, 0, 3});
        std::string err;
        ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
        ASSERT_TRUE(boardsim::loadBoard(dir, back, err)) << err;
        EXPECT_EQ(back.type(), b.type());
        EXPECT_EQ(back.core, b.core);
        EXPECT_EQ(back.fam, b.fam);
        EXPECT_EQ(back.vpd, b.vpd);
        EXPECT_EQ(back.seeprom, b.seeprom);
        ASSERT_EQ(back.faults.size(), 2u);
        auto match = back.faults[0].match;
        std::sort(match.begin(), match.end());
        EXPECT_EQ(match, (std::vector<std::pair<std::string, long long>>{{"offset", 224},
                                                                         {"size", 112}}));
        EXPECT_EQ(back.faults[0].nth, 2);
        EXPECT_EQ(back.faults[1].result, 3);
        std::string image = readFile(dir + (b.vpd.empty() ? "/seeprom5.bin" : "/vpd.bin"));
        const std::vector<uint8_t> &want = b.vpd.empty() ? b.seeprom[5] : b.vpd;
        EXPECT_EQ(image, std::string(want.begin(), want.end()));
        fs::remove_all(dir);
    }
}

// Every register of every board type keeps its value through board.json,
// under its own name.
TEST_F(FolderTest, RegisterNamesRoundTrip)
{
    for (const std::string &type : boardsim::boardTypes()) {
        SCOPED_TRACE(type);
        boardsim::Board b, back;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        std::vector<boardsim::RegRef> refs = boardsim::regRefsOf(b.family);
        for (size_t i = 0; i < refs.size(); ++i)
            boardsim::regAt(b, refs[i]) = refs[i].def->max - (long long)(i % 2);
        std::string err;
        ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
        std::string json = readFile(dir + "/board.json");
        for (const boardsim::RegRef &r : refs) {
            // Appended, not inserted before a temporary: GCC 12 at -O3 warns
            // of an overlapping copy in the insert that literal + string makes.
            std::string key = std::string("\"").append(r.def->name).append("\": ");
            EXPECT_NE(json.find(key), std::string::npos) << r.def->name;
        }
        ASSERT_TRUE(boardsim::loadBoard(dir, back, err)) << err;
        EXPECT_EQ(back.core, b.core);
        EXPECT_EQ(back.fam, b.fam);
        fs::remove_all(dir);
    }
}

TEST_F(FolderTest, DamagedFolderIsRefusedNamingTheFile)
{
    const std::string good = R"({"type": "corvan", "registers": {"slot": 1}})";
    // Deeper than a stack holds frames for a recursive walk.
    const std::string deep = R"({"type": "corvan", "faults": [{"op": "hilGetVpdData", "match": )" +
                             std::string(200000, '[') + std::string(200000, ']') + "}]}";
    struct {
        const char *what, *json, *file, *word;
        size_t vpd_bytes;
    } cases[] = {
        {"not JSON", "{\"type\": \"corvan\",", "board.json", "JSON", 4096},
        {"unknown type", R"({"type": "tractor"})", "board.json", "type", 4096},
        {"unknown register", R"({"type": "corvan", "registers": {"flux": 1}})", "board.json",
         "flux", 4096},
        {"value out of range", R"({"type": "corvan", "registers": {"slot": 256}})",
         "board.json", "slot", 4096},
        {"value below its range", R"({"type": "corvan", "registers": {"slot": -1}})",
         "board.json", "slot", 4096},
        {"bad fault rule", R"({"type": "corvan", "faults": [{"op": "hilPoke"}]})", "board.json",
         "hilPoke", 4096},
        // Beyond a long long: must not wrap round to a value in range.
        {"value past 64 bits", R"({"type": "corvan", "registers": {"slot": 18446744073709551617}})",
         "board.json", "slot", 4096},
        {"result past 64 bits",
         R"({"type": "corvan", "faults": [{"op": "hilGetVpdData", "result": 18446744073709551615}]})",
         "board.json", "hilGetVpdData", 4096},
        {"deeply nested fault rule", deep.c_str(), "board.json", "hilGetVpdData", 4096},
        {"fault rule on an argument its operation lacks",
         R"({"type": "corvan", "faults": [{"op": "hilGetVpdData", "match": {"kind": 5}}]})",
         "board.json", "hilGetVpdData", 4096},
        {"short image", good.c_str(), "vpd.bin", "4095", 4095},
        {"no board.json", nullptr, "board.json", "board.json", 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.json != nullptr)
            diagtest::writeFile(dir + "/board.json", c.json);
        diagtest::writeFile(dir + "/vpd.bin", std::string(c.vpd_bytes, '\xff'));
        boardsim::Board b;
        std::string err;
        EXPECT_FALSE(boardsim::loadBoard(dir, b, err));
        EXPECT_NE(err.find(dir + "/" + c.file), std::string::npos) << err;
        EXPECT_NE(err.find(c.word), std::string::npos) << err;
    }
}

// A write that fails part-way through a change (a file size limit stands
// in for a full disk) leaves every file as it was, and no temporary.
TEST_F(FolderTest, FailedSaveLeavesEveryFileAsItWas)
{
    saveNew("corvan");
    std::string json = readFile(dir + "/board.json"), image = readFile(dir + "/vpd.bin");
    boardsim::Board b;
    std::string err;
    ASSERT_TRUE(boardsim::loadBoard(dir, b, err)) << err;
    b.vpd[0] = 0x00;
    b[boardsim::CoreReg::SLOT] = 2;
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = {2048, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = boardsim::saveBoard(dir, b, err);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_NE(err.find("vpd.bin"), std::string::npos) << err;
    EXPECT_TRUE(readFile(dir + "/vpd.bin") == image) << "the image was replaced";
    EXPECT_EQ(readFile(dir + "/board.json"), json);
    std::vector<std::string> left;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"board.json", "vpd.bin"})) << "no temporary file stays";
}

// A temporary is created only under a name nobody left there: a link or a
// stale file of this process's own names is passed over, never written
// through.
// The power-loss test mode's own model of what lasts: a file's content as
// at its last sync, the folder's names as at its last sync, removals kept
// (never brought back), and a removal a later folder sync made last
// forgotten once the name is there again.
TEST(PowerLossMode, KeepsWhatWasSyncedAndNothingElse)
{
    std::string dir = diagtest::tempDir();
    for (const char *name : {"kept", "rewritten", "removed", "made_again"})
        diagtest::writeFile(dir + "/" + name, std::string("old ") + name);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        boardsim::power_loss_planned = true;
        int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        boardsim::powerTrackFolder(dirfd);
        auto write = [&](const char *name, const char *text, bool sync) {
            int fd = openat(dirfd, name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            (void)!boardsim::writeAll(fd, text, strlen(text));
            if (sync)
                boardsim::syncFile(fd);
            close(fd);
        };
        write("rewritten", "new, not synced", false);
        boardsim::removeName(dirfd, "removed");
        boardsim::removeName(dirfd, "made_again");
        write("made_again", "new made_again", true);
        write("synced_name", "synced", true);
        boardsim::syncDir(dirfd);
        write("unsynced_name", "its content synced, its name not", true);
        boardsim::removeName(dirfd, "kept_out");  // never there
        boardsim::powerLoss();
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL);
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "made_again", "rewritten", "synced_name"}));
    EXPECT_EQ(readFile(dir + "/kept"), "old kept");
    EXPECT_EQ(readFile(dir + "/rewritten"), "old rewritten");
    EXPECT_EQ(readFile(dir + "/made_again"), "new made_again");
    EXPECT_EQ(readFile(dir + "/synced_name"), "synced");
}

TEST(TemporaryFiles, NamesSomeoneLeftAreNeverWrittenThrough)
{
    std::string dir = diagtest::tempDir(), target = diagtest::tempDir() + "/target";
    diagtest::writeFile(target, "keep");
    for (int count = 1; count <= 40; ++count) {
        std::string name = dir + "/.board.json.tmp-" + std::to_string(getpid()) + "-" +
                           std::to_string(count);
        if (count % 2 == 0)
            fs::create_symlink(target, name);
        else
            diagtest::writeFile(name, "stale");
    }
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    boardsim::TempFile t;
    ASSERT_TRUE(boardsim::tempCreate(dirfd, "board.json", 0, t)) << strerror(errno);
    ASSERT_TRUE(boardsim::tempFill(t, "new", 3));
    std::string made = t.name;
    boardsim::tempDiscard(dirfd, t);
    close(dirfd);
    EXPECT_EQ(readFile(target), "keep");
    size_t stale = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().filename().string(), made);
        if (!fs::is_symlink(e.symlink_status()))
            stale += readFile(e.path().string()) == "stale";
    }
    EXPECT_EQ(stale, 20u);
}

// A change commits as many files as its record has lines for, and no more:
// one file over is refused with nothing of it written.
TEST(StoreCommit, AChangeOfMoreFilesThanTheRecordHoldsIsRefused)
{
    for (size_t files : {12u, 13u}) {
        SCOPED_TRACE(files);
        std::string dir = diagtest::tempDir();
        boardsim::FolderFiles change;
        for (size_t i = 0; i < files; ++i) {
            // Appended apart, not "f" + a temporary: GCC 12 at -O3 reports a false overlap there.
            std::string name = "f";
            name += std::to_string(i);
            change.emplace_back(name, "content");
        }
        std::string err;
        bool ok = boardsim::writeFilesAtomic(dir, change, err);
        EXPECT_EQ(ok, files == 12) << err;
        size_t left = (size_t)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        EXPECT_EQ(left, ok ? files : 0u);
        if (!ok) {
            EXPECT_EQ(err, dir + "/.commit: cannot write: File name too long");
        }
    }
}

// The store's reads (and the workers' pipes) take what a descriptor gives
// in pieces until all asked for is in; fewer only at the end, -1 for a
// read that fails.
TEST(StoreReads, ReadAllGathersPiecesAndStopsOnlyAtTheEnd)
{
    int sv[2];
    // A packet socket keeps each write a piece of its own.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        GTEST_SKIP() << "no local sockets on this kernel: " << strerror(errno);
    // Each packet is one read's piece.
    for (const char *piece : {"abc", "defg", "hi"})
        ASSERT_EQ(write(sv[1], piece, strlen(piece)), (ssize_t)strlen(piece));
    close(sv[1]);
    char buf[16] = {};
    EXPECT_EQ(boardsim::readAll(sv[0], buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
    EXPECT_EQ(boardsim::readAll(sv[0], buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "hi");
    EXPECT_EQ(boardsim::readAll(sv[0], buf, sizeof buf), 0);
    close(sv[0]);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    errno = 0;
    EXPECT_EQ(boardsim::readAll(out, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EBADF);
    close(out);
}

// The messages that a store writes from a signal handler name an errno as
// strerror does, for every errno the store can meet.
TEST(StoreMessages, EveryErrnoOfTheStoreIsNamedAsStrerrorNamesIt)
{
    for (int e : {EPERM, ENOENT, EINTR, EIO, ENXIO, EBADF, EAGAIN, ENOMEM, EACCES, EFAULT, EBUSY,
                  EEXIST, EXDEV, ENODEV, ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE, ETXTBSY, EFBIG,
                  ENOSPC, ESPIPE, EROFS, EMLINK, ENAMETOOLONG, ENOLCK, ENOTEMPTY, ELOOP, EOVERFLOW,
                  EOPNOTSUPP, ESTALE, EDQUOT}) {
        char buf[32];
        EXPECT_STREQ(boardsim::errnoText(e, buf), strerror(e)) << e;
    }
    char buf[32];
    EXPECT_STREQ(boardsim::errnoText(4000, buf), "error 4000");
}

}  // namespace
