// Test mode: stops the process at an exact point of a run, so that tests
// cover every window in which a kill or a signal can land, every time.
//
// BOARDSIM_TEST_STOP holds comma-separated points, each WHERE:N:SIGNAL:
//   call:N:SIG   the Nth platform call of a run (sysModInit is the 1st),
//                before it is answered
//   store:N:SIG  before step N of storing a folder (below)
//   read:N:SIG   before a reader's Nth read of what a writer may be changing:
//                a temporary that a commit record names, opened through
//                the record, or one read of a journal's two slots
// SIGNAL is KILL, INT, TERM, HUP or PIPE (or a number). A catchable signal
// is raised, and takes effect as soon as it is not held off. POWER is no
// signal: the board folder loses what was not yet synced, and the process
// ends as SIGKILL ends it (power_loss.h).
//
// StoreStep numbers the steps of a store, each stop landing just before its
// step; what each step does is listed once, in docs/board.md ("The store's
// steps"), which boardsim.1 follows.
#ifndef PLATFORM_SIM_STORE_STOP_POINTS_H
#define PLATFORM_SIM_STORE_STOP_POINTS_H

namespace boardsim {

enum StoreStep {
    STORE_REGISTERS = 1,
    STORE_TRACE,
    STORE_RECORD,
    STORE_COMMIT,
    STORE_RENAME_FIRST,
    STORE_RENAME_REST,
    STORE_RECORD_REMOVED,
    STORE_DONE,
};

// Reads BOARDSIM_TEST_STOP once; a malformed value is reported and ignored.
void readStopPoints();
// How many points are planned: none but in a test.
extern int planned_stop_points;
void reachPlannedCall(unsigned long n);
// Async-signal-safe: raise the planned signal when this point is reached.
// On every platform call, so a run without a plan pays one test.
inline void reachCall(unsigned long n)
{
    if (planned_stop_points != 0)
        reachPlannedCall(n);
}
void reachStoreStep(int step);
// A reader's next read of a file a writer may be changing (read:N).
void reachReadStep();

}  // namespace boardsim

#endif
