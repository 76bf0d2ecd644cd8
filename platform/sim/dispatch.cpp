// The path every platform call takes: fault rules, the test's script, the
// hardware model, the trace.
#include "platform/sim/sim_internal.h"

namespace boardsim {

bool faultFires(sysModHandle &h, const Call &c, int &result)
{
    const std::vector<FaultRule> &rules = h.board->faults;
    if (h.matches.size() < rules.size())
        h.matches.resize(rules.size(), 0);
    bool fired = false;
    // Every matching rule counts the call, so each rule's nth is its own.
    for (size_t i = 0; i < rules.size(); ++i) {
        if (!ruleMatches(rules[i], c))
            continue;
        int n = ++h.matches[i];
        if (!fired && (rules[i].nth <= 0 || n == rules[i].nth)) {
            fired = true;
            result = rules[i].result;
        }
    }
    return fired;
}

int runCall(sysModHandle *h, Call &c, bool reads_byte, const std::function<int(Board &)> &model)
{
    if (h == nullptr || h->board == nullptr)
        return SIM_EIO;
    Board &b = *h->board;
    int result = 0;
    bool faulted = faultFires(*h, c, result);
    if (!faulted && !(b.script && b.script(b, c, result)))
        result = model(b);
    if (!faulted && reads_byte && result == 0 && c.buf != nullptr) {
        c.has_data = true;
        c.data = c.buf[0];
    }
    b.trace.push_back(traceLine(c, result));
    return result;
}

}  // namespace boardsim
