// Files of a board folder: the lock, atomic replacement, raw images.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/sim/folder.h"

namespace boardsim {

static std::string sysError(const std::string &path, const char *what)
{
    return path + ": " + what + ": " + std::strerror(errno);
}

// A board file, opened without following a link and without waiting on a
// FIFO; anything but a regular file is refused.
static int openBoardFile(const std::string &path, int flags, std::string &err, struct stat &st)
{
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        int saved = errno;
        err = errno == ELOOP ? path + ": is a symbolic link; not opening it"
                             : sysError(path, "cannot open");
        errno = saved;  // the caller may tell a folder it cannot write by it
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = path + ": not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

int lockBoardDir(const std::string &dir, std::string &err)
{
    struct stat st;
    int fd = openBoardFile(dir + "/.lock", O_RDWR | O_CREAT, err, st);
    if (fd < 0)
        return -1;
    // Two runs on one board take turns; neither sees the other half done.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = sysError(dir + "/.lock", "cannot lock");
            close(fd);
            return -1;
        }
    }
    return fd;
}

void unlockBoardDir(int fd)
{
    if (fd >= 0)
        close(fd);  // closing the only descriptor drops the lock
}

bool isRegularFile(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool readAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool readBoardFile(const std::string &path, size_t max, std::string &out, std::string &err)
{
    struct stat st;
    int fd = openBoardFile(path, O_RDONLY, err, st);
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size <= max;
    if (!ok)
        err = path + ": larger than " + std::to_string(max) + " bytes";
    if (ok) {
        out.resize((size_t)st.st_size);
        ok = readAll(fd, out.data(), out.size());
        if (!ok)
            err = sysError(path, "cannot read");
    }
    close(fd);
    return ok;
}

bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, int *keep_fd, std::string &err)
{
    std::string path = dir + "/" + name;
    struct stat st;
    int fd = openBoardFile(path, keep_fd != nullptr ? O_RDWR : O_RDONLY, err, st);
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size == size;
    if (!ok)
        err = path + ": holds " + std::to_string(st.st_size) + " bytes, the device " +
              std::to_string(size);
    if (ok) {
        out.resize(size);
        ok = readAll(fd, (char *)out.data(), size);
        if (!ok)
            err = sysError(path, "cannot read");
    }
    if (ok && keep_fd != nullptr)
        *keep_fd = fd;
    else
        close(fd);
    return ok;
}

std::string seepromName(size_t i)
{
    return "seeprom" + std::to_string(i) + ".bin";
}

// ---- async-signal-safe pieces ----------------------------------------------

bool joinPath(char *out, size_t cap, const char *dir, const char *name)
{
    size_t a = strlen(dir), b = strlen(name);
    if (a + 1 + b + 1 > cap) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, dir, a);
    out[a] = '/';
    memcpy(out + a + 1, name, b + 1);
    return true;
}

// write() or pwrite() until every byte is out; a write of nothing means a
// full disk.
template <class Put> static bool putAll(const char *p, size_t n, Put put)
{
    for (size_t done = 0; done < n;) {
        ssize_t w = put(p + done, n - done, done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        done += (size_t)w;
    }
    return true;
}

bool writeAll(int fd, const char *p, size_t n)
{
    return putAll(p, n, [fd](const char *q, size_t m, size_t) { return write(fd, q, m); });
}

bool writeAllAt(int fd, const uint8_t *p, size_t n, size_t offset)
{
    return putAll((const char *)p, n, [fd, offset](const char *q, size_t m, size_t done) {
        return pwrite(fd, q, m, (off_t)(offset + done));
    });
}

static void putPid(char *p)
{
    char digits[16];
    int n = 0;
    for (unsigned v = (unsigned)getpid(); n == 0 || v != 0; v /= 10)
        digits[n++] = (char)('0' + v % 10);
    while (n > 0)
        *p++ = digits[--n];
    *p = '\0';
}

bool atomicBegin(AtomicFile &f, const char *dir, const char *name)
{
    char tmpname[512] = ".";
    size_t len = strlen(name);
    if (len + 32 > sizeof tmpname) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(tmpname + 1, name, len);
    memcpy(tmpname + 1 + len, ".tmp", 4);
    putPid(tmpname + 5 + len);
    if (!joinPath(f.tmp, sizeof f.tmp, dir, tmpname) || !joinPath(f.path, sizeof f.path, dir, name))
        return false;
    // O_EXCL: a name someone left there (a link, say) is never written
    // through. It is removed, and this store fails: the next one can go on.
    f.fd = open(f.tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd >= 0)
        return true;
    if (errno == EEXIST) {
        unlink(f.tmp);
        errno = EEXIST;
    }
    return false;
}

bool atomicWrite(AtomicFile &f, const char *dir, const char *name, const char *data, size_t n)
{
    if (!atomicBegin(f, dir, name))
        return false;
    if (writeAll(f.fd, data, n))
        return true;
    atomicAbort(f);
    return false;
}

void atomicAbort(AtomicFile &f)
{
    int saved = errno;
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
    unlink(f.tmp);
    errno = saved;
}

bool atomicCommit(AtomicFile &f)
{
    int fd = f.fd;
    f.fd = -1;
    if (close(fd) != 0 || rename(f.tmp, f.path) != 0) {
        atomicAbort(f);
        return false;
    }
    return true;
}

bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err)
{
    std::vector<AtomicFile> temps(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &data = files[i].second;
        if (!atomicWrite(temps[i], dir.c_str(), files[i].first.c_str(), data.data(),
                         data.size())) {
            err = sysError(dir + "/" + files[i].first, "cannot write");
            for (size_t j = 0; j < i; ++j)
                atomicAbort(temps[j]);
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!atomicCommit(temps[i])) {
            err = sysError(dir + "/" + files[i].first, "cannot write");
            for (size_t j = i + 1; j < files.size(); ++j)
                atomicAbort(temps[j]);
            return false;
        }
    }
    return true;
}

}  // namespace boardsim
