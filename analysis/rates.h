// Failure rates of the boards' parts (failure_rates.txt, built in; a
// depot's own file read the same way), and how likely each unit is to hold
// the defect, given the candidate defects a diagnosis leaves.
#ifndef ANALYSIS_RATES_H
#define ANALYSIS_RATES_H

#include <array>
#include <map>
#include <string>
#include <vector>

#include "analysis/dictionary.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/model/model.h"

namespace analysis {

// What kind of part a unit is: the rates are given per kind.
enum class PartKind { EXPANDER, EEPROM, CPLD, SENSOR, LINE, STRAP, REGISTERS, FIXTURE };
constexpr int PART_KINDS = 8;
const char *partKindName(PartKind k);  // "expander", ... as the rates file has it
PartKind partKindOf(const std::string &unit);
const char *defectKindKey(boardsim::DefectKind k);  // "stuck_bit", ... as the rates file has it

// FIT of one single defect of each kind; negative: not given.
using KindRates = std::array<double, boardsim::DEFECT_KINDS>;

struct RateTable {
    std::array<KindRates, PART_KINDS> kinds;
    std::map<std::string, KindRates> units;       // by unit name, on every type
    std::map<std::string, KindRates> type_units;  // by "type/unit"
    RateTable();
};

// The built-in table, its text as failure_rates.txt has it.
const RateTable &builtInRates();
const char *builtInRatesText();

// Reads a rates file's text over `into`: the figures it gives replace
// those there. False with "NAME:LINE: what is wrong" on a bad line; `into`
// is then as it was.
bool parseRates(const std::string &text, const std::string &name, RateTable &into,
                std::string &err);
// The same from a file; a file it cannot read is refused.
bool loadRates(const std::string &path, RateTable &into, std::string &err);

// The rate of one single defect of this kind in this unit of a board type:
// the unit's own line, else its type's unit line, else its kind's; 0 when
// none gives one.
double defectRate(const RateTable &r, const std::string &type, const std::string &unit,
                  boardsim::DefectKind kind);

// The table as a rates file: the kinds, then the units' own lines.
std::string ratesText(const RateTable &r);

// A unit and how likely it holds the defect.
struct UnitChance {
    size_t unit;         // the family's unit
    size_t defects = 0;  // candidate single defects in it
    double rate = 0;     // their rates summed (FIT)
    double p = 0;        // P(unit | logs)
};

// The candidates' units, most likely first: P(unit | logs) is the sum of
// the rates of the unit's candidate defects over that of all candidates,
// so the chances sum to 1. Where no candidate has a rate, each defect
// counts alike. Equal chances keep the family's order of units.
std::vector<UnitChance> unitChances(const boardsim::Family *f, const DefectSet &candidates,
                                    const RateTable &r);

// Whole percentages of the chances that sum to 100 (the largest
// remainders rounded up), in the order given.
std::vector<int> wholePercents(const std::vector<UnitChance> &chances);

// ---- learning from a depot's repairs

// A confirmed repair: the candidate defects a board's logs left, and the
// unit whose replacement fixed the board.
struct Repair {
    const boardsim::Family *family = nullptr;
    DefectSet candidates;
    size_t unit = 0;  // the family's unit
};

// What the repairs say of one unit of a type: the boards it fixed, those
// the rates expected it to fix (its chances summed over the repairs), and
// the factor its rates took.
struct LearnedUnit {
    std::string type, unit;
    size_t fixed = 0;
    double expected = 0;
    double factor = 1;
};

// How many repairs the prior table weighs as: a depot's first few repairs
// move the rates a little, many repairs move them far.
constexpr double PRIOR_REPAIRS = 2;

// The prior table with the rates of each unit the repairs concern (one
// that fixed a board, or that some repair's candidates hold) scaled by
// (fixed + PRIOR_REPAIRS) / (expected + PRIOR_REPAIRS), as that type's
// unit lines: a unit that fixed more boards than the rates expected
// grows, one that fixed fewer shrinks. `learned` gets the figures.
RateTable learnRates(const std::vector<Repair> &repairs, const RateTable &prior,
                     std::vector<LearnedUnit> *learned = nullptr);

}  // namespace analysis

#endif
