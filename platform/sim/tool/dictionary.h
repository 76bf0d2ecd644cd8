// The fault dictionary: the self-test run in process on fresh in-memory
// boards, once healthy and once per defect (or set of defects), over
// forked worker processes, and what each run printed and left behind.
#ifndef PLATFORM_SIM_TOOL_DICTIONARY_H
#define PLATFORM_SIM_TOOL_DICTIONARY_H

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"
#include "platform/sim/defects.h"

namespace boardsim_cli {

// One run to make: a fresh board of `type` with these defects.
struct Job {
    std::string type;
    std::vector<std::string> defects;
};

struct Outcome {
    int status = -1;
    std::string out;                  // what embeddedDiag printed
    std::vector<std::string> damage;  // what it changed that a healthy run leaves as it was
};

// Runs embeddedDiag -dbg N once on a fresh board of b's type with b's
// defects, in this process: the outcome, and the calls the run made if
// `calls` is given. `healthy` is the same run's outcome on a healthy
// board with its board before and after, for the damage; null for none.
struct HealthyRun {
    boardsim::Board before, after;
    Outcome outcome;
};
Outcome runSelfTest(const boardsim::Board &fresh, int dbg, const HealthyRun *healthy,
                    boardsim::CallLog *calls = nullptr);
bool healthyRun(const std::string &type, int dbg, HealthyRun &out);

// The defects of a type as `boardsim defects` lists them.
std::vector<boardsim::DefectInfo> defectsOfType(const std::string &type);

// Runs every job over `workers` forked processes (0: one per core), each
// taking every workers-th job; `progress` sees the count done so far.
// False with a message when a worker could not be started or died.
bool runJobs(const std::vector<Job> &jobs, int dbg, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress = nullptr);

// The first step whose verdict line says Failed, else a note of where a
// failed run stopped: "board identification" ("" for a run that passed).
std::string firstFailedStep(const Outcome &o);

// The lines of b that a differ from those of a: "-" lines a has and b
// lacks, "+" lines b has and a lacks, in order (a longest-common-subsequence diff).
std::vector<std::string> lineDiff(const std::vector<std::string> &a,
                                  const std::vector<std::string> &b);
std::vector<std::string> splitLines(const std::string &text);

// ---- dictionaries ------------------------------------------------------------------
// Every single defect of a type run once, and the diagnostic classes: the
// defects whose runs print the same output. Class 0 is the healthy
// board's output, whether or not a defect prints it too.
struct Dictionary {
    std::string type;
    int dbg = 1;
    Outcome healthy;
    std::vector<boardsim::DefectInfo> defects;
    std::vector<Outcome> runs;              // by defect
    std::vector<size_t> cls;                // each defect's class
    std::vector<std::string> class_out;     // each class's output
    std::vector<std::vector<size_t>> members;  // each class's defects
    std::vector<std::vector<std::string>> class_lines;  // each class's output by line
    std::set<std::string> known;  // every line some run of this type prints
};

bool buildDictionaries(const std::vector<std::string> &types, int dbg, int workers,
                       std::vector<Dictionary> &out, std::string &err,
                       const std::function<void(size_t done, size_t total)> &progress = nullptr);

// ---- diagnosis -----------------------------------------------------------------------
enum class Verdict {
    EMPTY,    // the log holds no lines
    NOT_RUN,  // no line of it is one the self-test prints on this type
    HEALTHY,  // it is a healthy board's output
    EXACT,    // single defects print exactly it
    NEAREST,  // none does; these come closest
};

struct Candidate {
    std::vector<size_t> defects;     // one defect, or two with --pairs
    std::vector<std::string> diff;   // how its output differs from the log's
};

struct Diagnosis {
    Verdict verdict = Verdict::EMPTY;
    std::vector<Candidate> candidates;  // most likely first
};

// The run's lines in a log, as a field log has them: shell prompts and
// other lines around them, line ends of either kind.
Diagnosis diagnose(const Dictionary &d, const std::string &log);
// With pairs: pairs of the defects nearest to the log are run and matched too.
bool diagnosePairs(const Dictionary &d, const std::string &log, int workers, Diagnosis &out,
                   std::string &err);
// Rank of a defect's kind among the causes of a failure seen in the field:
// lower is likelier.
int likelihood(const std::string &name);

}  // namespace boardsim_cli

#endif
