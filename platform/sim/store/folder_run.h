// A run on a board folder: what it holds from the open to the store, and
// the store itself.
#ifndef PLATFORM_SIM_STORE_FOLDER_RUN_H
#define PLATFORM_SIM_STORE_FOLDER_RUN_H

#include <sys/types.h>

#include <climits>
#include <string>

#include "platform/sim/store/folder.h"
#include "platform/sim/store/journal.h"
#include "platform/sim/model/model.h"

namespace boardsim {

struct FolderRun {
    std::string dir;
    char dir_text[PATH_MAX] = {};  // for messages from a signal handler
    dev_t dev = 0;                 // the folder, to find the runs on it
    ino_t ino = 0;
    int lock_fd = -1;
    int dir_fd = -1;
    Board board;       // its images carry their files
    bool recovered = false;  // what killed writers left is finished: the store may write
    bool loaded = false;  // the board is loaded: its registers are stored at the end
    bool stored = false;  // the run is in the folder, or given up
    CoreRegs core_at_open{};
    FamilyRegs fam_at_open{};
    // Reserved at the open, so that the store needs no new descriptor and
    // no new space: the registers' and the trace's temporaries and the
    // commit record's, each of the mode of the file it replaces.
    TempFile regs, trace, record;
    size_t trace_calls = 0;  // bytes of the trace's temporary before its end note
    int marker_fd = -1;      // trace.txt while it says the run has not finished
    Journal journal;         // the registers after each call that returned
    char opening_note[256] = {};  // a "# " line the trace begins with, if any
};

// Finds the board folder (making the default board on first use), calls
// `before_lock` with the folder known, takes its lock, finishes a killed
// writer's change, reserves what the store needs and loads the board.
// False with a message; the run may hold the lock then.
bool openFolderRun(FolderRun &f, std::string &err, void (*before_lock)(const FolderRun &));

// Stores the run once: its registers if they changed, and its trace, as one
// change that removes the journal; the images it wrote are synced first.
// Async-signal-safe. False when anything could not be kept, with the
// close's record (if any) failed; what the journal holds is kept then.
bool storeFolderRun(FolderRun &f, CallRecord *close, int signal);

// The folder of the last run of this process whose store kept a change of
// its board (a register or an image), or null.
const char *changedBoard();

// Lets go of the folder: the reserved temporaries, the journal's mapping,
// the images, the lock.
void releaseFolderRun(FolderRun &f);

}  // namespace boardsim

#endif
