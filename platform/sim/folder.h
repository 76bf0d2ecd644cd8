// Files of a board folder. Nothing here follows a symbolic link: every file
// is opened with O_NOFOLLOW and every temporary one is created with O_EXCL,
// so whoever can write into a board folder cannot make a run write
// elsewhere. Board files must be regular files. Each std::string function
// returns false (or -1) and sets `err` to a message naming the file.
#ifndef PLATFORM_SIM_FOLDER_H
#define PLATFORM_SIM_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace boardsim {

// board.json is never larger than this.
constexpr size_t BOARD_JSON_MAX = 1024 * 1024;

// Blocks until this process holds the folder's lock; returns the lock's
// descriptor for unlockBoardDir.
int lockBoardDir(const std::string &dir, std::string &err);
void unlockBoardDir(int fd);

// True when dir/name is a regular file (not a link to one).
bool isRegularFile(const std::string &path);

// A board file of at most `max` bytes.
bool readBoardFile(const std::string &path, size_t max, std::string &out, std::string &err);
// A raw image that must hold exactly `size` bytes. With `keep_fd` the file
// is opened for writing too and stays open: its descriptor goes there.
bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, int *keep_fd, std::string &err);
std::string seepromName(size_t i);  // seeprom0.bin ...

// (name, content) pairs of one folder.
using FolderFiles = std::vector<std::pair<std::string, std::string>>;
// Replaces several files of dir as one change: all contents go to temporary
// files first, and only once every one is written are they renamed into
// place, in list order. A failure while writing (a full disk) leaves every
// file as it was.
bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err);

// ---- for a signal handler ------------------------------------------------
// These allocate nothing and call only async-signal-safe functions. On
// failure they return false and leave errno set.

// Fills out with dir + "/" + name; false if it does not fit.
bool joinPath(char *out, size_t cap, const char *dir, const char *name);
// Writes the whole buffer.
bool writeAll(int fd, const char *p, size_t n);
// pwrite of the whole buffer at `offset`.
bool writeAllAt(int fd, const uint8_t *p, size_t n, size_t offset);

// A file replaced through a temporary one and a rename: begin, write, commit.
struct AtomicFile {
    char tmp[4096];
    char path[4096];
    int fd = -1;
};
bool atomicBegin(AtomicFile &f, const char *dir, const char *name);
// Begins and writes the whole content; on failure nothing is left behind.
bool atomicWrite(AtomicFile &f, const char *dir, const char *name, const char *data, size_t n);
bool atomicCommit(AtomicFile &f);  // closes and renames; false removes the temporary
void atomicAbort(AtomicFile &f);

}  // namespace boardsim

#endif
