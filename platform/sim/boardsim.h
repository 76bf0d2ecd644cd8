// The simulated board: the platform operations of sysmod.h and hil.h run
// against a board held in a folder (board.json and raw VPD images), or
// against a board held in memory by a test.
#ifndef PLATFORM_SIM_BOARDSIM_H
#define PLATFORM_SIM_BOARDSIM_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace boardsim {

// From then on, calls of `op` whose traced arguments all equal `match`
// return `result` and do nothing else; with nth > 0 only the nth matching
// call of each run does.
struct FaultRule {
    std::string op;
    std::vector<std::pair<std::string, long long>> match;
    int nth = 0;
    int result = -1;
};

// One platform call as the trace and the fault rules see it.
struct Call {
    std::string op;
    std::vector<std::pair<std::string, long long>> args;  // traced arguments, in trace order
    unsigned char *buf = nullptr;  // the call's data buffer, if any
    int len = 0;                   // bytes the buffer holds for this call
    bool has_data = false;         // one byte read or written: traced as data=0xHH
    unsigned char data = 0;
};

struct Board;
// Sees every call before the hardware model (after the fault rules); returning
// true answers the call with `result` and whatever it put into c.buf.
using Script = std::function<bool(Board &b, Call &c, int &result)>;

struct Board {
    std::string type;                          // corvan ... quendel2, or "unknown"
    std::map<std::string, long long> regs;     // every modelled register and pin, by name
    std::vector<uint8_t> vpd;                  // vpd.bin
    std::vector<std::vector<uint8_t>> seeprom;  // seeprom0.bin .. seeprom5.bin (Quendel)
    std::vector<FaultRule> faults;
    std::vector<std::string> trace;  // calls of the last run, one line each
    Script script;                   // tests only; never stored
};

// The six board types by name, in board-type order.
const std::vector<std::string> &boardTypes();

// A healthy board of a type (false for an unknown name).
bool makeBoard(const std::string &type, Board &out);
// A board with these ID bytes: the type whose IDs they match, else "unknown".
void makeBoardWithIds(int board_id, int ext_id, Board &out);

// Folder storage. Each returns false and sets `err` to a message naming the
// file on failure.
bool loadBoard(const std::string &dir, Board &out, std::string &err);
bool saveBoard(const std::string &dir, const Board &b, std::string &err);  // atomic per file

// BOARDSIM_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/boardsim/default.
std::string boardDir();

// Tests: while attached, sysModInit opens this board instead of a folder and
// sysModClose leaves it in memory. Attaching clears its trace.
void attach(Board *b);
void detach();

}  // namespace boardsim

#endif
