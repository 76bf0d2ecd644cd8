// The platform operations by name, a call's arguments by name, and the
// check of a fault rule against them.
#include <cstring>

#include "platform/sim/operations.h"

namespace boardsim {

int findOp(const std::string &name)
{
    for (int i = 0; i < OP_COUNT; ++i)
        if (name == op_defs[i].name)
            return i;
    return -1;
}

int opArgIndex(int op, const std::string &name)
{
    const OpDef &d = op_defs[op];
    for (int i = 0; i < d.nargs; ++i)
        if (name == d.args[i])
            return i;
    // Calls that move a byte can be told apart by it.
    return d.nargs > 0 && name == "data" ? DATA_ARG : -1;
}

long long Call::arg(const char *name) const
{
    int i = opArgIndex(rec.op, name);
    if (i < 0)
        return -1;
    return i == DATA_ARG ? (rec.has_data ? rec.data : -1) : rec.args[i];
}

std::string checkFaultRule(const FaultRule &r)
{
    int op = findOp(r.op);
    if (op < 0)
        return "no platform operation " + r.op;
    for (const auto &[name, value] : r.match)
        if (opArgIndex(op, name) < 0)
            return r.op + " has no argument " + name;
    return "";
}

}  // namespace boardsim
