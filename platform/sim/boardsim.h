// The simulated board: the platform operations of sysmod.h and hil.h run
// against a board held in a folder (board.json and raw VPD images), or
// against a board held in memory by a test. This header holds what every
// layer of the simulator shares, the calls, their records and the board;
// each layer declares its own entry points: making a board in
// model/model.h, loading and saving one in store/storage.h, attaching one
// to the platform in session/session.h.
#ifndef PLATFORM_SIM_BOARDSIM_H
#define PLATFORM_SIM_BOARDSIM_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/registers.h"

namespace boardsim {

// ---- platform calls ------------------------------------------------------
enum OpId {
    OP_SYSMOD_INIT,
    OP_SYSMOD_CLOSE,
    OP_GET_MMI,
    OP_SET_MMI,
    OP_I2CSVC,
    OP_GET_VPD,
    OP_SET_VPD,
    OP_GET_MMI_DATA,
    OP_SET_MMI_DATA,
    OP_GET_IOX,
    OP_COUNT
};

constexpr int MAX_OP_ARGS = 7;
// The byte a call moves, as fault rules name it: not one of the arguments.
constexpr int DATA_ARG = MAX_OP_ARGS;

// The operation of this name, or -1.
int findOp(const std::string &name);
// Index of an operation's traced argument (DATA_ARG for "data" on an
// operation that moves data), or -1 for a name the operation lacks.
int opArgIndex(int op, const std::string &name);

// One platform call as the run recorded it. A plain record, so that a
// block of them is allocated without being cleared first.
struct CallRecord {
    OpId op;
    int result;
    bool has_data;  // one byte read or written: traced as data=0xHH
    uint8_t data;
    int args[MAX_OP_ARGS];  // the traced arguments, in trace order
};

// A call on its way through the simulator: its record and its data buffer.
struct Call {
    CallRecord rec{};
    unsigned char *buf = nullptr;  // the call's data buffer, if any
    int len = 0;                   // bytes the buffer holds for this call
    const void *block = nullptr;   // sysctrl_reqt_i2csvc: the request block as handed over
    bool is(OpId op) const { return rec.op == op; }
    // A traced argument by name; -1 if the operation has none of that name.
    long long arg(const char *name) const;
};

// The calls of one run in order. Records are kept in fixed blocks that
// never move, so a signal handler can read what was appended before it.
class CallLog {
public:
    CallLog() = default;
    CallLog(const CallLog &other);
    CallLog &operator=(const CallLog &other);
    CallLog(CallLog &&other) noexcept { *this = std::move(other); }
    CallLog &operator=(CallLog &&other) noexcept;
    ~CallLog();

