// The platform operations as the simulator records them: each one's name
// and the names of its traced arguments, in trace order.
#ifndef PLATFORM_SIM_OPERATIONS_H
#define PLATFORM_SIM_OPERATIONS_H

#include <initializer_list>

#include "platform/sim/boardsim.h"

namespace boardsim {

// An operation's name and the names of its traced arguments, in trace order.
// `sets`: its calls may change registers, and a folder run's journal takes
// the registers after each of them. The others change none, in any model.
struct OpDef {
    const char *name;
    const char *args[MAX_OP_ARGS];
    int nargs;
    bool sets = false;
};

inline constexpr const OpDef op_defs[OP_COUNT] = {
    {"sysModInit", {}, 0},
    {"sysModClose", {}, 0},
    {"sysctrl_get_mmi", {"cmd", "len"}, 2},
    {"sysctrl_set_mmi", {"cmd", "len"}, 2, true},
    {"sysctrl_reqt_i2csvc",
     {"dev_obj", "dev_unit", "i2c_opcode", "i2c_slaveaddr", "dev_parameter", "dev_memaddr",
      "num_data"},
     7, true},
    {"hilGetVpdData", {"obj", "unit", "sel", "offset", "size"}, 5},
    {"hilSetVpdData", {"obj", "unit", "sel", "offset", "size"}, 5},
    // An expander read raises the Corvan CPLD's I2C access interrupt.
    {"hilGetMMIData", {"obj", "kind", "count"}, 3, true},
    {"hilSetMMIData", {"obj", "kind", "count"}, 3, true},
    {"hilGetIOXinfo", {"reg"}, 1},
};

// A call of `op` whose traced arguments take these values, in table order.
inline Call makeCall(OpId op, std::initializer_list<int> values)
{
    Call c;
    c.rec.op = op;
    int i = 0;
    for (int v : values)
        c.rec.args[i++] = v;
    return c;
}

}  // namespace boardsim

#endif
