// How a platform call looks to the trace and to the fault rules.
#include <cstring>

#include "platform/sim/sim_internal.h"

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

// False (and `out` untouched) for a rule checkFaultRule refuses.
static bool compileRule(const FaultRule &r, CompiledRule &out)
{
    if (!checkFaultRule(r).empty())
        return false;
    out = CompiledRule{findOp(r.op), {}, r.nth, r.result, 0};
    for (const auto &[name, value] : r.match)
        out.match.push_back({opArgIndex(out.op, name), value});
    return true;
}

static bool ruleMatches(const CompiledRule &rule, const CallRecord &c)
{
    if (rule.op != c.op)
        return false;
    for (const ArgMatch &m : rule.match) {
        // A read's byte is only known afterwards, so `data` selects writes.
        bool equal = m.arg == DATA_ARG ? c.has_data && c.data == m.value
                                       : c.args[m.arg] == m.value;
        if (!equal)
            return false;
    }
    return true;
}

void compileRules(sysModHandle &h)
{
    const std::vector<FaultRule> &faults = h.board->faults;
    std::vector<CompiledRule> rules;
    for (size_t i = 0; i < faults.size(); ++i) {
        CompiledRule r{};
        if (!compileRule(faults[i], r))
            continue;
        // Counts go on by place in the list, as a test changes the rules.
        r.seen = rules.size() < h.rules.size() ? h.rules[rules.size()].seen : 0;
        rules.push_back(r);
    }
    h.rules = std::move(rules);
    h.rules_from = faults;
}

bool faultFires(sysModHandle &h, const CallRecord &c, int &result)
{
    if (h.kind == SessionKind::MEMORY && h.rules_from != h.board->faults)
        compileRules(h);
    bool fired = false;
    // Every matching rule counts the call, so each rule's nth is its own.
    for (CompiledRule &r : h.rules) {
        if (!ruleMatches(r, c))
            continue;
        int n = ++r.seen;
        if (!fired && (r.nth <= 0 || n == r.nth)) {
            fired = true;
            result = r.result;
        }
    }
    return fired;
}

}  // namespace boardsim
