// A signal that would end the process while a VPD memory test has its
// pattern in the VPD waits until the content is back, then acts.
#include "diag_test.h"

#include <fcntl.h>
#include <string.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

using diagtest::BoardTest;

namespace {

// Where one memory test's calls of the device under test fall: counted
// from the save read (0), the call that raises the signal and the restore.
struct SignalPoint {
    const char *what;
    const char *type;
    int (*test)(sysModHandle_t *);
    bool (*ofDevice)(const boardsim::Call &);
    int raise_at;
    int restore_at;
};

bool vpdCall(const boardsim::Call &c)
{
    return c.is(boardsim::OP_GET_VPD) || c.is(boardsim::OP_SET_VPD);
}

bool seeprom2Call(const boardsim::Call &c)
{
    return c.is(boardsim::OP_I2CSVC) && c.arg("dev_unit") == 2;
}

// Generic: save, two passes of a write and a read, restore. SEEPROM 2:
// save, pattern write, read-back, restore.
const SignalPoint points[] = {
    {"generic, first pattern write", "velmora", embeddedVPDMemoryTest, vpdCall, 1, 5},
    {"generic, last read-back", "velmora", embeddedVPDMemoryTest, vpdCall, 4, 5},
    {"SEEPROM 2, pattern write", "quendel", quendelVPDMemoryTest, seeprom2Call, 1, 3},
    {"SEEPROM 2, read-back", "quendel", quendelVPDMemoryTest, seeprom2Call, 2, 3},
};

const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

class VpdSignalTest : public BoardTest {
protected:
    // In a child: raises `sig` at the point's call, and at the restore
    // reports on `report` whether the board then holds its content again.
    // Returns the child's wait status and what it reported.
    int runChild(const SignalPoint &p, int sig, std::string &reported)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            childRun(p, sig, fds[1]);
            _exit(0);  // reached only when the signal never acted
        }
        close(fds[1]);
        char buf[64];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            reported.append(buf, (size_t)n);
        close(fds[0]);
        int ws = 0;
        EXPECT_EQ(waitpid(pid, &ws, 0), pid);
        return ws;
    }

    void childRun(const SignalPoint &p, int sig, int report)
    {
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        const boardsim::Board before = board;
        auto count = std::make_shared<int>(-1);
        hooks.script = [p, sig, count](boardsim::Board &, boardsim::Call &c, int &) {
            if (p.ofDevice(c) && ++*count == p.raise_at)
                kill(getpid(), sig);
            return false;
        };
        hooks.after = [p, count, before, report](boardsim::Board &b, boardsim::Call &c, int &) {
            if (!p.ofDevice(c) || *count != p.restore_at)
                return false;
            const char *text = b.vpd == before.vpd && b.seeprom == before.seeprom
                                   ? "restored\n" : "restored other content\n";
            ssize_t n = write(report, text, strlen(text));
            (void)n;
            return false;
        };
        p.test(handle);
    }
};

TEST_F(VpdSignalTest, EndingSignalWaitsForTheRestore)
{
    for (const SignalPoint &p : points) {
        for (int sig : ending) {
            SCOPED_TRACE(testing::Message() << p.what << ", " << strsignal(sig));
            useBoard(p.type);
            std::string reported;
            int ws = runChild(p, sig, reported);
            EXPECT_EQ(reported, "restored\n");
            ASSERT_TRUE(WIFSIGNALED(ws)) << "exit status " << WEXITSTATUS(ws);
            EXPECT_EQ(WTERMSIG(ws), sig);
        }
    }
}

// The mask the test found is the one it leaves, whatever it held.
TEST_F(VpdSignalTest, MaskGoesBackAsItWas)
{
    sigset_t outer;
    sigprocmask(SIG_SETMASK, nullptr, &outer);
    for (const SignalPoint &p : {points[0], points[2]}) {
        for (int blocked : {0, SIGHUP, SIGUSR1}) {
            SCOPED_TRACE(testing::Message() << p.what << ", blocked " << blocked);
            useBoard(p.type);
            sigset_t set;
            sigemptyset(&set);
            if (blocked != 0)
                sigaddset(&set, blocked);
            sigprocmask(SIG_SETMASK, &set, nullptr);
            run(p.test);
            sigset_t after;
            sigprocmask(SIG_SETMASK, &outer, &after);
            EXPECT_EQ(rc, 0);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1})
                EXPECT_EQ(sigismember(&after, sig), sig == blocked ? 1 : 0) << strsignal(sig);
        }
    }
}

}  // namespace
