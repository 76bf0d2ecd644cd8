// One run of a command of the tool on a simulated board with some defects,
// fresh or after the runs it made before, and what it printed and left
// behind, measured against the same command's run on a healthy board that
// made the same runs before.
#ifndef ANALYSIS_RUNS_H
#define ANALYSIS_RUNS_H

#include <string>
#include <vector>

#include "analysis/lines.h"
#include "platform/sim/boardsim.h"

namespace analysis {

// Command lines run one after another on one board (argv[0] the link).
using Commands = std::vector<std::vector<std::string>>;

// A run to make: a fresh board of `type` with these defects, the command
// lines it runs first, in order, as the hardware keeps what each leaves
// (their outputs are not kept), and the command line of the run.
struct Job {
    std::string type;
    std::vector<std::string> defects;
    std::vector<std::string> argv;
    Commands before;
};

struct Outcome {
    int status = -1;
    std::string out;                  // what the command printed
    std::vector<std::string> damage;  // what it changed that a healthy run leaves as it was
};

// An outcome whose output is kept once, by its number in an Outputs table.
struct SharedOutcome {
    int status = -1;
    uint32_t out = 0;
    std::vector<std::string> damage;
};

// embeddedDiag -dbg N, as the dictionaries run it.
std::vector<std::string> selfTestArgv(int dbg);

// The command's run on a healthy board of the type after the runs
// `before`, with the fresh board and the board before and after the run:
// what damage is measured against.
struct HealthyRun {
    boardsim::Board fresh, before, after;
    Outcome outcome;
};
bool healthyRun(const std::string &type, const Commands &before,
                const std::vector<std::string> &argv, HealthyRun &out);

// The runs on the board, one after another (with `hooks`, if any), their
// outputs dropped.
void runCommands(boardsim::Board &board, const Commands &commands,
                 const boardsim::TestHooks *hooks = nullptr);

// The job's run on a copy of `healthy.fresh` with the job's defects (its
// registers and cells settled to them, as a session's open does) after
// the job's runs before, in this process; the calls of its own run into
// `calls` if given. An unknown defect name gives status -1 and the message
// as the output.
Outcome runJob(const Job &job, const HealthyRun &healthy, boardsim::CallLog *calls = nullptr);

// The command's run on a healthy board of the type after the runs
// `before` (all with `hooks`, if any) into `healthy`, and the shapes of
// its content lines: the lines by which that run and the run on a board
// whose memory holds other content differ. False for an unknown type.
bool healthyContent(const std::string &type, const Commands &before,
                    const std::vector<std::string> &argv, const boardsim::TestHooks *hooks,
                    Outcome &healthy, ContentShapes &content);

// The first step whose verdict line says Failed, else a note of where a
// failed run stopped: "board identification" ("" for a run that passed).
std::string firstFailedStep(int status, const std::string &out);

}  // namespace analysis

#endif
