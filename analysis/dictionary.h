// The fault dictionary: a command of the tool run in process on simulated
// boards of one type, fresh or after given runs on the same board, once
// healthy and once for each single defect, and what each run printed and
// left behind. Memory cells are all there, every bit of every byte stuck
// at 0 and at 1, in groups that make the same run (cells.h).
#ifndef ANALYSIS_DICTIONARY_H
#define ANALYSIS_DICTIONARY_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "analysis/cells.h"
#include "analysis/lines.h"
#include "analysis/workers.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/model/model.h"

namespace analysis {

// A row of a dictionary: one single defect, or memory cells of one device
// whose runs print the same, each with one bit stuck at one value.
struct Entry {
    std::string name;   // the defect; for cells, the first cell's name
    std::string about;
    boardsim::DefectKind kind = boardsim::DefectKind::STUCK_BIT;
    size_t unit = 0;    // the family's unit
    size_t count = 1;   // single defects it stands for
    int image = -1;     // cells: the device (0 vpd.bin, 1 + i SEEPROM i), bit and value
    int bit = 0;
    int value = 0;
    ByteRanges bytes;   // cells: their bytes
    bool isCells() const { return image >= 0; }
    std::string defect(size_t k) const;  // the name of the k-th single defect
};

// Single defects of one board type: by name, and memory cells by device,
// bit and stuck value.
struct DefectSet {
    std::set<std::string> singles;
    std::map<std::tuple<int, int, int>, ByteRanges> cells;
    void add(const Entry &e);
    void unite(const DefectSet &o);
    void intersect(const DefectSet &o);
    bool has(const Entry &e) const;  // all of e's defects
    size_t count() const;
    bool empty() const { return count() == 0; }
};

// What a dictionary is of: a command line run on boards of one type,
// fresh or after the runs `before`, made on the same board in order.
struct Setup {
    std::string type;
    std::vector<std::string> argv;  // argv[0] the link
    int dbg = -1;                   // embeddedDiag's -dbg; -1 for another command
    Commands before;
    bool operator==(const Setup &) const = default;
};
Setup selfTestSetup(const std::string &type, int dbg);
// The self-test at the same level on a board that has run it once before.
Setup selfTestAgain(const std::string &type, int dbg);

// The classes are the outputs the runs print, compared with their content
// lines as shapes. Class 0 is the healthy board's output, whether or not a
// defect prints it too.
struct Dictionary {
    Setup setup;
    const boardsim::Family *family = nullptr;
    ContentShapes content;
    Outcome healthy;
    std::vector<Entry> entries;
    std::vector<Outcome> runs;       // by entry: status and damage; the output is its class's
    std::vector<size_t> cls;         // by entry
    // Each class's output is kept once, its lines in a table that the
    // dictionaries made together share: a class's output is the lines of
    // the table it prints.
    std::vector<SharedText> class_out;                  // as one of its runs printed it
    std::vector<SharedLines> class_lines;               // its lines, content lines as shapes
    std::vector<int> class_status;
    std::vector<std::vector<size_t>> members;  // each class's entries
    std::unordered_set<std::string> known;      // every line some run prints, as class_lines have it
    // Made for some defects only (those a story of the board still holds),
    // not for every defect of the type: never looked up as a whole.
    bool partial = false;
    const std::string &type() const { return setup.type; }
    size_t defects() const;  // single defects in all
};

// The classes of `other` that print what class `cls` of d prints, with its
// status.
std::vector<size_t> classesAlike(const Dictionary &d, size_t cls, const Dictionary &other);

// The dictionaries of these setups, their runs over `workers` processes
// (0: one per core). `progress` sees the runs done and those to do so far;
// `runs` gets the number made in all.
// With `only`, setup i's dictionary is made for the defects of *only[i]
// alone where that is not null.
bool buildDictionaries(const std::vector<Setup> &setups, int workers, std::vector<Dictionary> &out,
                       std::string &err,
                       const std::function<void(size_t done, size_t total)> &progress = nullptr,
                       size_t *runs = nullptr,
                       const std::vector<const DefectSet *> *only = nullptr);

}  // namespace analysis

#endif
