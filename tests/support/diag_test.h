// Shared test support: in-process runs of the tool's functions against an
// in-memory simulated board, and end-to-end runs of the built links.
#ifndef TESTS_SUPPORT_DIAG_TEST_H
#define TESTS_SUPPORT_DIAG_TEST_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "embedded_diag.h"
#include "platform/sim/boardsim.h"

namespace diagtest {

// Runs fn with standard output captured; returns what it printed.
std::string captureStdout(const std::function<void()> &fn);

// Puts the tool's settings back to their start-of-process values
// (embeddedResetSettings).
void resetGlobals();

// Runs the tool's entry as a fresh process would: its settings reset,
// argv[0] the link name; returns its status.
int runMain(const std::vector<std::string> &argv);

// Splits text into lines (without their line ends).
std::vector<std::string> lines(const std::string &text);

// In-process fixture: a healthy board of `type` attached in memory, the
// globals reset, and the handle of an open connection.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the board by a healthy one of this type and identifies it
    // (opt_handle set), with the trace cleared.
    void useBoard(const std::string &type);
    // Calls fn(handle) with stdout captured; stores the result in `rc`.
    std::string run(const std::function<int(sysModHandle_t *)> &fn);
    // Runs a command function as its link would: argv[0] is the link name.
    std::string runCommand(const std::vector<std::string> &argv);
    void clearTrace() { board.calls.clear(); }

    boardsim::Board board;
    boardsim::TestHooks hooks;  // the attached board's test hooks
    sysModHandle_t *handle = nullptr;
    int rc = -99;
};

// A fault rule: the calls of `op` whose traced arguments all equal `match`
// answer `result`; with nth > 0 only the nth such call of each run does.
inline boardsim::FaultRule failing(const char *op,
                                   std::vector<std::pair<std::string, long long>> match,
                                   int nth = 0, int result = -1)
{
    return boardsim::FaultRule{op, std::move(match), nth, result};
}
// The same for one argument.
inline boardsim::FaultRule failing(const char *op, const char *arg, long long value, int nth = 0,
                                   int result = -1)
{
    return failing(op, {{arg, value}}, nth, result);
}

// A request block of the I2C service as the board tool fills it: the
// header every request carries and one task block for this transaction.
sysctrl_i2c_reqtcb_t i2cRequest(uint8_t dev_obj, uint8_t dev_unit, uint8_t opcode,
                                uint16_t slaveaddr, uint16_t parameter, unsigned memaddr,
                                uint16_t num_data);

// ---- end to end --------------------------------------------------------
struct RunResult {
    int status = -1;  // exit status, or -1 if the process did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh empty folder under the test temp dir, removed at process exit.
std::string tempDir();
// Runs a link of the built tool (embeddedDiag, vpdRead, ...) with
// BOARDSIM_DIR=boardDir, through the target's emulator when there is one.
RunResult runLink(const std::string &link, const std::vector<std::string> &args,
                  const std::string &boardDir);
// Runs the boardsim tool the same way.
RunResult runBoardsim(const std::vector<std::string> &args);
// Runs any program of the bin folder with extra environment (NAME=VALUE;
// a bare NAME unsets it), as the unprivileged user nobody if asked.
RunResult runBin(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env, bool as_nobody = false);
// The same with standard output on /dev/full, where every write fails for
// want of space; out stays empty.
RunResult runBinToFullDisk(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &env);
// Starts one and returns its pid at once; the caller waits for it.
struct StartIo {
    int in_fd = -2;   // -2: /dev/null; -1 here or below: the descriptor closed
    int out_fd = 1;
    int err_fd = 2;
    bool as_nobody = false;
    std::vector<std::pair<int, unsigned long>> limits;  // setrlimit(resource, value)
    std::string cwd;  // the child's working folder, when not the test's
    std::vector<int> ignored;  // signals the child starts with ignored (as under nohup)
};
pid_t startBin(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env, const StartIo &io);
// runBin with the child's descriptors and limits as `io` says; standard
// output and error are captured unless `io` closes them.
RunResult runBinWith(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &env, const StartIo &io);
// The emulator the tests run the programs through (qemu-ppc and its
// arguments), none for a native run: the environment's DIAG_EMULATOR when
// it is set (blank-separated; empty: none), else the build's
// CMAKE_CROSSCOMPILING_EMULATOR. The PowerPC guest sets it empty.
std::vector<std::string> emulatorWords();
// Its program, for messages ("" for none).
std::string emulatorName();
// True when the tests run the programs through an emulator, whose own
// needs the tighter limits would break and which keeps the address-space
// limit for itself.
bool underEmulator();
// Why an address-space limit cannot make a program run out of memory here
// (the sanitizers' allocator, an emulator), or "" when it can: a test that
// needs it skips with this.
std::string noAddressSpaceLimit();
// True when `program` of the bin folder is dynamically linked (its ELF file
// names a loader), so that LD_PRELOAD reaches it; a static one, the PowerPC
// build's, takes no preloaded library.
bool takesPreload(const std::string &program);
// `boardsim WORDS[0] DIR WORDS[1]... MORE...`, which must succeed.
void boardsimOn(const std::string &dir, std::vector<std::string> words,
                const std::vector<std::string> &more = {});
// What `boardsim show DIR` prints (it must succeed), and one register's value
// as it prints it ("" when it shows none of that name).
std::string showBoard(const std::string &dir);
std::string shownValue(const std::string &dir, const std::string &name);
long long shownNumber(const std::string &dir, const std::string &name);
// Runs cmd, a link or "boardsim" and its words, on the board in dir: a link
// with BOARDSIM_DIR=dir, boardsim with dir among its words. stop, when not
// empty, is BOARDSIM_TEST_STOP, the exact point where the run is stopped.
RunResult runOnBoard(const std::string &dir, const std::vector<std::string> &cmd,
                     const std::string &stop = "");
// The trace lines of cmd's run on a fresh healthy board of this type; the
// run must pass.
std::vector<std::string> healthyTrace(const std::string &type, const std::vector<std::string> &cmd);
// Whether /proc/locks lists a blocked request ("->") on the file's inode:
// a process is waiting for the lock on it.
bool lockHasWaiter(const std::string &path);
// Waits until a process waits for the lock on path (true) or `done` is set
// first (false): waiting is seen in the kernel's lock table, never guessed
// from a delay.
bool seeLockWaiter(const std::string &path, const std::atomic<bool> &done);
// A board file's bytes (an image, say).
std::vector<uint8_t> fileBytes(const std::string &path);
// A board folder made by `boardsim create DIR --type type`.
std::string makeBoardDir(const std::string &type);
std::string readFile(const std::string &path);
// Writes text to path byte for byte (no line-end translation).
void writeFile(const std::string &path, const std::string &text);
// A VPD data file holding text, in a fresh temp folder; returns its path.
std::string dataFile(const std::string &text);
// A FIFO in a fresh temp folder (its path into `path`) and a child that
// writes `head` and then comment lines into it, `total` bytes in all, or
// until the reader goes away when total is -1; returns the child's pid.
pid_t feedFifo(const std::string &head, long long total, std::string &path);

}  // namespace diagtest

#endif
