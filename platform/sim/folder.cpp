// Files of a board folder: the lock, temporaries and their one commit, the
// recovery of a killed writer's change, raw images.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/sim/folder.h"
#include "platform/sim/stop_points.h"

namespace boardsim {

namespace {

std::string sysError(const std::string &path, const char *what)
{
    return path + ": " + what + ": " + std::strerror(errno);
}

// Marks the names of temporaries: ".<file>" + TEMP_MARK + "<pid>-<count>".
constexpr const char TEMP_MARK[] = ".tmp-";

// A board file, opened without following a link and without waiting on a
// FIFO; anything but a regular file of one link is refused.
int openBoardFile(const std::string &path, int flags, std::string &err, struct stat &st)
{
    int fd = openAt(AT_FDCWD, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        int saved = errno;
        err = errno == ELOOP ? path + ": is a symbolic link; not opening it"
                             : sysError(path, "cannot open");
        errno = saved;  // the caller may tell a folder it cannot write by it
        return -1;
    }
    const char *refused = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refused = ": not a regular file";
    else if (st.st_nlink > 1)
        refused = ": has more than one hard link; not opening it";
    if (refused != nullptr) {
        err = path + refused;
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool readAll(int fd, char *p, size_t n)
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

// The (temporary, file) pairs of a commit record.
using Renames = std::vector<std::pair<std::string, std::string>>;

bool readCommitRecord(const std::string &dir, Renames &out)
{
    std::string text, err;
    struct stat st;
    int fd = openBoardFile(dir + "/" + COMMIT_NAME, O_RDONLY, err, st);
    if (fd < 0)
        return false;
    text.resize((size_t)st.st_size);
    bool ok = st.st_size < 65536 && readAll(fd, text.data(), text.size());
    close(fd);
    for (size_t at = 0; ok && at < text.size();) {
        size_t tab = text.find('\t', at), end = text.find('\n', at);
        if (tab == std::string::npos || end == std::string::npos || tab > end)
            return false;  // a record is written whole before it is renamed
        out.emplace_back(text.substr(at, tab - at), text.substr(tab + 1, end - tab - 1));
        at = end + 1;
    }
    return ok;
}

// A name this module gave a temporary, and nothing else: no path, no lock.
bool isTempName(const char *name)
{
    return name[0] == '.' && strstr(name, TEMP_MARK) != nullptr && strchr(name, '/') == nullptr;
}

bool isPlainName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Appends s at p, never past end; false when it did not fit.
bool append(char *&p, char *end, const char *s)
{
    size_t n = strlen(s);
    if ((size_t)(end - p) < n + 1)
        return false;
    memcpy(p, s, n);
    p += n;
    *p = '\0';
    return true;
}

// The mode a replaced file keeps; 0 for a new one.
mode_t modeOf(int dirfd, const char *name)
{
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0;
}

// The temporaries' names in the folder, read a small block at a time (a
// folder holds a handful of files; opendir would take 32 KiB of heap).
void listTempNames(int dirfd, std::vector<std::string> &out)
{
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char block[4096];
    for (ssize_t n; (n = getdents64(fd, block, sizeof block)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const struct dirent64 *e = reinterpret_cast<const struct dirent64 *>(block + at);
            if (isTempName(e->d_name))
                out.emplace_back(e->d_name);
            at += e->d_reclen;
        }
    }
    close(fd);
}

}  // namespace

// ---- async-signal-safe pieces ----------------------------------------------

int openAt(int dirfd, const char *name, int flags, mode_t mode)
{
    int fd = openat(dirfd, name, flags | O_CLOEXEC, mode);
    if (fd < 0 || fd > 2)
        return fd;
    // A run started with a standard descriptor closed: a board file there
    // would take the tool's output.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return high;
}

// write() or pwrite() until every byte is out; a write of nothing means a
// full disk.
template <class Put> static bool putAll(const char *p, size_t n, size_t *done_out, Put put)
{
    size_t done = 0;
    bool ok = true;
    while (done < n) {
        ssize_t w = put(p + done, n - done, done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += (size_t)w;
    }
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

bool tempCreate(int dirfd, const char *final_name, mode_t keep_mode, TempFile &t)
{
    static unsigned long count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char *p = t.name, *end = t.name + sizeof t.name;
        *p = '\0';
        if (!append(p, end, ".") || !append(p, end, final_name) || !append(p, end, TEMP_MARK) ||
            (size_t)(end - p) < 48) {
            errno = ENAMETOOLONG;
            return false;
        }
        p = putDecimal(p, (long long)getpid());
        *p++ = '-';
        p = putDecimal(p, (long long)++count);
        *p = '\0';
        // O_EXCL: a name someone left there (a link, a stale temporary of a
        // pid used again) is never written through; another name is taken.
        t.fd = openAt(dirfd, t.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (t.fd >= 0) {
            if (keep_mode != 0)
                fchmod(t.fd, keep_mode);
            char *q = t.final_name;
            append(q, t.final_name + sizeof t.final_name, final_name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool tempFill(TempFile &t, const char *data, size_t n)
{
    return writeAllAt(t.fd, (const uint8_t *)data, n, 0) && ftruncate(t.fd, (off_t)n) == 0 &&
           fsync(t.fd) == 0;
}

void tempDiscard(int dirfd, TempFile &t)
{
    int saved = errno;
    if (t.fd >= 0)
        close(t.fd);
    if (t.name[0] != '\0')
        unlinkat(dirfd, t.name, 0);
    t.fd = -1;
    t.name[0] = '\0';
    errno = saved;
}

bool syncDir(int dirfd)
{
    return fsync(dirfd) == 0;
}

bool commitTemps(int dirfd, TempFile *const *temps, size_t n, TempFile &record)
{
    char text[2 * (NAME_MAX + 2) * 8];
    char *p = text, *end = text + sizeof text;
    for (size_t i = 0; i < n; ++i)
        if (!append(p, end, temps[i]->name) || !append(p, end, "\t") ||
            !append(p, end, temps[i]->final_name) || !append(p, end, "\n")) {
            errno = ENAMETOOLONG;
            return false;
        }
    reachStoreStep(STORE_RECORD);
    if (!tempFill(record, text, (size_t)(p - text)))
        return false;
    reachStoreStep(STORE_COMMIT);
    if (renameat(dirfd, record.name, dirfd, COMMIT_NAME) != 0 || !syncDir(dirfd))
        return false;
    // Committed: from here on the change counts, whatever happens.
    close(record.fd);
    record.fd = -1;
    record.name[0] = '\0';
    bool ok = true;
    for (size_t i = 0; i < n; ++i) {
        reachStoreStep(i == 0 ? STORE_RENAME_FIRST : STORE_RENAME_REST);
        ok = renameat(dirfd, temps[i]->name, dirfd, temps[i]->final_name) == 0 && ok;
        close(temps[i]->fd);
        temps[i]->fd = -1;
        temps[i]->name[0] = '\0';
    }
    ok = syncDir(dirfd) && ok;
    reachStoreStep(STORE_RECORD_REMOVED);
    // A record left behind names temporaries that are gone: harmless.
    if (ok)
        unlinkat(dirfd, COMMIT_NAME, 0);
    return ok;
}

// ---- the rest ------------------------------------------------------------------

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

std::string committedPath(const std::string &dir, const std::string &name)
{
    Renames renames;
    if (!readCommitRecord(dir, renames))
        return dir + "/" + name;
    for (const auto &[temp, file] : renames)
        if (file == name && isPlainName(temp) && isTempName(temp.c_str()) &&
            isRegularFile(dir + "/" + temp))
            return dir + "/" + temp;
    return dir + "/" + name;
}

bool readBoardFile(const std::string &dir, const std::string &name, size_t max, std::string &out,
                   std::string &err)
{
    std::string path = committedPath(dir, name);
    struct stat st;
    int fd = openBoardFile(path, O_RDONLY, err, st);
    if (fd < 0 && errno == ENOENT && path != dir + "/" + name)
        fd = openBoardFile(path = dir + "/" + name, O_RDONLY, err, st);  // applied meanwhile
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size <= max;
    if (!ok)
        err = dir + "/" + name + ": larger than " + std::to_string(max) + " bytes";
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
    std::string path = keep_fd != nullptr ? dir + "/" + name : committedPath(dir, name);
    struct stat st;
    int fd = openBoardFile(path, keep_fd != nullptr ? O_RDWR : O_RDONLY, err, st);
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size == size;
    if (!ok)
        err = dir + "/" + name + ": holds " + std::to_string(st.st_size) + " bytes, the device " +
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

bool recoverFolder(const std::string &dir, std::string &err)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirfd < 0) {
        err = sysError(dir, "cannot open");
        return false;
    }
    Renames renames;
    bool committed = readCommitRecord(dir, renames);
    bool ok = true;
    for (const auto &[temp, file] : renames) {
        if (!isPlainName(temp) || !isTempName(temp.c_str()) || !isPlainName(file))
            continue;  // not a record this simulator wrote
        if (renameat(dirfd, temp.c_str(), dirfd, file.c_str()) != 0 && errno != ENOENT) {
            err = sysError(dir + "/" + file, "cannot finish the last change");
            ok = false;
        }
    }
    if (committed && ok && syncDir(dirfd))
        unlinkat(dirfd, COMMIT_NAME, 0);
    // Whatever temporaries are left belong to changes that never committed.
    // Listed first and removed after: a folder read while it changes may
    // skip names.
    std::vector<std::string> stale;
    listTempNames(dirfd, stale);
    for (const std::string &name : stale)
        unlinkat(dirfd, name.c_str(), 0);
    close(dirfd);
    return ok;
}

bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirfd < 0) {
        err = sysError(dir, "cannot open");
        return false;
    }
    std::vector<TempFile> temps(files.size());
    std::vector<TempFile *> order;
    TempFile record;
    // SIGXFSZ would end the process at a file size limit; a failed write says it.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    bool ok = tempCreate(dirfd, COMMIT_NAME, 0, record);
    std::string failed = ok ? "" : COMMIT_NAME;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const std::string &name = files[i].first, &data = files[i].second;
        ok = tempCreate(dirfd, name.c_str(), modeOf(dirfd, name.c_str()), temps[i]) &&
             tempFill(temps[i], data.data(), data.size());
        order.push_back(&temps[i]);
        if (!ok)
            failed = name;
    }
    if (ok && !commitTemps(dirfd, order.data(), order.size(), record)) {
        ok = false;
        failed = files.empty() ? COMMIT_NAME : files.back().first;
    }
    if (!ok)
        err = sysError(dir + "/" + failed, "cannot write");
    for (TempFile &t : temps)
        tempDiscard(dirfd, t);
    tempDiscard(dirfd, record);
    sigaction(SIGXFSZ, &old, nullptr);
    close(dirfd);
    return ok;
}

}  // namespace boardsim
