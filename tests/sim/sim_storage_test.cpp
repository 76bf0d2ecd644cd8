// Boards kept in folders: the files they are stored in, what a run leaves
// behind, the refusal of damaged folders and the default board.
#include "diag_test.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/hil.h"
#include "platform/sim/sim_internal.h"

namespace fs = std::filesystem;
using diagtest::readFile;

namespace {

// Runs with BOARDSIM_DIR and XDG_STATE_HOME as a test sets them, and puts
// them back afterwards.
class SimFolderTest : public ::testing::Test {
protected:
    // Detaching any board held in memory makes sysModInit go to the folder named by the
    // environment.
    void SetUp() override
    {
        boardsim::detach();
        for (const char *name : {"BOARDSIM_DIR", "XDG_STATE_HOME"}) {
            const char *v = getenv(name);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // An empty optional marks a variable that was not set, so that TearDown unsets it
            // instead of leaving it as an empty string.
            saved.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
        // Only the path is chosen here; the board folder does not exist until a test saves a board
        // or creates it.
        dir = diagtest::tempDir() + "/board";
        setenv("BOARDSIM_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void saveNew(const std::string &type)
    {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        std::string err;
        ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::string dir;
};

// Saves a changed board, loads it into a second one and compares registers, images and fault
// rules, then checks that the image file holds the bare bytes with nothing added.
TEST_F(SimFolderTest, SavedBoardLoadsBackWithRawImages)
{
    for (const char *type : {"corvan", "quendel"}) {
        SCOPED_TRACE(type);
        boardsim::Board b, back;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        b[boardsim::CoreReg::SLOT] = 2;
        b[boardsim::CoreReg::BOARD_ID] = 0x9f;
        // A type without a VPD image is checked through one of its SEEPROMs instead; the same
        // choice picks the file to compare below.
        if (!b.vpd.empty())
            b.vpd[100] = 0x12;
        else
            b.seeprom[5][255] = 0x34;
        // The two rules differ in every part: one has match arguments and a negative result, the
        // other has no arguments, a zero count and a positive result.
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
        // The arguments are sorted before comparing, so the test does not depend on the order in
        // which they come back from the file.
        auto match = back.faults[0].match;
        std::sort(match.begin(), match.end());
        EXPECT_EQ(match, (std::vector<std::pair<std::string, long long>>{{"offset", 224},
                                                                         {"size", 112}}));
        EXPECT_EQ(back.faults[0].nth, 2);
        EXPECT_EQ(back.faults[1].result, 3);
        std::string image = readFile(dir + (b.vpd.empty() ? "/seeprom5.bin" : "/vpd.bin"));
        const std::vector<uint8_t> &want = b.vpd.empty() ? b.seeprom[5] : b.vpd;
        EXPECT_EQ(image, std::string(want.begin(), want.end()));
        // The next type must not find image files left by this one.
        fs::remove_all(dir);
    }
}

// Every register of every board type keeps its value through board.json,
// under its own name.
TEST_F(SimFolderTest, RegisterNamesRoundTrip)
{
    for (const std::string &type : boardsim::boardTypes()) {
        SCOPED_TRACE(type);
        boardsim::Board b, back;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        std::vector<boardsim::RegRef> refs = boardsim::regRefsOf(b.family);
        // Values alternate between a register's maximum and one less, so two neighbours with the
        // same range that were swapped would show. With a maximum of 255, an even index gets 255
        // and an odd one 254. The cast keeps the subtraction signed.
        for (size_t i = 0; i < refs.size(); ++i)
            boardsim::regAt(b, refs[i]) = refs[i].def->max - (long long)(i % 2);
        std::string err;
        ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
        std::string json = readFile(dir + "/board.json");
        for (const boardsim::RegRef &r : refs) {
            // Appended, not inserted before a temporary: GCC 12 at -O3 warns
            // of an overlapping copy in the insert that literal + string makes.
            std::string key = std::string("\"").append(r.def->name).append("\": ");
            // The quotes and the colon in the key stop a name from matching inside a longer one.
            EXPECT_NE(json.find(key), std::string::npos) << r.def->name;
        }
        ASSERT_TRUE(boardsim::loadBoard(dir, back, err)) << err;
        EXPECT_EQ(back.core, b.core);
        EXPECT_EQ(back.fam, b.fam);
        fs::remove_all(dir);
    }
}

// Each case has one defect, and the load must fail with a message that holds both the path of the
// file at fault and a word pointing to the cause.
TEST_F(SimFolderTest, DamagedFolderIsRefusedNamingTheFile)
{
    const std::string good = R"({"type": "corvan", "registers": {"slot": 1}})";
    // Deeper than a stack holds frames for a recursive walk.
    const std::string deep = R"({"type": "corvan", "faults": [{"op": "hilGetVpdData", "match": )" +
                             std::string(200000, '[') + std::string(200000, ']') + "}]}";
    // `json` is the text of board.json, or null for no such file; `file` and `word` must appear in
    // the error; `vpd_bytes` is the size of vpd.bin, where 4096 is right for a corvan. Of the
    // numbers past 64 bits, 18446744073709551617 is 2^64 + 1 and would wrap to slot 1, a valid
    // value, while 18446744073709551615 would wrap to a result of -1.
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
        // Starting from an empty folder keeps one case's board.json from serving the next, which
        // matters most for the case that has none.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.json != nullptr)
            diagtest::writeFile(dir + "/board.json", c.json);
        // The image is written in every case, so that a missing vpd.bin cannot be the reason for a
        // refusal meant to come from board.json.
        diagtest::writeFile(dir + "/vpd.bin", std::string(c.vpd_bytes, '\xff'));
        boardsim::Board b;
        std::string err;
        EXPECT_FALSE(boardsim::loadBoard(dir, b, err));
        EXPECT_NE(err.find(dir + "/" + c.file), std::string::npos) << err;
        EXPECT_NE(err.find(c.word), std::string::npos) << err;
    }
}

TEST_F(SimFolderTest, RunSavesStateAndTraceOnClose)
{
    saveNew("corvan");
    sysModHandle_t *h = nullptr;
    ASSERT_EQ(sysModInit(&h), 0);
    unsigned char v = 0x5a;
    ASSERT_EQ(hilSetVpdData(h, SYS_HW_MMI, 1, &v, 1, 4095, 1), 0);
    // The byte sent is 0x5a but the register ends as 1, while the trace keeps the byte as it was
    // passed.
    ASSERT_EQ(sysctrl_set_mmi(h, MMI_SET_ENET1_SELECT, &v, 1), 0);
    ASSERT_EQ(sysModClose(&h), 0);
    EXPECT_EQ(h, nullptr);

    boardsim::Board b;
    std::string err;
    ASSERT_TRUE(boardsim::loadBoard(dir, b, err)) << err;
    EXPECT_EQ(b.vpd[4095], 0x5a);
    EXPECT_EQ(b[boardsim::CorvanReg::ENET_SELECT], 1);
    EXPECT_EQ(readFile(dir + "/trace.txt"),
              "sysModInit -> 0\n"
              "hilSetVpdData obj=8 unit=1 sel=1 offset=4095 size=1 data=0x5a -> 0\n"
              "sysctrl_set_mmi cmd=43 len=1 data=0x5a -> 0\n"
              "sysModClose -> 0\n");
}

// A write that fails part-way through a change (a file size limit stands
// in for a full disk) leaves every file as it was, and no temporary.
TEST_F(SimFolderTest, FailedSaveLeavesEveryFileAsItWas)
{
    saveNew("corvan");
    std::string json = readFile(dir + "/board.json"), image = readFile(dir + "/vpd.bin");
    boardsim::Board b;
    std::string err;
    ASSERT_TRUE(boardsim::loadBoard(dir, b, err)) << err;
    // Both the image and a register change, so a store that got only part of the way would show in
    // one file or the other.
    b.vpd[0] = 0x00;
    b[boardsim::CoreReg::SLOT] = 2;
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The 4096-byte image cannot fit in 2048 bytes. Only the soft limit drops; the hard limit
    // stays, or an unprivileged process could not raise it again. Going past the limit also raises
    // SIGXFSZ, so the test depends on that signal not ending the process.
    struct rlimit small = {2048, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is restored, so that the test's own
    // output is not cut short by it.
    bool saved = boardsim::saveBoard(dir, b, err);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_NE(err.find("vpd.bin"), std::string::npos) << err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary image.
    EXPECT_TRUE(readFile(dir + "/vpd.bin") == image) << "the image was replaced";
    EXPECT_EQ(readFile(dir + "/board.json"), json);
    std::vector<std::string> left;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"board.json", "vpd.bin"})) << "no temporary file stays";
}

TEST_F(SimFolderTest, DamagedBoardFailsOpenOnStandardError)
{
    saveNew("velmora");
    diagtest::writeFile(dir + "/board.json", "{ damaged");
    // Any non-null value will do: it proves that the failed open itself sets the handle to null.
    sysModHandle_t *h = reinterpret_cast<sysModHandle_t *>(this);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int rc = sysModInit(&h);
    // Both captures end before the first check, so that failure messages reach the real streams.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(dir + "/board.json"), std::string::npos) << err;
    // Closing after a refused open is harmless and leaves the damage alone.
    EXPECT_EQ(sysModClose(&h), 0);
    // The refused open and the close of a null handle are both traced, although no board was
    // loaded.
    EXPECT_EQ(readFile(dir + "/trace.txt"), "sysModInit -> -1\nsysModClose -> 0\n");
    EXPECT_EQ(readFile(dir + "/board.json"), "{ damaged");
}

TEST_F(SimFolderTest, DefaultBoardIsMadeOnFirstUseOnly)
{
    std::string state = diagtest::tempDir();
    // With BOARDSIM_DIR unset, the folder is found under XDG_STATE_HOME, here a fresh temporary
    // one, so the user's own default board is not touched.
    unsetenv("BOARDSIM_DIR");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::string def = state + "/boardsim/default";
    std::string got, err;
    EXPECT_TRUE(boardsim::boardDir(got, err)) << err;
    EXPECT_EQ(got, def);

    sysModHandle_t *h = nullptr;
    ASSERT_EQ(sysModInit(&h), 0);
    unsigned char id = 0;
    ASSERT_EQ(hilGetIOXinfo(h, 1, 1, HIL_IOX_EXT_BOARD_ID, &id), 0);
    EXPECT_EQ(id, 24) << "the default board is a Velmora";
    ASSERT_EQ(sysModClose(&h), 0);
    EXPECT_EQ(fs::file_size(def + "/vpd.bin"), 256u);
    // One line each for the open, the read and the close.
    EXPECT_EQ(diagtest::lines(readFile(def + "/trace.txt")).size(), 3u);

    // A folder named by BOARDSIM_DIR is never made up.
    setenv("BOARDSIM_DIR", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    // This test never calls saveNew, so `dir` does not exist yet; the open must fail, name it in
    // the message and leave it absent.
    EXPECT_EQ(sysModInit(&h), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(dir), std::string::npos);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(SimFolderTest, RunThatNeverClosesStillLeavesItsTrace)
{
    saveNew("corvan");
    // Flushing before the fork keeps buffered output from being written twice, once by each
    // process.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child uses no assertions: a fatal one would only return from the test body, and the
    // child would carry on as a second test runner.
    if (pid == 0) {
        sysModHandle_t *h = nullptr;
        unsigned char v = 0;
        sysModInit(&h);
        hilGetIOXinfo(h, 1, 1, HIL_IOX_BOARD_ID, &v);
        // exit runs the exit handlers and static destructors, as a normal program end does; _exit
        // would skip them.
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readFile(dir + "/trace.txt"), "sysModInit -> 0\nhilGetIOXinfo reg=17 data=0x80 -> 0\n");
}

// A trace that does not fit its file at the close fails the close with its
// message, and leaves a note saying so in its place.
TEST_F(SimFolderTest, TraceThatCannotBeWrittenFailsTheClose)
{
    saveNew("corvan");
    // The error file lies outside the board folder, so it does not mix with the board's own files.
    std::string errors = diagtest::tempDir() + "/stderr";
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        sysModHandle_t *h = nullptr;
        if (sysModInit(&h) != 0)
            _exit(2);
        // The limit is set after the open, so that only the close runs into it. Each of the 200
        // reads adds a 36-byte line, 7200 bytes in all and well over 4096, while the short note
        // left in the trace's place still fits. The child ends soon after, so nothing has to
        // restore the limit.
        struct rlimit small = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        unsigned char v = 0;
        for (int i = 0; i < 200; ++i)
            hilGetIOXinfo(h, 1, 1, HIL_IOX_BOARD_ID, &v);
        // Exit code 0 means that the close failed as it should and still cleared the handle; 2
        // means that the open failed and 3 that the close did something else.
        _exit(sysModClose(&h) == -1 && h == nullptr ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "sysModClose must fail";
    EXPECT_EQ(readFile(errors), "boardsim: " + dir + "/trace.txt: cannot write: File too large\n");
    EXPECT_EQ(readFile(dir + "/trace.txt"),
              "# the run finished, but its trace could not be stored: File too large\n");
}

// A run whose close was faulted keeps the board locked; opening the board
// again in the same process must not wait for itself.
TEST_F(SimFolderTest, ReopenAfterFaultedCloseGoesOnWithThatRunsWrites)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("corvan", b));
    // The rule makes the first sysModClose return -4.
    b.faults.push_back({"sysModClose", {}, 1, -4});
    std::string err;
    ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(10);  // a hang ends the child by signal
        sysModHandle_t *first = nullptr, *second = nullptr;
        unsigned char v = 0x5a;
        if (sysModInit(&first) != 0 || hilSetVpdData(first, SYS_HW_MMI, 1, &v, 1, 4095, 1) != 0)
            _exit(2);
        // Unlike a close that fails to store, a faulted one leaves the handle set, so the run is
        // still open when the second one starts.
        if (sysModClose(&first) != -4 || first == nullptr)
            _exit(3);
        if (sysModInit(&second) != 0)
            _exit(4);
        // Clearing the byte means that 0x5a can only come from the board, which shows that the
        // second run sees the first one's write.
        v = 0;
        if (hilGetVpdData(second, SYS_HW_MMI, 1, &v, 1, 4095, 1) != 0 || v != 0x5a)
            _exit(5);
        if (hilGetVpdData(first, SYS_HW_MMI, 1, &v, 1, 0, 1) == 0)
            _exit(6);  // the first run is over
        // Closing the outdated handle reports an error but still sets it to null.
        if (sysModClose(&first) == 0 || first != nullptr)
            _exit(7);
        // The second run is deliberately left open, so its trace has to be written as the process
        // exits; _exit would not run the exit handlers.
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGALRM has not exited normally, so a hang fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "the second open waited for the first run's lock";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only the second run's calls are listed: neither the first run's calls nor the later attempts
    // on its handle appear.
    EXPECT_EQ(readFile(dir + "/trace.txt"),
              "sysModInit -> 0\n"
              "hilGetVpdData obj=8 unit=1 sel=1 offset=4095 size=1 data=0x5a -> 0\n");
}

}  // namespace
