// Looking field logs up in the fault dictionaries: the runs of the tool in
// each log, the board type and command each shows, the defects that print
// exactly what the board printed, and the units those belong to.
#ifndef ANALYSIS_DIAGNOSIS_H
#define ANALYSIS_DIAGNOSIS_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/dictionary.h"
#include "analysis/field_log.h"

namespace analysis {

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
    // On one board in order: the dictionary and class that print it after
    // the runs before it (-1: none does, or it is left out).
    int in_order_dict = -1;
    size_t in_order_class = 0;
    bool healthy() const;         // every fit is the healthy output
};

enum class Verdict {
    EMPTY,    // no log holds a line
    NOT_RUN,  // no line of them is one the tool prints
    HEALTHY,  // every run is a healthy board's output
    EXACT,    // defects print exactly the failing runs
    NEAREST,  // none does; the nearest are the candidates
    PAIRS,    // none does; pairs of defects print the failing run exactly (Result)
    APART,    // the runs cannot come from one board: `apart` says which
};

// A unit with the candidate defects that it holds.
struct UnitCandidates {
    size_t unit;
    size_t defects;
    int rank;          // the likeliest kind among them (likelihood)
    double p = -1;     // P(unit | logs) by the failure rates; -1: not weighed
    int percent = -1;  // p as a whole percentage, those of a diagnosis summing to 100
};

// One history of the board that explains the logs: what it ran before the
// first run taken, the command lines of the runs taken, in order, and the
// defects that print every one of them so, each run after the last.
struct Story {
    Commands history;
    Commands runs;
    size_t dict = 0;  // the dictionary of the last run taken
    DefectSet candidates;
    Commands after() const;  // what the board has run: the history, then the runs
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
    std::vector<Story> stories;      // on one board; empty when no history explains the runs
    std::string apart;               // APART: the logs and lines that cannot be of one board
};

// A log read once: its lines, and the command lines they show for each
// set of VPD devices a type has, shared by every stage of a diagnosis.
struct ReadLog {
    FieldLog lines;
    // By the devices' sizes as text (the cross compiler's library compares
    // vectors of wider elements by too few bytes).
    std::map<std::string, std::vector<std::vector<std::string>>> commands;
};

struct LogText {
    std::string name;
    std::string text;
    std::vector<std::string> notes = {};  // how its bytes were read (decodeLog)
    // Read on first use; copies share it.
    const FieldLog &lines() const;
    // otherCommands of its lines on a type with these VPD devices.
    const std::vector<std::vector<std::string>> &commands(const std::vector<size_t> &devices) const;
    mutable std::shared_ptr<ReadLog> read = {};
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

// ---- the runs in order on one board
//
// The logs of a board are runs made on one board, one after another, and
// the board keeps what each run leaves (a failed Corvan I2C test leaves
// the CPLD's interrupt mask held at 0xff for the next run to print). A
// defect explains the logs when it prints each run so on a board that
// made the runs before it, in the order given. The first log need not be
// the board's first run: the board may be fresh, or have run the self-test
// once before at the first run's level (at -dbg 0 when the first run is of
// another command).

// What a board may have run before the first log whose run is `first`.
std::vector<Commands> historiesBefore(const Setup &first);

// Whole dictionaries kept from one diagnosis for the next, as a batch of
// logs of many boards has them: a diagnosis takes the ones it needs from
// here before it makes any, and the caller puts them back (keepWhole) once
// the result is printed. A dictionary costs far more to make than to move.
struct DictionaryCache {
    std::vector<Dictionary> kept;
    size_t made = 0;  // dictionaries made because none was kept
};

// Moves the whole dictionaries of `dicts` into the cache; the partial ones
// (made for one story's defects) are dropped.
void keepWhole(std::vector<Dictionary> &dicts, DictionaryCache &cache);

// The diagnosis of the logs' runs looked up one by one (diagnose), narrowed
// to the defects that print them in order on one board, every history
// counted; the dictionaries that needs are made over `workers` and added
// to dicts. When no defect prints every run so, the runs from a later one
// on are taken, with a note (the defect may have come after the runs left
// out); when none prints even the last failing run so, the runs stay as
// looked up one by one, with a note. False with a message when the runs
// could not be made.
bool onOneBoard(std::vector<Dictionary> &dicts, const std::vector<LogText> &logs, Diagnosis &g,
                int workers, std::string &err, DictionaryCache *cache = nullptr);

// The whole diagnosis: the dictionaries the logs need that dicts lacks are
// made over `workers` and added, the runs looked up one by one, then
// taken in order on one board. False with a message when the runs could
// not be made. With a cache, the dictionaries it keeps are taken first.
bool diagnoseLogs(const std::vector<LogText> &logs, const Ask &ask, int workers,
                  std::vector<Dictionary> &dicts, Diagnosis &g, std::string &err,
                  DictionaryCache *cache = nullptr);

// ---- shared by the steps of a diagnosis

// "a.log lines 1-64"
std::string where(const std::vector<LogText> &logs, const LogRun &r);
std::string linesText(const LogRun &r);  // "lines 1-64"
// "a, b and c"
std::string listOf(const std::vector<std::string> &items);
// No one board explains the runs: the verdict says so, with why, and
// names no unit.
Diagnosis &apart(Diagnosis &g, const std::string &why);

// Rank of a defect's kind among the causes of a failure seen in the field:
// lower is likelier.
int likelihood(boardsim::DefectKind kind);

// The units that hold the set's defects, most likely first.
std::vector<UnitCandidates> unitsOf(const Dictionary &d, const DefectSet &s);

// The entries of a dictionary that are all in the set, most likely first.
std::vector<size_t> entriesIn(const Dictionary &d, const DefectSet &s);

}  // namespace analysis

#endif
