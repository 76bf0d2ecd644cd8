// Running a command of the diagnostic tool in this process: its settings
// reset as a fresh process starts them, on a board attached in memory,
// with what it printed captured. The analysis, boardsim, the tests, the
// fault sweep and the fuzz targets all run the tool through here.
#ifndef ANALYSIS_TOOL_RUN_H
#define ANALYSIS_TOOL_RUN_H

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace analysis {

// The tool's entry as a fresh process would run it: its settings reset,
// argv[0] the link name (an empty argv is a process started without one).
int runEntry(const std::vector<std::string> &argv);

// What fn printed on standard output. Output goes to a scratch file while
// fn runs, so a run of any length never blocks on a pipe.
std::string captureOutput(const std::function<void()> &fn);

// A forked child must not share its parent's scratch file: it calls this
// once before it captures anything.
void freshCaptureAfterFork();

struct ToolRun {
    int status = -1;
    std::string out;  // what it printed; empty when not captured
};

// runEntry on `board`, attached (with `hooks`, if any) for the run and let
// go after it; the board keeps what the run left and its calls. With
// `capture` false the output goes wherever standard output goes.
ToolRun runTool(boardsim::Board &board, const std::vector<std::string> &argv,
                const boardsim::TestHooks *hooks = nullptr, bool capture = true);

}  // namespace analysis

#endif
