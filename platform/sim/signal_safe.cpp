// Pieces of output for a signal handler and for the reads and writes of a store.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/sim/signal_safe.h"

namespace boardsim {

namespace {

// Number i takes the two characters at 2 * i, so 42 is '4' at 84 and '2' at 85. Being built at
// compile time, the table is ready before any code runs.
constexpr std::array<char, 200> makePairs()
{
    std::array<char, 200> out{};
    for (int i = 0; i < 100; ++i) {
        out[2 * i] = (char)('0' + i / 10);
        out[2 * i + 1] = (char)('0' + i % 10);
    }
    return out;
}

constexpr std::array<char, 200> digit_pairs = makePairs();

}  // namespace

// Returns the position after the last character and writes no terminator. The caller must have
// room for up to 20 characters, the length of the lowest long long.
char *putDecimal(char *p, long long v)
{
    if (v >= 0 && v < 10) {
        *p++ = (char)('0' + v);
        return p;
    }
    if (v >= 10 && v < 100) {
        memcpy(p, &digit_pairs[2 * v], 2);
        return p + 2;
    }
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest long long from overflowing, as -v would.
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        // Digits come out lowest first, so 305 is held as 5, 0, 3 and the last loop copies it
        // backwards.
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

int openAt(int dirfd, const char *name, int flags, mode_t mode)
{
    int fd = openat(dirfd, name, flags | O_CLOEXEC, mode);
    if (fd < 0 || fd > 2)
        return fd;
    // A run started with a standard descriptor closed: a board file there
    // would take the tool's output.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // close may change errno, and the caller needs fcntl's when high is -1. The low descriptor is
    // closed either way.
    int saved = errno;
    close(fd);
    errno = saved;
    return high;
}

// A count below n means the input ended early; an error gives -1, even after some bytes were read.
ssize_t readAll(int fd, char *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (ssize_t)done;
}

// write() or pwrite() until every byte is out; a write of nothing means a
// full disk.
template <class Put> static bool putAll(const char *p, size_t n, size_t *done_out, Put put)
{
    size_t done = 0;
    bool ok = true;
    while (done < n) {
        // put also gets the bytes done so far, which pwrite needs: at offset 100, a first write of
        // 30 out of 50 is followed by 20 at 130.
        ssize_t w = put(p + done, n - done, done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A return of 0 sets no errno, so one is supplied for the caller to report.
            if (w == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += (size_t)w;
    }
    // Set on failure too, so the caller learns how much reached the file.
    if (done_out != nullptr)
        *done_out = done;
    return ok;
}

bool writeAll(int fd, const char *p, size_t n)
{
    return putAll(p, n, nullptr, [fd](const char *q, size_t m, size_t) { return write(fd, q, m); });
}

bool writeAllAt(int fd, const uint8_t *p, size_t n, size_t offset, size_t *done)
{
    return putAll((const char *)p, n, done, [fd, offset](const char *q, size_t m, size_t d) {
        return pwrite(fd, q, m, (off_t)(offset + d));
    });
}

namespace {

struct Named {
    int value;
    const char *text;
};

// Every errno a store can meet, with strerror's text for it.
const Named errno_texts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EOPNOTSUPP, "Operation not supported"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
};

}  // namespace

// Avoids strerror, which is not async-signal-safe. The result is either a constant text or buf, so
// buf must live as long as the result is used. An unlisted 9999 gives "error 9999"; with a 32-bit
// int, 18 bytes always suffice.
const char *errnoText(int e, char *buf)
{
    for (const Named &n : errno_texts)
        if (n.value == e)
            return n.text;
    memcpy(buf, "error ", 6);
    *putDecimal(buf + 6, e) = '\0';
    return buf;
}

}  // namespace boardsim
