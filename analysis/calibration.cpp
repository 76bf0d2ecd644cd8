#include "analysis/calibration.h"

#include <algorithm>
#include <map>
#include <random>

#include "analysis/diagnosis.h"

namespace analysis {

namespace {

// The chances a diagnosis of the log of class `cls` states.
bool chancesOf(std::vector<Dictionary> &dicts, size_t cls, const RateTable &r, int workers,
               std::vector<UnitChance> &out, std::string &err)
{
    Ask ask;
    ask.types = {dicts[0].type()};
    ask.dbg = dicts[0].setup.dbg;
    Diagnosis g;
    // (The diagnosis may add dictionaries: dicts[0] is looked up anew.)
    if (!diagnoseLogs({{"drawn.log", dicts[0].class_out[cls].str()}}, ask, workers, dicts, g, err))
        return false;
    out = unitChances(dicts[0].family, g.candidates, r);
    return true;
}

}  // namespace

void Calibration::add(const Calibration &o)
{
    for (size_t b = 0; b < bins.size(); ++b) {
        bins[b].cases += o.bins[b].cases;
        bins[b].hits += o.bins[b].hits;
        bins[b].stated += o.bins[b].stated;
    }
    draws += o.draws;
    undetected += o.undetected;
    unnamed += o.unnamed;
}

double pointsOff(const ChanceBin &b)
{
    if (b.cases == 0)
        return 0;
    return 100 * ((double)b.hits - b.stated) / (double)b.cases;
}

bool calibrate(const Dictionary &d, const Dictionary &again, size_t draws, uint64_t seed,
               const RateTable &r, int workers, Calibration &out, std::string &err)
{
    out = Calibration{};
    std::vector<double> upto;  // the rates of the entries so far
    double total = 0;
    for (const Entry &e : d.entries) {
        total += (double)e.count * defectRate(r, d.type(), d.family->units[e.unit].name, e.kind);
        upto.push_back(total);
    }
    if (!(total > 0))
        return true;
    std::vector<Dictionary> dicts = {d, again};
    std::map<size_t, std::vector<UnitChance>> stated;  // by class
    // The draw is the generator's own bits, not a library's distribution,
    // so that every build draws the same defects.
    std::mt19937_64 gen(seed);
    for (size_t k = 0; k < draws; ++k) {
        double at = (double)(gen() >> 11) * 0x1.0p-53 * total;
        size_t i = (size_t)(std::upper_bound(upto.begin(), upto.end(), at) - upto.begin());
        i = std::min(i, upto.size() - 1);  // a product rounded up to the total
        ++out.draws;
        if (d.runs[i].status == 0) {
            ++out.undetected;
            continue;
        }
        size_t c = d.cls[i];
        auto it = stated.find(c);
        if (it == stated.end()) {
            it = stated.emplace(c, std::vector<UnitChance>()).first;
            if (!chancesOf(dicts, c, r, workers, it->second, err))
                return false;
        }
        if (it->second.empty())
            ++out.unnamed;
        for (const UnitChance &u : it->second) {
            ChanceBin &b = out.bins[std::min<size_t>(9, (size_t)(u.p * 10))];
            ++b.cases;
            b.hits += u.unit == d.entries[i].unit ? 1 : 0;
            b.stated += u.p;
        }
    }
    return true;
}

}  // namespace analysis
