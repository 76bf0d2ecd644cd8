// The command to run next on a board whose log leaves candidates in more
// than one unit: of the commands of the tool that change nothing on the
// board (and corvanEnetSel when asked for), the one whose simulated
// outputs on the candidates, each on the board as the logged runs left
// it, split them into the fewest units, most likely first; and what each
// output it can give would mean.
#ifndef ANALYSIS_NEXT_COMMAND_H
#define ANALYSIS_NEXT_COMMAND_H

#include <string>
#include <vector>

#include "analysis/coverage.h"
#include "analysis/diagnosis.h"

namespace analysis {

// The entries of the dictionary that hold candidates of the set, memory
// cells cut down to those in it.
std::vector<Entry> candidateEntries(const Dictionary &d, const DefectSet &s);

// What the next command is tried on: a candidate defect on the board as
// the runs it made left it. One defect can be a candidate after two
// histories of the board, which may answer a command differently.
struct Candidate {
    Entry entry;
    Commands before;
};

// The candidates of a diagnosis, each after the runs of each story of the
// board that it explains; on a diagnosis that no story explains, those of
// the taken dictionary on a fresh board.
std::vector<Candidate> candidatesOf(const std::vector<Dictionary> &dicts, const Diagnosis &g,
                                    const Dictionary &taken);

// The outputs the command can give that leave the same units, and the
// candidates they would leave.
struct Answer {
    std::string shows;  // what sets them apart from the other answers' outputs
    int status = 0;
    size_t outputs = 1; // outputs of the command that give this answer
    std::string out;    // the output as its first candidate printed it
    std::vector<size_t> candidates;  // indices into the candidates tried
    std::vector<size_t> units;
    size_t defects = 0;
};

struct NextCommand {
    std::vector<std::string> argv;  // empty: no command tells the candidates apart
    std::vector<Answer> answers;    // the likeliest first
    size_t units_now = 0;           // units the candidates are in now
};

struct NextOptions {
    std::vector<std::vector<std::string>> done;  // command lines whose logs are in
    bool enet_sel = false;                       // corvanEnetSel may be run (it changes the board)
    int workers = 0;
};

// The commands to choose among on a board of this type.
std::vector<std::vector<std::string>> nextCommands(const std::string &type, const NextOptions &o);

// The best next command for these candidates of a board of d's type, each
// run after the runs the candidate made. A defect that is a candidate
// twice and answers every command alike after both histories is kept once.
bool suggestNext(const Dictionary &d, std::vector<Candidate> &candidates, const NextOptions &o,
                 NextCommand &out, std::string &err);

// How far the suggested commands isolate the detected defects of a
// dictionary: after the log alone, one command more, and each defect's
// number of extra commands until one unit is left (if it ever is).
struct NextCounts {
    size_t detected = 0;
    size_t alone = 0;       // one unit with the log alone
    size_t one_more = 0;    // one unit with the log and at most one command
    size_t three_more = 0;  // at most three units with the log and at most one command
    size_t extra_sum = 0;   // extra commands, over the defects that reach one unit
    size_t reached = 0;     // defects that reach one unit
    size_t never = 0;       // defects that never do
    size_t worst = 0;       // the most extra commands a defect that reaches one unit needs
    std::string meanText() const;
};
struct NextFigures {
    NextCounts all, without_cells;
    FirstFix first_fix;  // with the log and at most one command
    std::vector<std::string> stuck;  // classes no command splits into single units
};
// Each planted defect's log is its run on a fresh board; the candidates
// are those that print it fresh and, with `again` (the self-test's
// dictionary on a board that has run it once), those that print it after
// an earlier self-test. The suggested commands are followed on one board,
// each after the last. The first-time fix weighs the defects by `rates`.
bool nextFigures(const Dictionary &d, const Dictionary *again, int workers, NextFigures &out,
                 std::string &err, const RateTable &rates = builtInRates());

}  // namespace analysis

#endif
