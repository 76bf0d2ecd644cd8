// The fault dictionary: the self-test run in process on fresh in-memory
// boards, once healthy and once per defect (or set of defects), over
// forked worker processes, and what each run printed and left behind.
#ifndef ANALYSIS_DICTIONARY_H
#define ANALYSIS_DICTIONARY_H

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analysis/lines.h"
#include "analysis/workers.h"
#include "platform/sim/boardsim.h"
#include "platform/sim/defects.h"

namespace analysis {

// The defects of a type as `boardsim defects` lists them.
std::vector<boardsim::DefectInfo> defectsOfType(const std::string &type);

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

}  // namespace analysis

#endif
