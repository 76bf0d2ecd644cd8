// A log as the field gives it: a terminal program's capture, with prompts,
// colours, carriage returns, stray blanks, a console's timestamps, several
// runs one after another, and perhaps a last line cut short.
#ifndef ANALYSIS_FIELD_LOG_H
#define ANALYSIS_FIELD_LOG_H

#include <string>
#include <vector>

namespace analysis {

// The line without ANSI escape sequences, carriage returns, and blanks and
// tabs at its end.
std::string cleanLine(const std::string &line);

struct FieldLog {
    std::vector<std::string> lines;  // cleaned, in order (line k of the file is lines[k - 1])
    bool cut = false;                // its last line has no line end
};
FieldLog readFieldLog(const std::string &text);

}  // namespace analysis

#endif
