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
// temporaries is renamed into place (the commit), then the temporaries are
// renamed over their files and the record is removed. A writer killed
// before the commit leaves every file old; one killed after it leaves the
// record, and the next writer (under the lock) rolls the change forward,
// while a reader sees the new files through the record.
#ifndef PLATFORM_SIM_FOLDER_H
#define PLATFORM_SIM_FOLDER_H

#include <signal.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace boardsim {

// board.json is never larger than this.
constexpr size_t BOARD_JSON_MAX = 1024 * 1024;

// The commit record of a change that was committed but not yet applied.
constexpr const char COMMIT_NAME[] = ".commit";

// Blocks until this process holds the folder's lock; returns the lock's
// descriptor for unlockBoardDir.
int lockBoardDir(const std::string &dir, std::string &err);
void unlockBoardDir(int fd);

// True when path is a regular file (not a link to one).
bool isRegularFile(const std::string &path);

// The file a reader should read for dir/name: the committed temporary while
// a killed writer's commit record still names one, else dir/name itself.
std::string committedPath(const std::string &dir, const std::string &name);

// A board file of at most `max` bytes, read through committedPath.
bool readBoardFile(const std::string &dir, const std::string &name, size_t max, std::string &out,
                   std::string &err);
// A raw image that must hold exactly `size` bytes. With `keep_fd` the file
// is opened for writing too and stays open: its descriptor goes there.
bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, int *keep_fd, std::string &err);
std::string seepromName(size_t i);  // seeprom0.bin ...

// Under the lock, before anything else: rolls forward a change that a
// killed writer committed, and removes the temporaries of changes that
// never were.
bool recoverFolder(const std::string &dir, std::string &err);

// (name, content) pairs of one folder.
using FolderFiles = std::vector<std::pair<std::string, std::string>>;
// Replaces several files of dir as one change (above). A replaced file keeps
// its mode. A failure before the commit (a full disk) leaves every file as
// it was.
bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err);

// ---- ending signals --------------------------------------------------------
// The signals a folder run stores itself on.
inline constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Holds the ending signals off while it lives, so that their handler never
// sees a store, the session registry or a write-through half done.
class HoldEndingSignals {
public:
    HoldEndingSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : ENDING_SIGNALS)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldEndingSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldEndingSignals(const HoldEndingSignals &) = delete;
    HoldEndingSignals &operator=(const HoldEndingSignals &) = delete;

private:
    sigset_t old_;
};

// ---- for a signal handler ------------------------------------------------
// These allocate nothing and call only async-signal-safe functions. On
// failure they return false (or -1) and leave errno set.

// v in decimal at p, without a NUL; returns the end.
char *putDecimal(char *p, long long v);
// openat() whose descriptor lies above the standard three, close-on-exec.
int openAt(int dirfd, const char *name, int flags, mode_t mode);
// Writes the whole buffer.
bool writeAll(int fd, const char *p, size_t n);
// pwrite of the whole buffer at `offset`; `done` tells how much went out.
bool writeAllAt(int fd, const uint8_t *p, size_t n, size_t offset, size_t *done = nullptr);

// A temporary file of dir that will replace `final_name`.
struct TempFile {
    char name[NAME_MAX + 1] = {};
    char final_name[NAME_MAX + 1] = {};
    int fd = -1;
};
// Creates a temporary under a name no other run uses (the pid and a count
// of this process): with `keep_mode` when it replaces a file of that mode,
// else (0) as a new file.
bool tempCreate(int dirfd, const char *final_name, mode_t keep_mode, TempFile &t);
// Writes content over whatever the temporary held, then syncs it.
bool tempFill(TempFile &t, const char *data, size_t n);
void tempDiscard(int dirfd, TempFile &t);

// Commits temps[0..n) as one change through the record temporary `record`
// (created for COMMIT_NAME beforehand, so that the commit needs no new
// descriptor), then applies it. Each temporary must be filled (and so
// synced). The store
// steps 3 to 7 of the test stop points are reached here.
bool commitTemps(int dirfd, TempFile *const *temps, size_t n, TempFile &record);

// Syncs the folder itself, so that renames in it last.
bool syncDir(int dirfd);

}  // namespace boardsim

#endif
