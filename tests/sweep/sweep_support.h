// What the fault sweeps share: one in-process run of a command, and the
// states a run leaves in the VPD images and the registers when one call of
// the healthy run fails or one read delivers a stuck bit, worked out from
// the healthy run's calls.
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

// Every register and pin of a board, core and family.
struct Registers {
    boardsim::CoreRegs core{};
    boardsim::FamilyRegs fam{};
    bool operator==(const Registers &) const = default;
};

inline Registers registersOf(const Outcome &o)
{
    return {o.core, o.fam};
}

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

// Healthy calls [first, end).
struct Span {
    size_t first = 0;
    size_t end = 0;
    bool has(size_t j) const { return j >= first && j < end; }
};

// The images a rerun must leave: exactly `images`, or with `or_before` also
// the images as they were before the run; and if it exits 0, `on_success`.
// Its registers must be one of `registers`, leaving aside in each register
// of `loose` the bits set there (a stuck bit the tool may have carried).
// Its output holds `dump`, the saved VPD a failed restore shows, or no
// such dump when that is empty.
struct Expect {
    std::vector<Image> images;
    bool or_before = false;
    std::vector<Image> on_success;
    std::vector<Registers> registers;
    Registers loose;
    std::string dump;
};

class Plan {
public:
    // Runs the command healthy on `fresh` and reads its calls.
    Plan(const boardsim::Board &fresh, const std::vector<std::string> &argv);

    const Outcome &healthy() const { return healthy_; }
    const std::vector<Image> &before() const { return before_; }
    const Registers &registersBefore() const { return regs_before_; }
    const boardsim::Family *family() const { return family_; }
    const Step &step(size_t i) const { return steps_[i]; }
    // A hook of the self-test as it ran in the healthy run.
    struct HookRun {
        int step;           // 0 IO card, 1 VPD memory, 2 I2C, 3 MMI
        board_hook_t fn;
        Span calls;
        Span step_calls;    // the calls of its step's three hooks
        bool restores;      // its registers are saved and written back (role_)
    };

    // Call i of the healthy run fails (does nothing and answers an error).
    Expect failed(size_t i) const;
    // Read i delivers its first byte with bit 0 flipped; `rerun` holds the
    // calls that run made.
    Expect stuck(size_t i, const boardsim::CallLog &rerun) const;

    // The healthy calls a failure of call i keeps from being made: when it
    // ends its hook, its bus test or its step; and whether the writes of
    // the reset exercise after it work from a cleared control byte.
    struct Stops {
        std::vector<Span> spans;
        bool cleared_control = false;
    };
    Stops stopsOf(size_t i) const;

private:
    std::vector<Image> replay(const std::function<bool(size_t)> &skip) const;
    bool finalCarriesRead(const Step &s, size_t addr) const;
    void learnHooks(const boardsim::Board &fresh);
    void learnCarries();
    Span hookStops(const HookRun &h, size_t i) const;
    Registers replayRegisters(size_t i, bool made, const Stops &stops, bool converge = true) const;
    Stops noticedStops(size_t i, const boardsim::CallLog &rerun) const;
    std::string dumpAfterFailed(size_t i) const;

    std::vector<std::string> argv_;
    Outcome healthy_;
    std::vector<Image> before_;
    std::vector<Step> steps_;
    size_t first_write_ = 0;  // index of the run's first VPD write (or the call count)

    // What the registers' expected states are worked out from.
    const boardsim::Family *family_ = nullptr;
    int dbg_ = 0;
    bool has_vpd_ = false;
    std::vector<std::vector<uint8_t>> input_;  // what each healthy call handed over
    boardsim::DefectMasks hw_;
    Registers regs_before_;
    std::vector<Registers> regs_after_;  // after each healthy call
    // From each call on: the bits that flipping bit 0 of a write's byte flips.
    std::vector<Registers> carried_from_;
    std::vector<HookRun> hooks_;
    std::vector<int> hook_of_;  // per call: index into hooks_, or -1
    enum RegRole : char { REG_OTHER, REG_SAVE, REG_RESTORE };
    std::vector<RegRole> role_;  // per call: its part in a save and restore of a register
};

// ---- the rules every rerun is held to -----------------------------------------

bool isFailureLine(const std::string &line);
bool statusZeroAllowed(const std::string &line);

// Names and values of the registers that differ, for a finding.
std::string registerDiff(const boardsim::Family *f, const Registers &got, const Registers &want);

// Appends to `findings` what is wrong with a rerun (prefixed by `where`).
void checkRun(const std::string &where, const Outcome &o, const Expect &e, const Plan &plan,
              std::vector<std::string> &findings);

std::string describe(const boardsim::CallRecord &r);
std::string join(const std::vector<std::string> &words);
bool isRead(const boardsim::CallRecord &r);

}  // namespace sweep

#endif
