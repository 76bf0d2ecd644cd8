// How a platform call looks to the trace and to the fault rules.
#include <cstdio>

#include "platform/sim/sim_internal.h"

namespace boardsim {

const OpDef op_defs[OP_COUNT] = {
    {"sysModInit", {}, 0},
    {"sysModClose", {}, 0},
    {"sysctrl_get_mmi", {"cmd", "len"}, 2},
    {"sysctrl_set_mmi", {"cmd", "len"}, 2},
    {"sysctrl_reqt_i2csvc",
     {"dev_obj", "dev_unit", "i2c_opcode", "i2c_slaveaddr", "dev_parameter", "dev_memaddr",
      "num_data"},
     7},
    {"hilGetVpdData", {"obj", "unit", "sel", "offset", "size"}, 5},
    {"hilSetVpdData", {"obj", "unit", "sel", "offset", "size"}, 5},
    {"hilGetMMIData", {"obj", "kind", "count"}, 3},
    {"hilSetMMIData", {"obj", "kind", "count"}, 3},
    {"hilGetIOXinfo", {"reg"}, 1},
};

int findOp(const std::string &name)
{
    for (int i = 0; i < OP_COUNT; ++i)
        if (name == op_defs[i].name)
            return i;
    return -1;
}

Call makeCall(int op, std::initializer_list<long long> values)
{
    Call c;
    c.op = op_defs[op].name;
    int i = 0;
    for (long long v : values)
        c.args.emplace_back(op_defs[op].args[i++], v);
    return c;
}

static bool argEquals(const Call &c, const std::string &name, long long value)
{
    // A read's byte is only known afterwards, so `data` selects writes.
    if (name == "data")
        return c.has_data && c.data == value;
    for (const auto &[n, v] : c.args)
        if (n == name)
            return v == value;
    return false;
}

bool ruleMatches(const FaultRule &rule, const Call &c)
{
    if (rule.op != c.op)
        return false;
    for (const auto &[name, value] : rule.match)
        if (!argEquals(c, name, value))
            return false;
    return true;
}

std::string traceLine(const Call &c, int result)
{
    std::string line = c.op;
    for (const auto &[name, value] : c.args)
        line += " " + name + "=" + std::to_string(value);
    if (c.has_data) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02x", c.data);
        line += std::string(" data=") + hex;
    }
    return line + " -> " + std::to_string(result);
}

}  // namespace boardsim
