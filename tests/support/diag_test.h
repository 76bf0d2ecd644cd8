// Shared test support: in-process runs of the tool's functions against an
// in-memory simulated board, and end-to-end runs of the built links.
#ifndef TESTS_SUPPORT_DIAG_TEST_H
#define TESTS_SUPPORT_DIAG_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "embedded_diag.h"
#include "platform/sim/boardsim.h"

namespace diagtest {

// Runs fn with standard output captured; returns what it printed.
std::string captureStdout(const std::function<void()> &fn);

// Puts the tool's globals back to their start-of-process values.
void resetGlobals();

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
    sysModHandle_t *handle = nullptr;
    int rc = -99;
};

// ---- end to end --------------------------------------------------------
struct RunResult {
    int status = -1;  // exit status, or -1 if the process did not exit normally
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
// Runs any program of the bin folder with extra environment (NAME=VALUE).
RunResult runBin(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env);
// A board folder made by `boardsim create DIR --type type`.
std::string makeBoardDir(const std::string &type);
std::string readFile(const std::string &path);
// Writes text to path byte for byte (no line-end translation).
void writeFile(const std::string &path, const std::string &text);
// A VPD data file holding text, in a fresh temp folder; returns its path.
std::string dataFile(const std::string &text);

}  // namespace diagtest

#endif
