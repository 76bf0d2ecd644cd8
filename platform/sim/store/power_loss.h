// Test mode: a power loss at a stop point (POWER in BOARDSIM_TEST_STOP).
//
// What a board folder holds lasts once it is synced: a file's content as it
// was at its last fsync, the folder's names as they were at the folder's
// last fsync. Removals made since the folder's last fsync are kept, the
// worst case for a store that removes what finishes a change. At the point,
// the folder is put back to what lasted, and the process ends as SIGKILL
// ends it. The first folder the process works on under its lock is the one
// followed; what it held then counts as lasting.
//
// This mode allocates and is not async-signal-safe; a test that plans a
// power loss sends no signal.
#ifndef PLATFORM_SIM_STORE_POWER_LOSS_H
#define PLATFORM_SIM_STORE_POWER_LOSS_H

namespace boardsim {

// A power loss is planned: the syncs and removals below are followed.
extern bool power_loss_planned;

void powerTrackFolder(int dirfd);
void powerNoteFileSync(int fd);
void powerNoteDirSync(int dirfd);
void powerNoteRemoval(const char *name);
[[noreturn]] void powerLoss();

}  // namespace boardsim

#endif
