// A repair depot's logs, many boards' of one each, diagnosed in one
// process: the dictionaries made once and shared by every log, a log text
// met before answered as it was, and what the boards' verdicts add up to
// per type (the units that fail most, as a Pareto table and chart).
#ifndef ANALYSIS_BATCH_H
#define ANALYSIS_BATCH_H

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/rates.h"
#include "analysis/verdict.h"

namespace analysis {

struct BatchUnit {
    std::string unit, about;
    double p = 0;     // P(unit | log)
    int percent = 0;  // whole percents that sum to 100 over the units
};

// What a batch says of one log: its board's type, the self-test's levels
// that fit, the verdict and the units most likely first, the command to
// run next; or why it was not diagnosed.
struct BatchAnswer {
    std::string error;  // not diagnosed: why (without the log's name)
    std::string type;
    std::vector<int> levels;
    std::string verdict;
    std::vector<BatchUnit> units;
    std::vector<std::string> next;  // empty: none
};

struct Batch {
    Request q;  // its cache is set by diagnoseInBatch
    const RateTable *rates = &builtInRates();
    DictionaryCache cache;
    std::unordered_map<std::string, BatchAnswer> memo;  // by the log's text
    size_t diagnosed = 0;                               // texts diagnosed, the others met before
};

// The answer for the log as `diagnose --json` would give it alone.
BatchAnswer diagnoseInBatch(Batch &b, const LogText &log);

// One JSON line: the log's file and its answer.
void jsonBatchLine(FILE *out, const std::string &file, const BatchAnswer &a);

// The boards whose likeliest unit is this one.
struct ParetoRow {
    std::string unit, about;
    size_t boards = 0;
};

struct TypeSummary {
    std::string type;
    size_t boards = 0, healthy = 0, failing = 0;
    std::vector<ParetoRow> pareto;  // most boards first; equal counts by unit name
};

// Per type, in the order of the board types: the logs not diagnosed count
// in none.
std::vector<TypeSummary> summarize(const std::vector<BatchAnswer> &answers);

// One JSON line of a type's summary; shares are of its failing boards.
void jsonSummaryLine(FILE *out, const TypeSummary &s);

// The summaries as a page that needs nothing but itself: per type a table
// and a Pareto chart as inline SVG, a bar per unit as tall as its count.
void htmlReport(FILE *out, const std::vector<TypeSummary> &summaries, size_t logs,
                size_t errors);

}  // namespace analysis

#endif
