/*
 * Sums up a dictionary's defects and their runs: how many are detected, how few units each output
 * leaves, and how often the unit named first holds the defect. figuresOf weighs an entry by its
 * count, while FirstFix weighs it by count times defect rate. classUnits and classDefects collect
 * what gives the same output, adding the matching classes of a second dictionary when there is
 * one, and firstFixOf feeds FirstFix::add one failing class at a time.
 */
#include "analysis/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/diagnosis.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

// Steps stay in the order they are first met, which decides ties when figuresOf sorts them.
void addStep(std::vector<std::pair<std::string, size_t>> &steps, const std::string &step, size_t n)
{
    for (auto &s : steps) {
        if (s.first == step) {
            s.second += n;
            return;
        }
    }
    steps.push_back({step, n});
}

// The board type that ID bytes stuck so name, if another one: a stuck strap
// can make a board read as a type whose tests it then runs, or skips.
std::string readsAs(const Dictionary &d, const Entry &e)
{
    return e.kind == boardsim::DefectKind::ID_STRAP ? strapReadsAs(d.family, e.name) : "";
}

std::string otherTypeLine(const Dictionary &d, size_t i, const std::string &type)
{
    const Outcome &o = d.runs[i];
    const std::string &out = d.class_out[d.cls[i]];
    std::string what;
    // A failure is reported ahead of skipped tests; the output is searched for skips only when the
    // run passed.
    if (o.status != 0)
        what = "fails at " + firstFailedStep(o.status, out);
    else if (out.find(" Skipped\n") != std::string::npos)
        what = "tests skipped, passes";
    else
        what = "passes";
    return d.entries[i].name + " reads as " + type + ": " + what;
}

}  // namespace

std::string strapReadsAs(const boardsim::Family *f, const std::string &defect)
{
    // Takes names such as board_id.b3=1: dot is 8 and eq is 11, so the bit number is the text from
    // 10 up to 11.
    size_t dot = defect.find(".b"), eq = defect.find('=');
    bool id_strap = defect.compare(0, dot, "board_id") == 0 || defect.compare(0, dot, "ext_id") == 0;
    // Requiring eq to be at least dot + 3 leaves one character or more for the bit number, as
    // std::stoi throws on empty text.
    if (dot == std::string::npos || eq == std::string::npos || eq < dot + 3 || !id_strap)
        return "";
    int bit = std::stoi(defect.substr(dot + 2, eq - dot - 2));
    bool one = defect.substr(eq + 1) == "1";
    int id = f->board_id, ext = f->ext_id;
    // v refers to whichever ID the strap belongs to, so the other keeps the family's value.
    int &v = defect.compare(0, dot, "board_id") == 0 ? id : ext;
    // With ID 0x04, bit 1 stuck at 1 gives 0x06 and bit 2 stuck at 0 gives 0x00.
    v = one ? (v | 1 << bit) : (v & ~(1 << bit));
    boardsim::Board b;
    boardsim::makeBoardWithIds(id, ext, b);
    // Empty both when the IDs name no family and when they still name f, as when the bit is stuck
    // at the value it has anyway.
    return b.family != nullptr && b.family != f ? b.type() : "";
}

// Runs strapReadsAs backwards by trying each strap defect of the other types, which makes a board
// for each try.
std::vector<std::string> strapsReadingAs(const std::string &type)
{
    std::vector<std::string> out;
    for (const std::string &t : boardsim::boardTypes()) {
        const boardsim::Family *f = boardsim::findFamily(t);
        if (t == type || f == nullptr)
            continue;
        for (const boardsim::DefectInfo &d : boardsim::listDefects(f))
            if (d.kind == boardsim::DefectKind::ID_STRAP && strapReadsAs(f, d.name) == type)
                out.push_back(d.name + " on a " + t + " board");
    }
    return out;
}

std::vector<size_t> classUnits(const Dictionary &d, size_t cls, const Dictionary *again)
{
    // The set counts a unit once and returns the indices in rising order. Indices from both
    // dictionaries are mixed, so both must use the same family's unit table.
    std::set<size_t> units;
    for (size_t e : d.members[cls])
        units.insert(d.entries[e].unit);
    if (again != nullptr)
        for (size_t c : classesAlike(d, cls, *again))
            for (size_t e : again->members[c])
                units.insert(again->entries[e].unit);
    return {units.begin(), units.end()};
}

std::string share(size_t n, size_t d)
{
    if (d == 0)
        return "-";
    // Cut, not rounded: 99.97% is not all of them.
    unsigned long long tenths = (unsigned long long)n * 1000 / d;
    char buf[32];
    snprintf(buf, sizeof buf, "%llu.%llu%%", tenths / 10, tenths % 10);
    return buf;
}

std::string rateShare(double n, double d)
{
    // Written as a negation so that a NaN total also prints as a dash.
    if (!(d > 0))
        return "-";
    // The sums of one set of rates added in two orders may differ in the
    // last bits: all of them is still all.
    double tenths = std::floor(n * 1000 / d + 1e-9);
    char buf[32];
    snprintf(buf, sizeof buf, "%.0f.%.0f%%", std::floor(tenths / 10), std::fmod(tenths, 10));
    return buf;
}

