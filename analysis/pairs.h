// Two defects at once, for a run that no single defect prints: pairs of
// the defects whose own runs print some of the lines by which the log
// differs from a healthy board's.
#ifndef ANALYSIS_PAIRS_H
#define ANALYSIS_PAIRS_H

#include <string>
#include <utility>
#include <vector>

#include "analysis/diagnosis.h"

namespace analysis {

struct PairsResult {
    std::vector<std::pair<size_t, size_t>> exact;  // entries of the dictionary, most likely first
    size_t pool = 0;   // the entries whose pairs were run
    size_t could = 0;  // the entries that print some of the log's lines
};

// The pairs among the `pool` entries likeliest to take part whose run
// prints exactly the run of the log.
bool tryPairs(const Dictionary &d, const LogRun &run, size_t pool, int workers, PairsResult &out,
              std::string &err);

}  // namespace analysis

#endif
