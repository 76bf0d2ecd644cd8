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
// The steps of a store: 1 the registers written to their temporary and the
// images synced, 2 the trace to its temporary, 3 the commit record written,
// 4 the record renamed into place and synced (the commit), 5 the first
// temporary renamed over its file, 6 the others, the renames then synced,
// 7 the journal and the record removed, 8 the store done. A run that
// changed no register stores its trace alone: steps 1, 2, 5 (the trace
// renamed into place) and 8. A boardsim change reaches steps 3 to 8, and
// so does any change a process makes to a folder's files.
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
