// Files of a board folder. Nothing here follows a symbolic link: every file
// is opened with O_NOFOLLOW and every temporary one is created with O_EXCL
// under a name no other run uses, so whoever can write into a board folder
// cannot make a run write elsewhere. Board files must be regular files with
// one link, and no board file is ever opened on standard input, output or
// error. Each std::string function returns false (or -1) and sets `err` to
// a message naming the file.
//
// A change of several files has one commit point: every new content is
// written to a temporary file and synced, then a commit record naming the
// temporaries is written, synced and renamed into place, and the folder is
// synced (the commit); then the temporaries are renamed over their files,
// the folder is synced again, and the files the change drops and the record
// are removed. A writer killed before the commit leaves every file old; one
// killed after it leaves the record, and the next writer (under the lock)
// rolls the change forward, while a reader sees the new files through the
// record. The record counts only when it is whole: it ends with a line that
// holds a checksum of every line before it. Readers and recovery read it
// with the one function, readCommitRecord, and check the temporaries it
// names alike.
#ifndef PLATFORM_SIM_STORE_FOLDER_H
#define PLATFORM_SIM_STORE_FOLDER_H

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/signal_safe.h"

namespace boardsim {

// board.json is never larger than this.
constexpr size_t BOARD_JSON_MAX = 1024 * 1024;
// Nor is a commit record: it names a handful of files.
constexpr size_t RECORD_MAX = 64 * 1024;

// The commit record of a change that was committed but not yet applied.
constexpr const char COMMIT_NAME[] = ".commit";
// The register journal of a run (journal.h).
constexpr const char JOURNAL_NAME[] = ".journal";

// Blocks until this process holds the folder's lock; returns the lock's
// descriptor for unlockBoardDir.
int lockBoardDir(const std::string &dir, std::string &err);
void unlockBoardDir(int fd);

// ---- the commit record ------------------------------------------------------
// One line of a record: temporary `temp` of `size` bytes replaces `file`;
// an empty `temp` means the change removes `file`.
struct RecordLine {
    std::string temp;
    std::string file;
    long long size = 0;
};
enum class RecordState {
    NONE,        // no record: the files are what they say
    COMMITTED,   // a whole record: its lines are the change
    INCOMPLETE,  // a record that never was committed (no good end line)
    UNREADABLE,  // a record that cannot be read: nothing may be decided
};
// The folder's record; `err` says why when it is UNREADABLE (or INCOMPLETE).
RecordState readCommitRecord(const std::string &dir, std::vector<RecordLine> &out,
                             std::string &err);
// Whether the record's change removes `file`.
bool recordRemoves(const std::vector<RecordLine> &lines, const std::string &file);

// ---- readers ------------------------------------------------------------------
// Opens dir/name for reading as the folder stands: through the temporary a
// committed record names for it, if any. Opened first and checked after, on
// the descriptor; a temporary renamed meanwhile is looked for again through
// the record. -1 with errno ENOENT (and `err`) when there is no such file.
// `size` is what it holds (not a struct stat: the simulator's file offsets
// are 64 bits wide on every target, its callers' need not be).
int openCommitted(const std::string &dir, const std::string &name, long long &size,
                  std::string &err);

// A board file of at most `max` bytes, read through the record.
bool readBoardFile(const std::string &dir, const std::string &name, size_t max, std::string &out,
                   std::string &err);
// A raw image that must hold exactly `size` bytes, read through the record.
// With `keep_fd` (a run, under the lock, after recovery) the file itself is
// opened for writing too and stays open: its descriptor goes there.
bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, int *keep_fd, std::string &err);
std::string seepromName(size_t i);  // seeprom0.bin ...

// Under the lock, before anything else: rolls forward a change that a
// killed writer committed, and removes the temporaries of changes that
// never were. A record that cannot be read, or a temporary of a committed
// change that a reader would refuse, stops it naming why, and then nothing
// is removed.
bool recoverFolder(const std::string &dir, std::string &err);

// (name, content) pairs of one folder.
using FolderFiles = std::vector<std::pair<std::string, std::string>>;
// Replaces several files of dir as one change (above), which also removes
// the files `drop` names. A replaced file keeps its mode. A failure before
// the commit (a full disk) leaves every file as it was.
bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err,
                      const std::vector<std::string> &drop = {});

// ---- for a signal handler ------------------------------------------------
// These allocate nothing and call only async-signal-safe functions (the
// pieces of output and writes are in signal_safe.h).

// A temporary file of dir that will replace `final_name`.
struct TempFile {
    char name[NAME_MAX + 1] = {};
    char final_name[NAME_MAX + 1] = {};
    int fd = -1;
    size_t size = 0;  // what it holds once filled
};
// Creates a temporary under a name no other run uses (the pid and a count
// of this process): with `keep_mode` when it replaces a file of that mode,
// else (0) as a new file.
bool tempCreate(int dirfd, const char *final_name, mode_t keep_mode, TempFile &t);
// Writes content over whatever the temporary held, then syncs it.
bool tempFill(TempFile &t, const char *data, size_t n);
void tempDiscard(int dirfd, TempFile &t);
// The mode a file of the folder has, to keep; 0 for none.
mode_t modeOf(int dirfd, const char *name);

// Commits temps[0..n) as one change that also removes the files `drop`
// names (ndrop of them), through the record temporary `record` (created
// for COMMIT_NAME beforehand, so that the commit needs no new descriptor),
// then applies it. Each temporary must be filled (and so synced). Steps 3
// to 7 of a store, where the test stop points can stop it (stop_points.h),
// are the steps of this function. `committed`
// tells whether the commit point was passed, `failed` the file a failure
// was met on.
bool commitTemps(int dirfd, TempFile *const *temps, size_t n, const char *const *drop,
                 size_t ndrop, TempFile &record, bool &committed, const char *&failed);

// Syncs a file's content, or the folder itself so that renames in it last.
bool syncFile(int fd);
bool syncDir(int dirfd);
// Syncs the content of a file whose size does not change (an image): its
// other metadata (the modification time) need not last.
bool syncData(int fd);
// Removes a file of the folder.
bool removeName(int dirfd, const char *name);

}  // namespace boardsim

#endif
