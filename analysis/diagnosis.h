// Looking field logs up in the fault dictionaries: the runs of the tool in
// each log, the board type and command each shows, the defects that print
// exactly what the board printed, and the units those belong to.
#ifndef ANALYSIS_DIAGNOSIS_H
#define ANALYSIS_DIAGNOSIS_H

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/dictionary.h"
#include "analysis/field_log.h"

namespace analysis {

// Single defects of one board type: by name, and memory cells by device,
// bit and stuck value.
struct DefectSet {
    std::set<std::string> singles;
    std::map<std::tuple<int, int, int>, ByteRanges> cells;
    void add(const Entry &e);
    void unite(const DefectSet &o);
    void intersect(const DefectSet &o);
    bool has(const Entry &e) const;  // all of e's defects
    size_t count() const;
    bool empty() const { return count() == 0; }
};

// A dictionary that prints a run: its classes that print it (for a run the
// log cuts short, those that begin so), or if none does, the nearest.
struct RunFit {
    size_t dict;
    std::vector<size_t> classes;
    bool exact = true;
    std::vector<std::string> diff;  // not exact: the nearest class's output (-) and the run (+)
    size_t closeness = 0;           // not exact: how near its differing lines come to the log's
};

struct LogRun {
    size_t log = 0;               // which log
    size_t first = 0, last = 0;   // its lines in that log, from 1
    std::vector<std::string> lines;
    bool cut = false;             // the log ends before the run does
    bool last_line_cut = false;   // its last line is cut short
    std::vector<RunFit> fits;     // those that fit best
    bool healthy() const;         // every fit is the healthy output
};

enum class Verdict {
    EMPTY,    // no log holds a line
    NOT_RUN,  // no line of them is one the tool prints
    HEALTHY,  // every run is a healthy board's output
    EXACT,    // defects print exactly the failing runs
    NEAREST,  // none does; the nearest are the candidates
};

// A unit with the candidate defects that it holds.
struct UnitCandidates {
    size_t unit;
    size_t defects;
    int rank;  // the likeliest kind among them (likelihood)
};

struct Diagnosis {
    Verdict verdict = Verdict::EMPTY;
    std::string type;                // the board type taken
    std::vector<std::string> other_types;  // types that fit as well
    std::vector<LogRun> runs;        // every run of every log, in order
    std::vector<size_t> failing;     // the runs that show the failure
    DefectSet candidates;            // of `type`
    std::vector<UnitCandidates> units;  // most likely first
    std::vector<std::string> notes;  // what the reader should know: a cut line, a hint
};

struct LogText {
    std::string name;
    std::string text;
};

// What the caller asks: the types and -dbg levels of the self-test to try
// (empty: all), and those the user gave, which fit as they are and get a
// hint when another fits better.
struct Ask {
    std::vector<std::string> types;
    int dbg = -1;
};

// The setups of the dictionaries a diagnosis of these logs needs: the
// self-test on the types and levels whose healthy run a log follows
// furthest from where such a run starts (the cheap levels if none does;
// `followed` tells whether one did), and the vpdRead and corvanEnetSel
// command lines the logs show.
std::vector<Setup> setupsFor(const std::vector<LogText> &logs, const Ask &ask,
                           bool *followed = nullptr);

Diagnosis diagnose(const std::vector<Dictionary> &dicts, const std::vector<LogText> &logs,
                   const Ask &ask);

// Rank of a defect's kind among the causes of a failure seen in the field:
// lower is likelier.
int likelihood(const std::string &name);
int likelihood(boardsim::DefectKind kind);

// The entries of a dictionary that are all in the set, most likely first.
std::vector<size_t> entriesIn(const Dictionary &d, const DefectSet &s);

}  // namespace analysis

#endif
