// Folder sessions: what a run leaves behind, the default board, a refused
// open, a trace that cannot be written, a board opened again.
#include "diag_test.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "folder_fixture.h"
#include "platform/hil.h"
#include "platform/sim/boardsim.h"
#include "platform/sim/model/model.h"
#include "platform/sim/session/session.h"
#include "platform/sim/store/storage.h"

namespace fs = std::filesystem;
using diagtest::readFile;

namespace {

using diagtest::FolderTest;


TEST_F(FolderTest, RunSavesStateAndTraceOnClose)
{
    saveNew("corvan");
    sysModHandle_t *h = nullptr;
    ASSERT_EQ(sysModInit(&h), 0);
    unsigned char v = 0x5a;
    ASSERT_EQ(hilSetVpdData(h, SYS_HW_MMI, 1, &v, 1, 4095, 1), 0);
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

TEST_F(FolderTest, DamagedBoardFailsOpenOnStandardError)
{
    saveNew("velmora");
    diagtest::writeFile(dir + "/board.json", "{ damaged");
    sysModHandle_t *h = reinterpret_cast<sysModHandle_t *>(this);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int rc = sysModInit(&h);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(dir + "/board.json"), std::string::npos) << err;
    // Closing after a refused open is harmless and leaves the damage alone.
    EXPECT_EQ(sysModClose(&h), 0);
    EXPECT_EQ(readFile(dir + "/trace.txt"), "sysModInit -> -1\nsysModClose -> 0\n");
    EXPECT_EQ(readFile(dir + "/board.json"), "{ damaged");
}

TEST_F(FolderTest, DefaultBoardIsMadeOnFirstUseOnly)
{
    std::string state = diagtest::tempDir();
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
    EXPECT_EQ(diagtest::lines(readFile(def + "/trace.txt")).size(), 3u);

    // A folder named by BOARDSIM_DIR is never made up.
    setenv("BOARDSIM_DIR", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sysModInit(&h), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(dir), std::string::npos);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(FolderTest, RunThatNeverClosesStillLeavesItsTrace)
{
    saveNew("corvan");
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sysModHandle_t *h = nullptr;
        unsigned char v = 0;
        sysModInit(&h);
        hilGetIOXinfo(h, 1, 1, HIL_IOX_BOARD_ID, &v);
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readFile(dir + "/trace.txt"), "sysModInit -> 0\nhilGetIOXinfo reg=17 data=0x80 -> 0\n");
}

// A run in a child process, its standard error into `errors`: the open,
// `calls` reads, then `spoil` to make the store fail, then the close. True
// when the close failed as a failed store fails it.
bool closeFailsAfter(const std::string &errors, int calls, const std::function<bool()> &spoil)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        sysModHandle_t *h = nullptr;
        if (sysModInit(&h) != 0)
            _exit(2);
        unsigned char v = 0;
        for (int i = 0; i < calls; ++i)
            hilGetIOXinfo(h, 1, 1, HIL_IOX_BOARD_ID, &v);
        if (!spoil())
            _exit(4);
        _exit(sysModClose(&h) == -1 && h == nullptr ? 0 : 3);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A trace that does not fit its file at the close fails the close with its
// message, and leaves a note saying so in its place.
TEST_F(FolderTest, TraceThatCannotBeWrittenFailsTheClose)
{
    saveNew("corvan");
    std::string errors = diagtest::tempDir() + "/stderr";
    ASSERT_TRUE(closeFailsAfter(errors, 200, [] {
        struct rlimit small = {4096, 4096};
        return setrlimit(RLIMIT_FSIZE, &small) == 0;
    }));
    EXPECT_EQ(readFile(errors), "boardsim: " + dir + "/trace.txt: cannot write: File too large\n");
    EXPECT_EQ(readFile(dir + "/trace.txt"),
              "# the run finished, but its trace could not be stored: File too large\n");
}

// A run that changed nothing stores its trace by one rename; where that
// rename fails (a folder now in trace.txt's place), the close fails, and the
// note goes into the file that said the run had not finished.
TEST_F(FolderTest, TraceThatCannotBeRenamedIntoPlaceFailsTheClose)
{
    saveNew("corvan");
    std::string errors = diagtest::tempDir() + "/stderr";
    std::string marker = dir + "/trace.at-open";
    ASSERT_TRUE(closeFailsAfter(errors, 1, [&] {
        std::error_code ec;
        fs::rename(dir + "/trace.txt", marker, ec);
        return !ec && fs::create_directories(dir + "/trace.txt/in_the_way", ec);
    }));
    std::string why = strerror(EISDIR);
    EXPECT_EQ(readFile(errors), "boardsim: " + dir + "/trace.txt: cannot write: " + why + "\n");
    EXPECT_EQ(readFile(marker), "# the run finished, but its trace could not be stored: " + why + "\n");
    // The trace's temporary is gone; the journal stays for the next run, as
    // after any store that failed.
    EXPECT_EQ(diagtest::leftovers(dir), std::vector<std::string>{".journal"});
    fs::remove_all(dir + "/trace.txt");
}

// A run whose close was faulted keeps the board locked; opening the board
// again in the same process must not wait for itself.
TEST_F(FolderTest, ReopenAfterFaultedCloseGoesOnWithThatRunsWrites)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("corvan", b));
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
        if (sysModClose(&first) != -4 || first == nullptr)
            _exit(3);
        if (sysModInit(&second) != 0)
            _exit(4);
        v = 0;
        if (hilGetVpdData(second, SYS_HW_MMI, 1, &v, 1, 4095, 1) != 0 || v != 0x5a)
            _exit(5);
        if (hilGetVpdData(first, SYS_HW_MMI, 1, &v, 1, 0, 1) == 0)
            _exit(6);  // the first run is over
        if (sysModClose(&first) == 0 || first != nullptr)
            _exit(7);
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the second open waited for the first run's lock";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir + "/trace.txt"),
              "sysModInit -> 0\n"
              "hilGetVpdData obj=8 unit=1 sel=1 offset=4095 size=1 data=0x5a -> 0\n");
}

// A test that lets its attached board go ends the sessions on it: their
// handles answer every call with an error, and closing them frees them.
TEST(MemorySession, LettingTheBoardGoEndsItsSessionsSafely)
{
    for (bool attach_another : {false, true}) {
        SCOPED_TRACE(attach_another ? "another board attached" : "detached");
        boardsim::Board first, second;
        ASSERT_TRUE(boardsim::makeBoard("corvan", first));
        ASSERT_TRUE(boardsim::makeBoard("velmora", second));
        boardsim::attach(&first);
        sysModHandle_t *h = nullptr;
        ASSERT_EQ(sysModInit(&h), 0);
        if (attach_another)
            boardsim::attach(&second);
        else
            boardsim::detach();
        unsigned char v = 0;
        EXPECT_NE(hilGetIOXinfo(h, 1, 1, HIL_IOX_BOARD_ID, &v), 0);
        EXPECT_NE(sysModClose(&h), 0);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(first.calls.size(), 1u) << "only the open reached the board let go";
        EXPECT_TRUE(second.calls.empty());
        boardsim::detach();
    }
}

}  // namespace
