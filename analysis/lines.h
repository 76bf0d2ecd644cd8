// Lines of a command's output, and the difference of two outputs.
#ifndef ANALYSIS_LINES_H
#define ANALYSIS_LINES_H

#include <string>
#include <unordered_set>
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

// Appends item to out, after sep when out holds something already.
void joinTo(std::string &out, const char *sep, const std::string &item);

// The line with every word that is a number (decimal, hexadecimal, with
// or without 0x) made "#": "Addr 10: ff 3a" and "Addr 20: 00 00" alike.
std::string lineShape(const std::string &line);

// Lines that show what a board's memory holds (a dump, the bytes a test
// saved) differ from board to board whatever its defects. They are known
// by their shapes, and compared as shapes: the numbers in them are the
// board's content, not its faults.
struct ContentShapes {
    std::unordered_set<std::string> shapes;
    std::unordered_set<std::string> first_words;  // of such lines: most others are ruled out by it
    std::string mask(const std::string &line) const;  // the shape, for such a line
    void add(const std::string &line);                // a content line
};
// The shapes of the lines by which two runs of one command differ, each on
// a healthy board, the two boards' memory holding other content; none when
// the runs differ in more than their content lines.
ContentShapes contentShapes(const std::vector<std::string> &a, const std::vector<std::string> &b);

}  // namespace analysis

#endif
