// Ranking the candidates of a diagnosis: the units that hold them, most
// likely first, by the kind of fault a board in the field shows most.
#include <algorithm>

#include "analysis/diagnosis.h"

namespace analysis {

std::vector<UnitCandidates> unitsOf(const Dictionary &d, const DefectSet &s)
{
    std::vector<UnitCandidates> units;
    auto add = [&](size_t unit, size_t n, int rank) {
        for (UnitCandidates &u : units) {
            if (u.unit == unit) {
                u.defects += n;
                u.rank = std::min(u.rank, rank);
                return;
            }
        }
        units.push_back({unit, n, rank});
    };
    for (const Entry &e : d.entries) {
        if (e.isCells())
            continue;
        if (s.singles.count(e.name) != 0)
            add(e.unit, 1, likelihood(e.kind));
    }
    for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
        size_t n = 0;
        for (const auto &[key, bytes] : s.cells)
            if (std::get<0>(key) == c.image)
                n += rangeCount(bytes);
        if (n > 0)
            add(c.unit, n, likelihood(boardsim::DefectKind::CELL));
    }
    std::stable_sort(units.begin(), units.end(), [](const UnitCandidates &a, const UnitCandidates &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.defects > b.defects;
    });
    return units;
}

bool LogRun::healthy() const
{
    for (const RunFit &f : fits)
        if (!f.exact || f.classes.size() != 1 || f.classes[0] != 0)
            return false;
    return !fits.empty();
}

int likelihood(boardsim::DefectKind kind)
{
    // A part that is missing or unseated, then a broken line, then a pin
    // or register bit, then one memory cell; a checksum state is no fault.
    switch (kind) {
    case boardsim::DefectKind::ABSENT: return 0;
    case boardsim::DefectKind::OPEN_WIRE: return 1;
    case boardsim::DefectKind::STUCK_BIT: case boardsim::DefectKind::ID_STRAP: return 2;
    case boardsim::DefectKind::CELL: return 3;
    case boardsim::DefectKind::CHECKSUM: return 4;
    }
    return 2;
}

std::vector<size_t> entriesIn(const Dictionary &d, const DefectSet &s)
{
    std::vector<size_t> out;
    for (size_t e = 0; e < d.entries.size(); ++e) {
        const Entry &x = d.entries[e];
        bool in = !x.isCells() ? s.singles.count(x.name) != 0 : false;
        if (x.isCells()) {
            auto it = s.cells.find({x.image, x.bit, x.value});
            in = it != s.cells.end() && !rangeIntersection(it->second, x.bytes).empty();
        }
        if (in)
            out.push_back(e);
    }
    std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) {
        return likelihood(d.entries[a].kind) < likelihood(d.entries[b].kind);
    });
    return out;
}

}  // namespace analysis
