// Lines of a command's output, and the difference of two outputs.
#ifndef ANALYSIS_LINES_H
#define ANALYSIS_LINES_H

#include <string>
#include <vector>

namespace analysis {

// Lines without their line ends; a last line without one counts.
std::vector<std::string> splitLines(const std::string &text);

// The lines of b that differ from those of a: "-" lines a has and b
// lacks, "+" lines b has and a lacks, in order: a shortest edit script.
// Past `limit` differing lines it gives up on the middle: every line of a
// and b there is listed as differing, which still ranks as far away.
std::vector<std::string> lineDiff(const std::vector<std::string> &a,
                                  const std::vector<std::string> &b, size_t limit = 400);

}  // namespace analysis

#endif