    void push(const CallRecord &r);
    void clear();
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const CallRecord &operator[](size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
    const CallRecord &back() const { return (*this)[count_ - 1]; }
    // Calls beyond what memory held a record for.
    size_t dropped() const { return dropped_; }

    struct const_iterator {
        const CallLog *log;
        size_t i;
        const CallRecord &operator*() const { return (*log)[i]; }
        const CallRecord *operator->() const { return &(*log)[i]; }
        const_iterator &operator++() { ++i; return *this; }
        bool operator==(const const_iterator &o) const { return i == o.i; }
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

private:
    // Blocks large enough that the allocator maps them fresh, and a table
    // small enough to clear at once: 4 Mi calls at most.
    static constexpr size_t BLOCK = 8192;
    static constexpr size_t MAX_BLOCKS = 512;
    // The table of blocks is made at the first record: a board that never
    // runs (a copy, a board loaded to be shown) carries none. It is taken
    // zeroed from the allocator (fresh memory needs no clearing), and only
    // the blocks made, the first `made_`, are let go.
    CallRecord **blocks_ = nullptr;
    size_t made_ = 0;
    void release();
    size_t count_ = 0;
    size_t dropped_ = 0;
};

// One trace line (without its line end) into out, which must hold
// TRACE_LINE_MAX bytes; returns its length. Safe in a signal handler.
constexpr size_t TRACE_LINE_MAX = 320;
size_t formatTraceLine(const CallRecord &r, char *out);
// The text of each operation's name and arguments as last formatted: a
// trace repeats a handful of them thousands of times, and a line whose
// operation and arguments are the last ones of that operation takes that
// text whole.
struct TraceLineMemo {
    struct Last {
        int args[MAX_OP_ARGS];
        uint8_t len;  // 0: none yet (or too long to keep)
        char text[64];
    };
    Last ops[OP_COUNT];
};
// formatTraceLine through a memo; the same lines.
size_t formatTraceLine(const CallRecord &r, char *out, TraceLineMemo &memo);
std::string traceText(const CallLog &log);  // every line, each with its line end

// ---- fault rules ----------------------------------------------------------
// From then on, calls of `op` whose traced arguments all equal `match`
// return `result` and do nothing else; with nth > 0 only the nth matching
// call of each run does.
struct FaultRule {
    std::string op;
    std::vector<std::pair<std::string, long long>> match;
    int nth = 0;
    int result = -1;
    bool operator==(const FaultRule &) const = default;
};

// Empty when the rule is sound, else what is wrong with it.
std::string checkFaultRule(const FaultRule &r);

// ---- boards ----------------------------------------------------------------
struct Family;
struct Board;

// Sees every call before the hardware model (after the fault rules); returning
// true answers the call with `result` and whatever it put into c.buf.
using Script = std::function<bool(Board &b, Call &c, int &result)>;

// A VPD device's bytes, and the file they are written through to while a
// folder run has it open: a write is in the file before the call returns.
// A copy is the bytes alone.
class Image : public std::vector<uint8_t> {
public:
    Image() = default;
    Image(std::vector<uint8_t> bytes) : std::vector<uint8_t>(std::move(bytes)) {}
    Image(const Image &o) : std::vector<uint8_t>(o) {}
    Image(Image &&o) noexcept
        : std::vector<uint8_t>(std::move(o)), fd_(o.fd_), written_(o.written_)
    {
        o.fd_ = -1;
        o.written_ = false;
    }
    Image &operator=(const Image &o);
    Image &operator=(Image &&o) noexcept;
    ~Image() { closeFile(); }
    int fd() const { return fd_; }
    void setFile(int fd);  // takes the descriptor over
    void closeFile();
    // Whether a write went through to the file since it was set: the run's
    // store syncs it then.
    bool written() const { return written_; }
    void noteWritten() { written_ = true; }

private:
    int fd_ = -1;
    bool written_ = false;
};

using CoreRegs = std::array<long long, (size_t)CoreReg::COUNT>;
using FamilyRegs = std::array<long long, MAX_FAMILY_REGS>;

// Bits that read 0 or 1 whatever drives them: of a register, an expander
// pin, a memory cell, or the far end of a loopback wire. All zero: none.
struct StuckBits {
    long long stuck0 = 0;  // bits that read 0 whatever was written
    long long stuck1 = 0;  // bits that read 1
    // What a value that would be stored or read becomes.
    long long apply(long long v) const { return (v & ~stuck0) | stuck1; }
    bool operator==(const StuckBits &) const = default;
};

// A memory cell with a stuck bit: image 0 is vpd.bin, 1 + i SEEPROM i.
struct StuckCell {
    uint8_t image;
    uint32_t offset;
    StuckBits bits;  // of its byte
};

// What a board's defects do to its hardware, compiled from their names
// (defects.cpp). All zero on a healthy board, where every mask is a no-op.
struct DefectMasks {
    std::array<StuckBits, (size_t)CoreReg::COUNT> core{};  // per core register
    std::array<StuckBits, MAX_FAMILY_REGS> fam{};          // per family register
    uint32_t open = 0;    // the family's wires that are open, by table index
    uint32_t absent = 0;  // devices that do not acknowledge (model.h ABSENT_*)
    std::vector<StuckCell> cells;
};

struct Board {
    const Family *family = nullptr;  // null: a board of no known type
    CoreRegs core{};
    FamilyRegs fam{};                 // indexed by the family's register enum
    Image vpd;                        // vpd.bin
    std::vector<Image> seeprom;       // seeprom0.bin .. (Quendel)
    std::vector<FaultRule> faults;
    std::vector<std::string> defects; // hardware defects by name (defects.h)
    DefectMasks hw;                   // what they do, kept in step by setDefects
    CallLog calls;                    // calls of the last run

    std::string type() const;  // corvan ... quendel2, or "unknown"
    long long &operator[](CoreReg r) { return core[(size_t)r]; }
    long long operator[](CoreReg r) const { return core[(size_t)r]; }
    // A register of the board's own family; naming another family's aborts.
    template <FamilyReg R> long long &operator[](R r)
    {
        checkFamily(RegFamilyOf<R>::value);
        return fam[(size_t)r];
    }
    template <FamilyReg R> long long operator[](R r) const
    {
        checkFamily(RegFamilyOf<R>::value);
        return fam[(size_t)r];
    }

private:
    void checkFamily(RegFamily f) const;
};

// The trace of the board's last run, one line per call.
std::vector<std::string> traceLines(const Board &b);

// Tests only: hooks around the model of an attached board (attach, in
// session/session.h).
struct TestHooks {
    // Sees every call before the model (after the fault rules); returning
    // true answers it with `result` and whatever it put into c.buf.
    Script script;
    // Sees a call the model answered, and may change what it delivered
    // (its return value is not used).
    Script after;
};

}  // namespace boardsim

#endif
