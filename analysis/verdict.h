// The whole diagnosis of one board's logs as one result, which the text
// report and the JSON both print: the runs looked up in order on one
// board, pairs of defects where asked for and no single one prints the
// log, and the command to run next. Which answer stands is decided here:
// pairs that print the failing run exactly stand over single defects that
// print something near it.
#ifndef ANALYSIS_VERDICT_H
#define ANALYSIS_VERDICT_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/diagnosis.h"
#include "analysis/next_command.h"
#include "analysis/pairs.h"

namespace analysis {

struct Request {
    Ask ask;
    int workers = 0;
    bool pairs = false;  // try pairs of defects when no single one prints the log
    size_t pool = 40;
    bool enet_sel = false;
    DictionaryCache *cache = nullptr;  // a batch's dictionaries, taken before any is made
};

struct Result {
    std::vector<Dictionary> dicts;
    Diagnosis g;  // PAIRS: its units are the pairs' units, most likely pair first
    size_t taken = SIZE_MAX;  // the dictionary of the type whose defects are named
    bool tried_pairs = false;
    PairsResult pairs;
    std::vector<Candidate> tried;  // the candidates the next command was tried on
    NextCommand next;
    const Dictionary *dictionary() const { return taken < dicts.size() ? &dicts[taken] : nullptr; }
};

const char *verdictName(Verdict v);  // as the JSON names it

// False with a message when runs could not be made.
bool diagnoseBoard(const std::vector<LogText> &logs, const Request &q, Result &out,
                   std::string &err);

}  // namespace analysis

#endif
