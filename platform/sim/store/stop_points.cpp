// The test stop points of BOARDSIM_TEST_STOP.
#include "platform/sim/store/stop_points.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sim/store/power_loss.h"

namespace boardsim {

// Stays 0 until a whole plan has parsed; from then on, that many entries at the start of points
// are valid.
int planned_stop_points = 0;

namespace {

enum Where { AT_CALL, AT_STORE, AT_READ };

struct StopPoint {
    Where where;
    unsigned long n;
    int sig;
};

constexpr int MAX_POINTS = 8;
StopPoint points[MAX_POINTS];

struct SignalName {
    const char *name;
    int sig;
};

// Not a signal: the folder loses what is not yet synced (power_loss.h).
constexpr int POWER_LOSS = 0;

const SignalName signal_names[] = {
    {"KILL", SIGKILL}, {"INT", SIGINT},   {"TERM", SIGTERM},
    {"HUP", SIGHUP},   {"PIPE", SIGPIPE}, {"POWER", POWER_LOSS},
};

// Takes a name with or without the SIG prefix, or a decimal number. A number must be above 0 and
// below NSIG, so "0" is refused and POWER_LOSS can be chosen by name alone.
bool parseSignal(const char *word, int &sig)
{
    for (const SignalName &s : signal_names) {
        if (strcmp(word, s.name) == 0 || (strncmp(word, "SIG", 3) == 0 && strcmp(word + 3, s.name) == 0)) {
            sig = s.sig;
            return true;
        }
    }
    char *end = nullptr;
    long v = strtol(word, &end, 10);
    sig = (int)v;
    return end != word && *end == '\0' && v > 0 && v < NSIG;
}

bool parsePoint(char *word, StopPoint &p)
{
    // strtok cuts word in place, and the fourth call rejects an extra field: "store:4:KILL" gives
    // AT_STORE, 4 and SIGKILL. Its hidden state is separate from the save pointer with which
    // readStopPoints walks the commas.
    char *where = strtok(word, ":"), *n = strtok(nullptr, ":"), *sig = strtok(nullptr, ":");
    if (where == nullptr || n == nullptr || sig == nullptr || strtok(nullptr, ":") != nullptr)
        return false;
    if (strcmp(where, "call") == 0)
        p.where = AT_CALL;
    else if (strcmp(where, "store") == 0)
        p.where = AT_STORE;
    else if (strcmp(where, "read") == 0)
        p.where = AT_READ;
    else
        return false;
    char *end = nullptr;
    p.n = strtoul(n, &end, 10);
    return end != n && *end == '\0' && p.n > 0 && parseSignal(sig, p.sig);
}

void reach(Where where, unsigned long n)
{
    // The scan goes on after a raise that returns, so two points at the same place both fire, in
    // plan order.
    for (int i = 0; i < planned_stop_points; ++i) {
        if (points[i].where != where || points[i].n != n)
            continue;
        // POWER_LOSS is 0 and raise(0) would send nothing, so it has to be caught before the
        // raise.
        if (points[i].sig == POWER_LOSS)
            powerLoss();
        raise(points[i].sig);
    }
}

}  // namespace

void readStopPoints()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char *plan = getenv("BOARDSIM_TEST_STOP");
    if (plan == nullptr || *plan == '\0')
        return;
    char copy[256];
    snprintf(copy, sizeof copy, "%s", plan);
    StopPoint parsed[MAX_POINTS] = {};
    int n = 0;
    // A plan of 256 characters or more would be cut in copy, so it is refused whole.
    bool ok = strlen(plan) < sizeof copy;
    for (char *save = nullptr, *w = strtok_r(copy, ",", &save); ok && w != nullptr;
         w = strtok_r(nullptr, ",", &save)) {
        char one[64];
        snprintf(one, sizeof one, "%s", w);
        // The bound is tested first, so a ninth point fails the plan without touching parsed[8].
        ok = n < MAX_POINTS && parsePoint(one, parsed[n]);
        ++n;
    }
    if (!ok) {
        fprintf(stderr, "boardsim: BOARDSIM_TEST_STOP=%s: not WHERE:N:SIGNAL[,...]; ignored\n", plan);
        return;
    }
    memcpy(points, parsed, sizeof parsed);
    planned_stop_points = n;
    // powerTrackFolder does nothing while this flag is false, so the plan has to be read before
    // the folder is first tracked.
    for (int i = 0; i < n; ++i)
        if (points[i].sig == POWER_LOSS)
            power_loss_planned = true;
}

void reachPlannedCall(unsigned long n)
{
    reach(AT_CALL, n);
}

void reachStoreStep(int step)
{
    reach(AT_STORE, (unsigned long)step);
}

void reachReadStep()
{
    // Readers (boardsim show and trace) read the plan here, on their first read.
    readStopPoints();
    static unsigned long reads = 0;
    ++reads;
    if (planned_stop_points != 0)
        reach(AT_READ, reads);
}

}  // namespace boardsim
