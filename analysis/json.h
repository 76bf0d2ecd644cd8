// The dictionaries, their figures and a diagnosis as JSON, for programs.
#ifndef ANALYSIS_JSON_H
#define ANALYSIS_JSON_H

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/coverage.h"
#include "analysis/diagnosis.h"
#include "analysis/next_command.h"
#include "analysis/verdict.h"

namespace analysis {

void jsonString(FILE *out, const std::string &s);
void jsonLines(FILE *out, const std::vector<std::string> &lines);

// One type's dictionary: its units, figures, and every entry with its
// class, status, first failing step, the lines by which its output differs
// from a healthy board's and its damage; memory cells as byte ranges.
void jsonDictionary(FILE *out, const Dictionary &d, const Figures &f, const NextFigures *next);

// A diagnosis: the runs found, the type and -dbg taken, the units with
// their candidate defects (of the pairs, when pairs stand) and chances,
// the pairs tried, the unit to replace, and the next command.
void jsonDiagnosis(FILE *out, const std::vector<LogText> &logs, const Result &r);

}  // namespace analysis

#endif
