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

// A line ends at LF, CR LF, CR CR LF, or a CR that no LF follows (a
// console that sends CR alone).
struct FieldLog {
    std::vector<std::string> lines;  // cleaned, in order (line k of the file is lines[k - 1])
    std::vector<std::string> raw;    // the same with the blanks at their ends kept
    bool cut = false;                // its last line has no line end
};
FieldLog readFieldLog(const std::string &text);

// The bytes of a capture as the text of a console: UTF-16 (little or big
// endian, with or without a byte-order mark) decoded to UTF-8, stray NUL
// bytes dropped; `notes` say what was done. False, with what the bytes
// hold, for a file that is still not text after that.
bool decodeLog(const std::string &bytes, std::string &text, std::vector<std::string> &notes,
               std::string &err);

}  // namespace analysis

#endif
