// What the fault sweeps share: one in-process run of a command, and the
// states a run leaves in the VPD images when one call of the healthy run
// fails or one read delivers a stuck bit, worked out from the healthy run's
// calls.
#ifndef TESTS_SWEEP_SWEEP_SUPPORT_H
#define TESTS_SWEEP_SWEEP_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag_test.h"

namespace sweep {

using Image = std::vector<uint8_t>;

// ---- what a run did --------------------------------------------------------

struct Outcome {
    int status = -1;
    std::string out;
    boardsim::CallLog calls;
    std::vector<Image> images;  // vpd.bin, then the SEEPROMs
    boardsim::CoreRegs core{};
    boardsim::FamilyRegs fam{};
};

std::vector<Image> imagesOf(const boardsim::Board &b);

// One in-process run of a command on a copy of `fresh`, as a fresh process
// would start it.
Outcome runOn(const boardsim::Board &fresh, const std::vector<std::string> &argv,
              const boardsim::Script &script, const boardsim::Script &after);

// ---- the data file of the vpdWrite runs ---------------------------------------

// Its text, and whether it names a VPD address (so that a write built from
// it takes that byte from the file, not from what the device read).
const std::string &dataText();
bool dataNames(size_t addr);

// ---- the states a failure leaves ------------------------------------------------

enum class Dir { None, Read, Write };

// What a call does to a VPD device. Reads of another slot (the Corvan
// selector probe) are not VPD accesses.
struct Access {
    Dir dir = Dir::None;
    int dev = -1;      // index into Outcome::images
    bool i2c = false;  // a SEEPROM reached through the I2C service
    size_t offset = 0;
    size_t len = 0;
};

// The part a VPD transfer plays on its device, by its place among the
// device's transfers in the healthy run: the first read that a write
// follows is the source of the device's last write (the memory test's
// save, vpdWrite's read of the image); the last write is the final write
// (the restore, or vpdWrite's write); writes between are pattern writes,
// each followed by its read-back.
enum class Role { Other, Source, Pattern, Check, Final };

struct Step {
    Access a;
    int transfer = -1;  // consecutive chunks of one read or write share it
    Role role = Role::Other;
    Image wrote;        // the bytes a write handed over
};

// The images a rerun must leave: exactly `images`, or with `or_before` also
// the images as they were before the run; and if it exits 0, `on_success`.
struct Expect {
    std::vector<Image> images;
    bool or_before = false;
    std::vector<Image> on_success;
};

class Plan {
public:
    // Runs the command healthy on `fresh` and reads its calls.
    Plan(const boardsim::Board &fresh, const std::vector<std::string> &argv);

    const Outcome &healthy() const { return healthy_; }
    const std::vector<Image> &before() const { return before_; }
    const Step &step(size_t i) const { return steps_[i]; }

    // Call i of the healthy run fails (does nothing and answers an error).
    Expect failed(size_t i) const;
    // Read i delivers its first byte with bit 0 flipped.
    Expect stuck(size_t i) const;

private:
    std::vector<Image> replay(const std::function<bool(size_t)> &skip) const;
    bool finalCarriesRead(const Step &s, size_t addr) const;

    std::vector<std::string> argv_;
    Outcome healthy_;
    std::vector<Image> before_;
    std::vector<Step> steps_;
    size_t first_write_ = 0;  // index of the run's first VPD write (or the call count)
};

// ---- the rules every rerun is held to -----------------------------------------

bool isFailureLine(const std::string &line);
bool statusZeroAllowed(const std::string &line);

// Appends to `findings` what is wrong with a rerun (prefixed by `where`).
void checkRun(const std::string &where, const Outcome &o, const Expect &e, const Plan &plan,
              std::vector<std::string> &findings);

std::string describe(const boardsim::CallRecord &r);
std::string join(const std::vector<std::string> &words);
bool isRead(const boardsim::CallRecord &r);

}  // namespace sweep

#endif