// left holds the defects the log leaves open, planted those that may really be there. The first
// unit is picked once by rates and once by unitsOf, and each pick is scored against the same
// planted defects.
void FirstFix::add(const Dictionary &d, const DefectSet &left,
                   const std::vector<const Entry *> &planted, const RateTable &r)
{
    std::vector<UnitChance> chances = unitChances(d.family, left, r);
    std::vector<UnitCandidates> by_kind = unitsOf(d, left);
    for (const Entry *e : planted) {
        const char *unit = d.family->units[e->unit].name;
        double w = (double)e->count * defectRate(r, d.type(), unit, e->kind);
        rate += w;
        // With planted weights 3 and 1 in two units and the first one named, rate grows by 4 and
        // fixed by 3. If no unit is named, only rate grows.
        fixed += !chances.empty() && chances[0].unit == e->unit ? w : 0;
        fixed_by_kind += !by_kind.empty() && by_kind[0].unit == e->unit ? w : 0;
    }
}

DefectSet classDefects(const Dictionary &d, size_t cls, const Dictionary *again)
{
    DefectSet s;
    for (size_t e : d.members[cls])
        s.add(d.entries[e]);
    if (again != nullptr)
        for (size_t c : classesAlike(d, cls, *again))
            for (size_t e : again->members[c])
                s.add(again->entries[e]);
    return s;
}

FirstFix firstFixOf(const Dictionary &d, const Dictionary *again, const RateTable &r)
{
    FirstFix f;
    for (size_t c = 0; c < d.class_out.size(); ++c) {
        // A class that passes shows no failure to repair, so its defects stay out of the rate as
        // well.
        if (d.class_status[c] == 0)
            continue;
        std::vector<const Entry *> planted;
        for (size_t e : d.members[c])
            planted.push_back(&d.entries[e]);
        // The planted defects come from d alone, while the candidates also include those of again:
        // the log does not say which kind of board it came from.
        f.add(d, classDefects(d, c, again), planted, r);
    }
    return f;
}

Figures figuresOf(const Dictionary &d, const Dictionary *again)
{
    Figures f;
    f.unit_defects.assign(d.family->nunits, 0);
    // Worked out once per class, because many entries can share one.
    std::vector<size_t> units_of(d.class_out.size());
    for (size_t c = 0; c < d.class_out.size(); ++c)
        units_of[c] = classUnits(d, c, again).size();
    std::vector<size_t> class_size(d.class_out.size(), 0);
    std::vector<bool> detected_class(d.class_out.size(), false);
    std::vector<std::string> step_of(d.class_out.size());  // of a failing class, once
    std::vector<bool> have_step(d.class_out.size(), false);
    std::map<std::string, size_t> damaged;
    for (size_t i = 0; i < d.entries.size(); ++i) {
        const Entry &e = d.entries[i];
        const Outcome &o = d.runs[i];
        size_t n = e.count, c = d.cls[i];
        // Each entry is counted twice, in the total and under its kind, so the loop below keeps
        // both in step.
        Counts *counts[] = {&f.all, &f.kinds[(int)e.kind]};
        f.unit_defects[e.unit] += n;
        class_size[c] += n;
        if (!o.damage.empty())
            f.damage += n;
        std::set<std::string> where;
        // Cuts each damage line at its first = or :, so a=1 and a=2 both become a. The set then
        // makes an entry count once per place, however many lines it has there.
        for (const std::string &line : o.damage)
            where.insert(line.substr(0, line.find_first_of("=:")));
        for (const std::string &w : where)
            damaged[w] += n;
        std::string other = readsAs(d, e);
        if (!other.empty())
            f.other_type.push_back(otherTypeLine(d, i, other));
        for (Counts *k : counts) {
            k->defects += n;
            if (o.status != 0) {
                k->detected += n;
                // The limits nest: a class with two units counts in two and three, but not in one.
                k->one += units_of[c] <= 1 ? n : 0;
                k->two += units_of[c] <= 2 ? n : 0;
                k->three += units_of[c] <= 3 ? n : 0;
            } else if (c == 0) {
                k->identical += n;
            } else {
                k->differs += n;
            }
        }
        if (o.status != 0) {
            detected_class[c] = true;
            if (!have_step[c]) {
                step_of[c] = firstFailedStep(o.status, d.class_out[c]);
                have_step[c] = true;
            }
            addStep(f.steps, step_of[c], n);
        }
    }
    // In the order the sequencer runs the steps; identification comes first.
    auto rank = [&](const std::string &step) {
        // Ranks a step by where it appears in the healthy output. The 1 added keeps 0 free for
        // steps not found there, which sort to the front.
        size_t at = d.healthy.out.find("Embedded " + step + " ");
        return at == std::string::npos ? 0 : at + 1;
    };
    std::stable_sort(f.steps.begin(), f.steps.end(),
                     [&](const auto &a, const auto &b) { return rank(a.first) < rank(b.first); });
    f.classes = d.class_out.size();
    for (size_t c = 0; c < d.class_out.size(); ++c) {
        // Class 0 is left out, or the defects that change nothing could pass for the largest
        // group.
        if (c != 0)
            f.largest = std::max(f.largest, class_size[c]);
        if (detected_class[c]) {
            ++f.detected_classes;
            f.largest_detected = std::max(f.largest_detected, class_size[c]);
        }
    }
    f.damaged.assign(damaged.begin(), damaged.end());
    // The map yields places by name, and the stable sort keeps that order for equal counts.
    std::stable_sort(f.damaged.begin(), f.damaged.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return f;
}

}  // namespace analysis
