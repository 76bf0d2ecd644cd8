// Matching a log's lines of the tool against the dictionaries: the runs
// it holds, each with the classes that print it (or the nearest), and the
// board types and defects each run allows.
#ifndef ANALYSIS_RUN_MATCH_H
#define ANALYSIS_RUN_MATCH_H

#include <set>
#include <string>
#include <vector>

#include "analysis/diagnosis.h"
#include "analysis/tool_lines.h"

namespace analysis {

// The runs of log number `log` (its lines of the tool, as read from
// `text`), each looked up as on a fresh board among the self-test's
// dictionaries and those of the other command lines the log shows.
std::vector<LogRun> runsOf(size_t log, const std::vector<ToolLine> &lines,
                           const std::vector<Dictionary> &dicts, const LogText &text);

// The board types of the dictionaries that fit a run.
std::set<std::string> typesOf(const std::vector<Dictionary> &dicts, const LogRun &r);

// The defects that print a run, on boards of one type: every class of
// an exact fit, or the nearest class of those that fit.
DefectSet runDefects(const std::vector<Dictionary> &dicts, const LogRun &r, const std::string &type);

}  // namespace analysis

#endif
