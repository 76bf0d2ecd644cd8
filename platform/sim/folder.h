// Files of a board folder. Each returns false (or -1) and sets `err` to a
// message naming the file on failure.
#ifndef PLATFORM_SIM_FOLDER_H
#define PLATFORM_SIM_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace boardsim {

// Blocks until this process holds the folder's lock; returns the lock's
// descriptor for unlockBoardDir.
int lockBoardDir(const std::string &dir, std::string &err);
void unlockBoardDir(int fd);

// Replaces dir/name through a temporary file and a rename, so a reader sees
// the old content or the new, never a mix.
bool writeFileAtomic(const std::string &dir, const std::string &name, const std::string &data,
                     std::string &err);
// (name, content) pairs of one folder.
using FolderFiles = std::vector<std::pair<std::string, std::string>>;
// Replaces several files of dir as one change: all contents go to temporary
// files first, and only once every one is written are they renamed into
// place, in list order. A failure while writing (a full disk) leaves every
// file as it was.
bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err);
bool readFile(const std::string &path, std::string &out, std::string &err);
// A raw image that must hold exactly `size` bytes.
bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, std::string &err);
std::string seepromName(size_t i);  // seeprom0.bin ...

}  // namespace boardsim

#endif
