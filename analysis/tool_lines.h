// The lines of a field log that the tool printed, found among what else a
// console shows: a prompt or a timestamp before a line, the kernel's lines
// between the tool's (even in the middle of one), lines wrapped at the
// terminal's width. What is not the tool's is set aside.
#ifndef ANALYSIS_TOOL_LINES_H
#define ANALYSIS_TOOL_LINES_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/dictionary.h"
#include "analysis/field_log.h"

namespace analysis {

// Every line some dictionary's run prints, as compared (the dictionaries'
// own sets, not copied), and what tells quickly that text is none of them.
struct Vocabulary {
    const std::vector<Dictionary> &dicts;
    ContentShapes content;  // of every dictionary
    bool first[256] = {};   // the characters such a line can begin with
    std::vector<bool> lengths;  // the lengths of the lines known as printed
    size_t longest = 0;     // no line of the tool's is longer, as printed
    std::vector<std::string> printed;  // each line the runs print, once
    std::unordered_set<std::string> tails;  // the last characters of each (up to TAIL)
    std::unordered_set<std::string> shapes;  // of each (lineShape): a line the tool prints
                                             // with other numbers is the tool's too

    explicit Vocabulary(const std::vector<Dictionary> &ds);
    bool knows(std::string_view text) const;   // a line the tool prints
    bool begins(std::string_view text) const;  // the start of one, longer than it: a line cut short
    bool ends(std::string_view text) const;    // text may end one
    // Where the tool's line begins in this one: the first position from
    // which the rest is a line the tool prints; npos for none.
    size_t start(std::string_view line) const;
};

struct ToolLine {
    size_t number;         // in the log, from 1
    size_t last;           // its last piece's line, for a line put back together
    std::string text;      // the line without what came before the tool's text
    std::string prefix;
    bool known = false;    // else a line of the tool's shape that no run prints
    bool partial = false;  // the log's cut last line, the start of a line the tool prints
};

struct LogLines {
    std::vector<ToolLine> tool;  // the tool's lines, in order
    std::vector<size_t> aside;   // the lines set aside, by number
    std::vector<std::string> aside_text;
    size_t joined = 0;           // lines put back together from pieces
};

// The tool's lines of the log, each without what came before it (a
// prompt, a timestamp), a line the console cut (wrapped, or broken by the
// kernel's line) put back together where its pieces make a line the tool
// prints; the other non-blank lines set aside.
LogLines toolLines(const FieldLog &log, const Vocabulary &v);

// A line that bears a kernel's timestamp ("[  142.068130] ..."), after
// whatever prefix.
bool kernelLine(std::string_view line);

}  // namespace analysis

#endif
