// Whether the chances a diagnosis states hold: defects drawn by their
// rates, each one's log (its class's output on a fresh board) diagnosed,
// and each unit the diagnosis states at p counted in p's tenth, with
// whether the defect lies in it. Chances that hold find the defect in
// about p of the cases of each tenth.
#ifndef ANALYSIS_CALIBRATION_H
#define ANALYSIS_CALIBRATION_H

#include <array>
#include <cstdint>
#include <string>

#include "analysis/dictionary.h"
#include "analysis/rates.h"

namespace analysis {

struct ChanceBin {
    size_t cases = 0, hits = 0;
    double stated = 0;  // the chances stated, summed
};

struct Calibration {
    std::array<ChanceBin, 10> bins;  // by the chance stated: 0-10%, ..., 90-100%
    size_t draws = 0, undetected = 0, unnamed = 0;  // unnamed: a failing log that names no unit
    void add(const Calibration &o);
};

// The points by which the share of a bin's cases that hold the defect
// departs from the mean chance stated; 0 for an empty bin.
double pointsOff(const ChanceBin &b);

// `draws` defects of d's type drawn by the rates (each with a chance
// proportional to its rate), from a generator seeded with `seed`; d and
// `again` the self-test's dictionaries on a fresh board and on one that
// ran it before. The logs are diagnosed as `diagnose` takes them, the new
// dictionaries that needs made over `workers`.
bool calibrate(const Dictionary &d, const Dictionary &again, size_t draws, uint64_t seed,
               const RateTable &r, int workers, Calibration &out, std::string &err);

}  // namespace analysis

#endif
