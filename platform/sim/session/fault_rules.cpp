// A session's fault rules: compiled from the board's list, and counted
// against each call.
#include "platform/sim/session/session.h"

namespace boardsim {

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
