// What a dictionary says of the self-test: the defects it detects on a
// fresh board, by kind; those it cannot tell apart; and how far a log
// isolates a detected defect: to one replaceable unit, to two, to three.
#ifndef ANALYSIS_COVERAGE_H
#define ANALYSIS_COVERAGE_H

#include <map>
#include <string>
#include <vector>

#include "analysis/dictionary.h"
#include "analysis/rates.h"

namespace analysis {

// Counts of single defects.
struct Counts {
    size_t defects = 0, detected = 0, identical = 0, differs = 0;
    size_t one = 0, two = 0, three = 0;  // detected ones whose log leaves at most 1, 2, 3 units
};

// The expected first-time fix: of the detected defects' rates (FIT), the
// part whose defect lies in the unit a repair bench would replace first,
// the likeliest one of the candidates left: by the rates, and by the order
// of kinds the diagnosis used before them (unitsOf).
struct FirstFix {
    double rate = 0, fixed = 0, fixed_by_kind = 0;
    // The planted defects, each of which leaves the candidates `left`.
    void add(const Dictionary &d, const DefectSet &left, const std::vector<const Entry *> &planted,
             const RateTable &r);
};

struct Figures {
    Counts all;
    FirstFix first_fix;  // with the log alone (firstFixOf)
    Counts kinds[boardsim::DEFECT_KINDS];
    size_t damage = 0;
    size_t classes = 0;
    size_t largest = 0;           // the most defects of one class other than the healthy one
    size_t detected_classes = 0;
    size_t largest_detected = 0;
    std::vector<std::pair<std::string, size_t>> steps;  // first failing step, in run order
    std::vector<std::pair<std::string, size_t>> damaged;  // register or image, the most first
    std::vector<std::string> other_type;  // "ext_id.b2=1 reads as quendel2: tests skipped, passes"
    std::vector<size_t> unit_defects;     // by unit of the family
};

// The figures of d. A log is isolated by the defects that print it: on a
// fresh board, and with `again` (the self-test's dictionary on a board
// that has run it once) those that print it after an earlier self-test,
// as the diagnosis takes them.
Figures figuresOf(const Dictionary &d, const Dictionary *again = nullptr);

// The units of the entries of a class, each once, with those of the
// classes of `again` that print the same.
std::vector<size_t> classUnits(const Dictionary &d, size_t cls, const Dictionary *again = nullptr);

// The candidates of a class's log: the defects that print it on a fresh
// board and, with `again`, those that print it after an earlier self-test.
DefectSet classDefects(const Dictionary &d, size_t cls, const Dictionary *again = nullptr);

// The first-time fix of d's detected defects by their logs alone, the
// candidates of each those of its class (classDefects).
FirstFix firstFixOf(const Dictionary &d, const Dictionary *again, const RateTable &r);

// The type a board of family f reads as with this ID strap defect
// ("ext_id.b2=1"); empty for another defect, or a strap that leaves the
// type as it is.
std::string strapReadsAs(const boardsim::Family *f, const std::string &defect);

// The strap defects of other types whose board reads as `type`: "ext_id.b2=1
// on a quendel board".
std::vector<std::string> strapsReadingAs(const std::string &type);

// n of d as a share with one decimal, "87.5%"; the same on every machine.
std::string share(size_t n, size_t d);
// The same of rates.
std::string rateShare(double n, double d);

}  // namespace analysis

#endif
