// The whole diagnosis of one board's logs as one result, which the text
// report and the JSON both print: the runs looked up in order on one
// board, pairs of defects where asked for and no single one prints the
// log, and the command to run next. Which answer stands is decided here:
// pairs that print the failing run exactly stand over single defects that
// print something near it; single defects' units are weighed by the
// failure rates, most likely first, and an exact verdict says whether the
// next command is worth running before a unit is replaced.
#ifndef ANALYSIS_VERDICT_H
#define ANALYSIS_VERDICT_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/diagnosis.h"
#include "analysis/next_command.h"
#include "analysis/pairs.h"
#include "analysis/rates.h"

namespace analysis {

struct Request {
    Ask ask;
    int workers = 0;
    bool pairs = false;  // try pairs of defects when no single one prints the log
    size_t pool = 40;
    bool enet_sel = false;
    const RateTable *rates = nullptr;  // the units weighed by; null: the built-in table
    DictionaryCache *cache = nullptr;  // a batch's dictionaries, taken before any is made
};

// How sure a replacement must be to be made without running the next
// command first: the likeliest unit at 90% or more (its whole percentage,
// as printed), or the next command's log expected to make it so.
constexpr int SURE_PERCENT = 90;

struct Result {
    std::vector<Dictionary> dicts;
    // EXACT, NEAREST: its units weighed by the rates, most likely first;
    // PAIRS: the pairs' units, most likely pair first, not weighed.
    Diagnosis g;
    size_t taken = SIZE_MAX;  // the dictionary of the type whose defects are named
    bool tried_pairs = false;
    PairsResult pairs;
    std::vector<Candidate> tried;  // the candidates the next command was tried on
    NextCommand next;
    // EXACT with a next command: the chance that the unit likeliest once its
    // log is in holds the defect (sureAfter); -1 without one.
    double sure_after_next = -1;
    // EXACT: the likeliest unit is below SURE_PERCENT and the next command
    // is expected to lift it there: run it before replacing the unit.
    bool run_next_first = false;
    const Dictionary *dictionary() const { return taken < dicts.size() ? &dicts[taken] : nullptr; }
};

// The units of the diagnosis's candidates, most likely first by the
// rates (unitChances), each with its chance and whole percentage.
void weighUnits(const Dictionary &d, const RateTable &r, Diagnosis &g);

// The chance of replacing the right unit when the next command is run
// first and the unit likeliest after its answer is replaced: over the
// answers it can give, the rates of the likeliest unit's candidates in
// each answer summed, over those of all candidates (each defect counting
// alike when none has a rate; a defect that is a candidate after two
// histories that answer apart is split between them). Weighed alike, it
// is never below the likeliest unit's chance now: an answer can only
// sharpen the choice.
double sureAfter(const Dictionary &d, const std::vector<Candidate> &tried, const NextCommand &n,
                 const RateTable &r);

const char *verdictName(Verdict v);  // as the JSON names it

// False with a message when runs could not be made.
bool diagnoseBoard(const std::vector<LogText> &logs, const Request &q, Result &out,
                   std::string &err);

}  // namespace analysis

#endif
