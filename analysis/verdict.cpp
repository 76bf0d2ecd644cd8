#include "analysis/verdict.h"

#include <algorithm>
#include <map>

#include "analysis/coverage.h"

namespace analysis {

namespace {

// The dictionary of the type taken that the last failing run fits, else
// any of the type.
size_t takenDictionary(const std::vector<Dictionary> &dicts, const Diagnosis &g)
{
    size_t best = SIZE_MAX;
    for (size_t i : g.failing)
        for (const RunFit &f : g.runs[i].fits)
            if (dicts[f.dict].type() == g.type)
                best = f.dict;
    for (size_t d = 0; d < dicts.size() && best == SIZE_MAX; ++d)
        if (dicts[d].type() == g.type)
            best = d;
    return best;
}

// The command lines whose output the logs hold, for the type taken.
std::vector<std::vector<std::string>> commandsDone(const std::vector<Dictionary> &dicts,
                                                   const Diagnosis &g)
{
    std::vector<std::vector<std::string>> out;
    for (const LogRun &r : g.runs)
        for (const RunFit &f : r.fits)
            if (dicts[f.dict].type() == g.type)
                out.push_back(dicts[f.dict].setup.argv);
    return out;
}

// The units of the pairs, in the order of the pairs, each with the
// defects of it that take part.
std::vector<UnitCandidates> pairUnits(const Dictionary &d, const PairsResult &p)
{
    std::vector<UnitCandidates> units;
    std::vector<size_t> seen;
    for (const auto &[a, b] : p.exact) {
        for (size_t e : {a, b}) {
            bool fresh = std::find(seen.begin(), seen.end(), e) == seen.end();
            if (fresh)
                seen.push_back(e);
            auto it = std::find_if(units.begin(), units.end(),
                                   [&](const UnitCandidates &u) { return u.unit == d.entries[e].unit; });
            if (it == units.end())
                units.push_back({d.entries[e].unit, 1, likelihood(d.entries[e].kind)});
            else if (fresh)
                ++it->defects;
        }
    }
    return units;
}

// A candidate's weight: its rates, or its single defects where `by_rate`
// is false; one that is a candidate `copies` times counts a share.
double weightOf(const Dictionary &d, const Entry &e, const RateTable &r, bool by_rate,
                size_t copies)
{
    double w = (double)e.count;
    if (by_rate)
        w *= defectRate(r, d.type(), d.family->units[e.unit].name, e.kind);
    return w / (double)copies;
}

}  // namespace

void weighUnits(const Dictionary &d, const RateTable &r, Diagnosis &g)
{
    std::vector<UnitChance> chances = unitChances(d.family, g.candidates, r);
    std::vector<int> percents = wholePercents(chances);
    std::vector<UnitCandidates> units;
    for (size_t i = 0; i < chances.size(); ++i) {
        const UnitChance &c = chances[i];
        auto was = std::find_if(g.units.begin(), g.units.end(),
                                [&](const UnitCandidates &u) { return u.unit == c.unit; });
        int rank = was != g.units.end() ? was->rank : likelihood(boardsim::DefectKind::STUCK_BIT);
        units.push_back({c.unit, c.defects, rank, c.p, percents[i]});
    }
    g.units = std::move(units);
}

double sureAfter(const Dictionary &d, const std::vector<Candidate> &tried, const NextCommand &n,
                 const RateTable &r)
{
    std::map<std::string, size_t> copies;
    for (const Candidate &c : tried)
        ++copies[c.entry.name];
    // By rates; where none has one (sure is then 0 too), by single defects.
    double sure = 0, total = 0;
    for (bool by_rate : {true, false}) {
        if (total > 0)
            break;
        for (const Answer &a : n.answers) {
            std::map<size_t, double> by_unit;
            for (size_t i : a.candidates) {
                const Entry &e = tried[i].entry;
                double w = weightOf(d, e, r, by_rate, copies[e.name]);
                by_unit[e.unit] += w;
                total += w;
            }
            double top = 0;
            for (const auto &[unit, w] : by_unit)
                top = std::max(top, w);
            sure += top;
        }
    }
    return total > 0 ? sure / total : 0;
}

const char *verdictName(Verdict v)
{
    static const char *const names[] = {"empty",   "not a run", "healthy",      "exact",
                                        "nearest", "pairs",     "not one board"};
    return names[(int)v];
}

bool diagnoseBoard(const std::vector<LogText> &logs, const Request &q, Result &out,
                   std::string &err)
{
    out = Result{};
    if (!diagnoseLogs(logs, q.ask, q.workers, out.dicts, out.g, err, q.cache))
        return false;
    Diagnosis &g = out.g;
    out.taken = g.type.empty() ? SIZE_MAX : takenDictionary(out.dicts, g);
    if (g.verdict == Verdict::HEALTHY) {
        // A board of another type whose ID straps make it read as this one
        // runs this type's tests, and may pass them: the strap hides itself.
        std::string straps;
        for (const std::string &s : strapsReadingAs(g.type))
            joinTo(straps, ", ", s);
        if (!straps.empty())
            g.notes.push_back("a board of another type whose ID strap is stuck so that it reads as " +
                              g.type + " may print this too: " + straps +
                              " (the board's label tells its type)");
    }
    if (out.taken == SIZE_MAX || (g.verdict != Verdict::EXACT && g.verdict != Verdict::NEAREST))
        return true;
    const Dictionary &d = out.dicts[out.taken];
    const RateTable &rates = q.rates != nullptr ? *q.rates : builtInRates();
    weighUnits(d, rates, g);
    if (q.pairs && !g.failing.empty()) {
        out.tried_pairs = true;
        if (!tryPairs(d, g.runs[g.failing.back()], q.pool, q.workers, out.pairs, err))
            return false;
    }
    // Two defects that print the log exactly explain it better than
    // single ones that print something near it.
    if (g.verdict == Verdict::NEAREST && !out.pairs.exact.empty()) {
        g.verdict = Verdict::PAIRS;
        g.units = pairUnits(d, out.pairs);
        return true;
    }
    out.tried = candidatesOf(out.dicts, g, d);
    if (g.verdict == Verdict::EXACT) {
        NextOptions no{commandsDone(out.dicts, g), q.enet_sel, q.workers};
        if (!suggestNext(d, out.tried, no, out.next, err))
            return false;
        if (!out.next.argv.empty())
            out.sure_after_next = sureAfter(d, out.tried, out.next, rates);
        // (An exact verdict always names a unit.)
        out.run_next_first = g.units[0].percent < SURE_PERCENT &&
                             out.sure_after_next + 1e-9 >= SURE_PERCENT / 100.0;
    }
    return true;
}

}  // namespace analysis
