// Internals of the simulated board shared by its source files and the
// boardsim tool: the operation table, fault matching and trace lines, the
// register tables, the core model and the session record.
#ifndef PLATFORM_SIM_SIM_INTERNAL_H
#define PLATFORM_SIM_SIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"
#include "platform/sim/model.h"

namespace boardsim {

// ---- platform operations -------------------------------------------------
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

// An operation's name and the names of its traced arguments, in trace order.
struct OpDef {
    const char *name;
    const char *args[MAX_OP_ARGS];
    int nargs;
};

extern const OpDef op_defs[OP_COUNT];

// Index into op_defs, or -1.
int findOp(const std::string &name);
// A call of `op` whose traced arguments take these values, in table order.
Call makeCall(int op, std::initializer_list<long long> values);
bool ruleMatches(const FaultRule &rule, const Call &c);
std::string traceLine(const Call &c, int result);

// ---- registers and images ------------------------------------------------
// The core registers followed by the family's, for a board of this type.
std::vector<RegDef> regDefsOf(const std::string &type);
bool findRegDef(const std::string &type, const std::string &name, RegDef &out);
// Byte counts of the serial EEPROMs of a family (empty for none).
std::vector<size_t> seepromSizes(const Family &f);
// The content a new board ships with in a VPD device of `size` bytes.
std::vector<uint8_t> freshVpd(const std::string &type, int device, size_t size);
bool isKnownType(const std::string &type);  // the six types or "unknown"

extern const size_t quendel_seeprom_sizes[6];

// ---- core model ------------------------------------------------------------
// Each answers what every board has; SIM_EIO for what no model answers.
int coreGetIox(Board &b, int obj, int unit, int reg, unsigned char &v);
int coreGetMmi(Board &b, int cmd, unsigned char &v);
int coreGetVpd(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size);
int coreSetVpd(Board &b, int obj, int unit, const unsigned char *buf, int sel, int offset,
               int size);

}  // namespace boardsim

struct sysModHandle;

namespace boardsim {

// ---- running a call ---------------------------------------------------------
// Counts the call against the session's fault rules; true when one fires,
// with its result.
bool faultFires(sysModHandle &h, const Call &c, int &result);
// Runs a call of an open session: a firing fault rule, else the board's
// script, else `model`; then traces it. With `reads_byte` the call reads one
// byte into c.buf, which the trace shows when the call succeeded.
int runCall(sysModHandle *h, Call &c, bool reads_byte, const std::function<int(Board &)> &model);

}  // namespace boardsim

// The session record behind a platform handle.
struct sysModHandle {
    boardsim::Board *board = nullptr;  // the attached board, or &owned
    boardsim::Board owned;             // a board loaded from `dir`
    std::string dir;                   // empty for an attached board
    int lock_fd = -1;
    bool opened = false;  // the board loaded and sysModInit succeeded
    std::vector<int> matches;  // per fault rule: matching calls so far
};

#endif
