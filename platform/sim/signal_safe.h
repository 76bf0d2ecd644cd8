// Pieces of output for a signal handler and for the reads and writes of a
// store: they allocate nothing and call only async-signal-safe functions.
// On failure they return false (or -1) and leave errno set.
#ifndef PLATFORM_SIM_SIGNAL_SAFE_H
#define PLATFORM_SIM_SIGNAL_SAFE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace boardsim {

// v in decimal at p, without a NUL; returns the end.
char *putDecimal(char *p, long long v);
// openat() whose descriptor lies above the standard three, close-on-exec.
int openAt(int dirfd, const char *name, int flags, mode_t mode);
// Reads until n bytes are in or the file ends, an interrupted read tried
// again: how many came (fewer than n only at the end), or -1 when a read
// failed.
ssize_t readAll(int fd, char *p, size_t n);
// Writes the whole buffer.
bool writeAll(int fd, const char *p, size_t n);
// pwrite of the whole buffer at `offset`; `done` tells how much went out.
bool writeAllAt(int fd, const uint8_t *p, size_t n, size_t offset, size_t *done = nullptr);
// The text of an errno value, as strerror gives it, from a fixed table
// (buf, of 32 bytes, holds "error N" for a value it lacks).
const char *errnoText(int e, char *buf);

}  // namespace boardsim

#endif
