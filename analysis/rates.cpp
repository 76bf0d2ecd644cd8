/*
 * Reads failure rates from text, looks one up for a given defect in a unit, and turns the rates
 * into chances of which unit holds the defect. A table has three layers, from a kind of part to a
 * unit name to a unit of one board type, and parseRates fills them while defectRate searches them
 * from the narrowest to the widest. A negative figure means not given and sends the search on to
 * the next layer. unitChances weighs a diagnosis's candidates by these rates, and learnRates
 * compares its chances with confirmed repairs to scale a prior table. ratesText writes a table
 * back in the form parseRates reads.
 */
#include "analysis/rates.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/sim/boardsim.h"

namespace analysis {

// Without extern a const array at namespace scope would be private to this file. It is read as a C
// string, so it must end with a zero byte.
extern const char failure_rates_text[];  // failure_rates.txt, built in

namespace {

// Indexed by the value of PartKind, so the order must follow that enum: the same names serve for
// reading and for writing a rates file.
const char *const PART_NAMES[PART_KINDS] = {"expander", "eeprom",    "cpld",   "sensor",
                                            "line",     "strap",     "registers", "fixture"};
// Indexed by the value of boardsim::DefectKind. If DEFECT_KINDS grows without a key here, the last
// entry is a null pointer, which parseRates would compare with a string.
const char *const DEFECT_KEYS[boardsim::DEFECT_KINDS] = {"stuck_bit", "id_strap", "open_wire",
                                                         "absent",    "cell",     "checksum"};

// The mark is -1 because 0 is a rate a file may give, and a given 0 ends the search in defectRate.
KindRates noRates()
{
    KindRates r;
    r.fill(-1);
    return r;
}

bool startsWith(const std::string &s, const char *head)
{
    // compare clips the count to the length of s, so a string shorter than head is simply unequal.
    return s.compare(0, strlen(head), head) == 0;
}

// Whether some board type has a unit of this name.
bool knownUnit(const std::string &unit)
{
    for (const std::string &t : boardsim::boardTypes()) {
        const boardsim::Family *f = boardsim::findFamily(t);
        // An index of nunits or more is taken as "no such unit", here and in parseRates.
        if (f != nullptr && boardsim::unitIndex(f, unit.c_str()) < f->nunits)
            return true;
    }
    return false;
}

// A rate as the file writes it: a plain decimal number, 0 or more.
bool parseRate(const std::string &word, double &out)
{
    // strtod alone would also take leading spaces, hex numbers, "inf" and "nan"; the character
    // check refuses them first.
    if (word.empty() || word.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return false;
    char *end = nullptr;
    out = strtod(word.c_str(), &end);
    // The whole word must be used up: "1-2" stops after the 1 and is refused. "1e999" overflows to
    // infinity and is refused too.
    return end == word.c_str() + word.size() && std::isfinite(out) && out >= 0;
}

std::string number(double v)
{
    char buf[64];
    // Six significant digits, so 1234567 is written as 1.23457e+06: rounded, but still a word
    // parseRate accepts.
    snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

const char *partKindName(PartKind k)
{
    return PART_NAMES[(int)k];
}

const char *defectKindKey(boardsim::DefectKind k)
{
    return DEFECT_KEYS[(int)k];
}

// A name that matches none of the tests counts as a LINE, not as an error, so a new unit that is
// another kind of part needs a test here.
PartKind partKindOf(const std::string &unit)
{
    if (startsWith(unit, "iox"))
        return PartKind::EXPANDER;
    if (unit == "vpd" || unit == "partner_vpd" || startsWith(unit, "seeprom"))
        return PartKind::EEPROM;
    if (unit == "cpld")
        return PartKind::CPLD;
    if (unit == "lm75")
        return PartKind::SENSOR;
    if (unit == "id_straps")
        return PartKind::STRAP;
    if (unit == "mm_registers")
        return PartKind::REGISTERS;
    if (unit == "iocard")
        return PartKind::FIXTURE;
    // wire.*, slot_lines, fixture_lines, reset_line
    return PartKind::LINE;
}

RateTable::RateTable()
{
    // A std::array of doubles starts with indeterminate values, so the "not given" mark has to be
    // set before anything is read.
    kinds.fill(noRates());
}

const char *builtInRatesText()
{
    return failure_rates_text;
}

const RateTable &builtInRates()
{
    // Parsed on the first call only; a local static is initialised once even when several threads
    // arrive together.
    static const RateTable table = [] {
        RateTable t;
        std::string err;
        if (!parseRates(failure_rates_text, "failure_rates.txt", t, err)) {
            fprintf(stderr, "boardsim: the built-in failure rates: %s\n", err.c_str());
            abort();  // a build that ships a bad table: a test catches it first
        }
        return t;
    }();
    return table;
}

bool parseRates(const std::string &text, const std::string &name, RateTable &into,
                std::string &err)
{
    // Lines are applied to a copy, so a bad line halfway through leaves the caller's table
    // untouched.
    RateTable t = into;
    // Holds this text's lines only: a figure already in `into` may be replaced, but the same
    // subject and defect twice in one text is an error.
    std::map<std::pair<std::string, int>, size_t> seen;  // subject, defect kind: line
    std::istringstream in(text);
    std::string line;
    size_t n = 0;
    // Captures n by reference, so the message carries the number of the line being read at that
    // moment.
    auto bad = [&](const std::string &what) {
        err = name + ":" + std::to_string(n) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        // Splitting at white space also drops the carriage return of a file with CRLF line ends,
        // which loadRates passes on unchanged.
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.empty())
            continue;
        if (w.size() != 3)
            return bad("a line is WHAT DEFECT RATE, not \"" + line + "\"");
        int kind = -1;
        for (int k = 0; k < boardsim::DEFECT_KINDS; ++k)
            if (w[1] == DEFECT_KEYS[k])
                kind = k;
        if (kind < 0)
            return bad("no defect kind \"" + w[1] +
                       "\" (stuck_bit, id_strap, open_wire, absent, cell, checksum)");
        double rate = 0;
        if (!parseRate(w[2], rate))
            return bad("the rate \"" + w[2] + "\" is not a number of 0 or more");
        // emplace does not overwrite, so after a repeat it->second is still the line that gave the
        // figure first.
        auto [it, fresh] = seen.emplace(std::make_pair(w[0], kind), n);
        if (!fresh)
            return bad(w[0] + " " + w[1] + " is given twice (first on line " +
                       std::to_string(it->second) + ")");
        int part = -1;
        for (int k = 0; k < PART_KINDS; ++k)
            if (w[0] == PART_NAMES[k])
                part = k;
        size_t slash = w[0].find('/');
        // Kind names come first: "cpld" is also a unit name to partKindOf, and such a line sets
        // the rate of the kind.
        if (part >= 0) {
            t.kinds[(size_t)part][(size_t)kind] = rate;
        } else if (slash != std::string::npos) {
            std::string type = w[0].substr(0, slash), unit = w[0].substr(slash + 1);
            const boardsim::Family *f = boardsim::findFamily(type);
            if (f == nullptr)
                return bad("no board type \"" + type + "\"");
            if (boardsim::unitIndex(f, unit.c_str()) >= f->nunits)
                return bad("a " + type + " board has no unit \"" + unit + "\"");
            // Finds the row that an earlier line made, or adds one with nothing given, so several
            // lines can fill in different defects of one unit.
            auto &r = t.type_units.emplace(w[0], noRates()).first->second;
            r[(size_t)kind] = rate;
        } else {
            if (!knownUnit(w[0]))
                return bad("\"" + w[0] +
                           "\" is no kind of part (expander, eeprom, cpld, sensor, line, strap, "
                           "registers, fixture) and no board type's unit");
            auto &r = t.units.emplace(w[0], noRates()).first->second;
            r[(size_t)kind] = rate;
        }
    }
    into = std::move(t);
    return true;
}

bool loadRates(const std::string &path, RateTable &into, std::string &err)
{
    // A folder opens, and reads as an empty file would.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        err = path + ": a folder, not a rates file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = path + ": cannot read";
        return false;
    }
    std::ostringstream text;
    // An empty file inserts nothing, which sets the fail bit of text and not of in; it then parses
    // as no lines and changes no rate.
    text << in.rdbuf();
    if (in.bad()) {
        err = path + ": cannot read";
        return false;
    }
    return parseRates(text.str(), path, into, err);
}

// The search falls through for each defect kind separately: a type/unit row that gives only
// stuck_bit still leaves open_wire to the unit's row, then to the kind of part.
double defectRate(const RateTable &r, const std::string &type, const std::string &unit,
                  boardsim::DefectKind kind)
{
    size_t k = (size_t)kind;
    auto tu = r.type_units.find(type + "/" + unit);
    if (tu != r.type_units.end() && tu->second[k] >= 0)
        return tu->second[k];
    auto u = r.units.find(unit);
    if (u != r.units.end() && u->second[k] >= 0)
        return u->second[k];
    double v = r.kinds[(size_t)partKindOf(unit)][k];
    return v >= 0 ? v : 0;
}

std::string ratesText(const RateTable &r)
{
    std::string out;
    auto put = [&](const std::string &what, const KindRates &rates) {
        for (int k = 0; k < boardsim::DEFECT_KINDS; ++k) {
            // Figures not given are left out, so reading the text back does not turn them into
            // zeros.
            if (rates[(size_t)k] < 0)
                continue;
            char buf[160];
            snprintf(buf, sizeof buf, "%-24s %-10s %s\n", what.c_str(), DEFECT_KEYS[k],
                     number(rates[(size_t)k]).c_str());
            out += buf;
        }
    };
    for (int p = 0; p < PART_KINDS; ++p)
        put(PART_NAMES[p], r.kinds[(size_t)p]);
    for (const auto &[unit, rates] : r.units)
        put(unit, rates);
    for (const auto &[unit, rates] : r.type_units)
        put(unit, rates);
    return out;
}

std::vector<UnitChance> unitChances(const boardsim::Family *f, const DefectSet &candidates,
                                    const RateTable &r)
{
    std::vector<UnitChance> by_unit(f->nunits);
    for (size_t u = 0; u < f->nunits; ++u)
        by_unit[u].unit = u;
    const std::string type = f->type;
    // Adds n candidates of one kind to a unit; cell defects come in bulk, so the rate is
    // multiplied by n instead of added n times.
    auto add = [&](size_t unit, boardsim::DefectKind kind, size_t n) {
        if (unit >= by_unit.size() || n == 0)
            return;
        by_unit[unit].defects += n;
        by_unit[unit].rate += (double)n * defectRate(r, type, f->units[unit].name, kind);
    };
    for (const boardsim::DefectInfo &x : boardsim::listDefects(f))
        if (candidates.singles.count(x.name) != 0)
            add(x.unit, x.kind, 1);
    for (const boardsim::CellDevice &c : boardsim::cellDevices(f))
        for (const auto &[key, bytes] : candidates.cells)
            if (std::get<0>(key) == c.image)
                add(c.unit, boardsim::DefectKind::CELL, rangeCount(bytes));
    std::vector<UnitChance> out;
    double total = 0;
    size_t defects = 0;
    for (const UnitChance &u : by_unit) {
        if (u.defects == 0)
            continue;
        out.push_back(u);
        total += u.rate;
        defects += u.defects;
    }
    // Rates of 6, 3 and 1 give 0.6, 0.3 and 0.1. If the rates sum to 0, units with 3 and 1
    // candidates get 0.75 and 0.25; the divisor is not 0, as units without candidates were dropped
    // above.
    for (UnitChance &u : out)
        u.p = total > 0 ? u.rate / total : (double)u.defects / (double)defects;
    std::stable_sort(out.begin(), out.end(),
                     [](const UnitChance &a, const UnitChance &b) { return a.p > b.p; });
    return out;
}

// Rounds down, then hands the missing points to the largest remainders: 45.6, 33.7 and 20.7 become
// 45, 33 and 20, which is 98, and the two remainders of 0.7 take a point each, giving 45, 34 and
// 21.
std::vector<int> wholePercents(const std::vector<UnitChance> &chances)
{
    std::vector<int> out;
    std::vector<std::pair<double, size_t>> rest;
    int sum = 0;
    for (size_t i = 0; i < chances.size(); ++i) {
        double pc = chances[i].p * 100;
        int whole = (int)std::floor(pc);
        out.push_back(whole);
        sum += whole;
        rest.push_back({pc - whole, i});
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    // k wraps round in case more points are missing than there are entries. The test for empty
    // keeps rest[0] from being read when there is none.
    for (size_t k = 0; sum < 100 && !chances.empty(); k = (k + 1) % rest.size(), ++sum)
        ++out[rest[k].second];
    return out;
}

RateTable learnRates(const std::vector<Repair> &repairs, const RateTable &prior,
                     std::vector<LearnedUnit> *learned)
{
    // By type and unit: fixed, expected.
    std::map<std::pair<std::string, size_t>, std::pair<size_t, double>> seen;
    std::map<std::string, const boardsim::Family *> families;
    for (const Repair &r : repairs) {
        if (r.family == nullptr)
            continue;
        families[r.family->type] = r.family;
        // Counted even if the unit was not among the repair's candidates; its expected figure may
        // then stay 0.
        seen[{r.family->type, r.unit}].first += 1;
        // The chances come from prior, not from the table being built, so the order of the repairs
        // does not change which rates they are judged by.
        for (const UnitChance &u : unitChances(r.family, r.candidates, prior))
            seen[{r.family->type, u.unit}].second += u.p;
    }
    RateTable out = prior;
    for (const auto &[key, counts] : seen) {
        const boardsim::Family *f = families[key.first];
        if (key.second >= f->nunits)
            continue;
        LearnedUnit l{key.first, f->units[key.second].name, counts.first, counts.second, 1};
        // Fixed 3 against expected 1 gives 5 / 3, about 1.67; fixed 0 against expected 2 gives 2 /
        // 4 = 0.5. PRIOR_REPAIRS also keeps the divisor above 0 when nothing was expected.
        l.factor = ((double)l.fixed + PRIOR_REPAIRS) / (l.expected + PRIOR_REPAIRS);
        // Every kind of defect the unit has takes the factor.
        std::array<bool, boardsim::DEFECT_KINDS> has{};
        for (const boardsim::DefectInfo &x : boardsim::listDefects(f))
            if (x.unit == key.second)
                has[(size_t)x.kind] = true;
        for (const boardsim::CellDevice &c : boardsim::cellDevices(f))
            if (c.unit == key.second)
                has[(size_t)boardsim::DefectKind::CELL] = true;
        KindRates &rates = out.type_units.emplace(l.type + "/" + l.unit, noRates()).first->second;
        // Reads prior, so the factor is applied once. A rate that came from the unit's or the
        // kind's layer is stored in this type's own row, which leaves other board types as they
        // were.
        for (int k = 0; k < boardsim::DEFECT_KINDS; ++k)
            if (has[(size_t)k])
                rates[(size_t)k] = defectRate(prior, l.type, l.unit, (boardsim::DefectKind)k) * l.factor;
        // l is moved from here, so this has to stay after the last use of its type, unit and
        // factor.
        if (learned != nullptr)
            learned->push_back(std::move(l));
    }
    return out;
}

}  // namespace analysis
