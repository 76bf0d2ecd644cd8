// Files of a board folder: the lock, temporaries and their one commit, the
// commit record that readers and recovery share, the recovery of a killed
// writer's change, raw images.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/sim/store/folder.h"
#include "platform/sim/store/power_loss.h"
#include "platform/sim/store/stop_points.h"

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

// The n bytes a file held when it was opened.
bool readWhole(int fd, char *p, size_t n)
{
    ssize_t got = readAll(fd, p, n);
    if (got >= 0 && (size_t)got < n)
        errno = EIO;  // shorter than it was a moment ago
    return got == (ssize_t)n;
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

// ---- names ---------------------------------------------------------------------

bool allDigits(const char *p, const char *end)
{
    if (p == end)
        return false;
    for (; p < end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The files a change may replace: board.json, trace.txt and the images.
bool isBoardFileName(const std::string &name)
{
    if (name == "board.json" || name == "trace.txt" || name == "vpd.bin")
        return true;
    const char *s = name.c_str();
    size_t n = name.size();
    return n > 11 && strncmp(s, "seeprom", 7) == 0 && strcmp(s + n - 4, ".bin") == 0 &&
           allDigits(s + 7, s + n - 4);
}

// A name this module gave a temporary of `file`: "." file TEMP_MARK pid "-" count.
bool isTempOf(const std::string &temp, const std::string &file)
{
    std::string head = "." + file + TEMP_MARK;
    if (temp.compare(0, head.size(), head) != 0)
        return false;
    const char *p = temp.c_str() + head.size(), *end = temp.c_str() + temp.size();
    const char *dash = strchr(p, '-');
    return dash != nullptr && allDigits(p, dash) && allDigits(dash + 1, end);
}

// Any temporary of this module, for the stale ones: no path, no lock.
bool isTempName(const char *name)
{
    return name[0] == '.' && strstr(name, TEMP_MARK) != nullptr && strchr(name, '/') == nullptr;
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

// ---- the commit record's text ------------------------------------------------------
// One line per file: "TEMP\tFILE\tSIZE\n" for a replaced file, "-\tFILE\n"
// for a dropped one; then "end\tCHECK\n", CHECK the 64-bit FNV-1a hash of
// every byte before that line in 16 hexadecimal digits.

constexpr const char END_WORD[] = "end\t";
constexpr size_t CHECK_DIGITS = 16;
// The lines a record has room for, one per file a change replaces or
// drops: the record is built on the stack, for a signal handler's store.
constexpr size_t RECORD_LINES = 12;
constexpr long long SIZE_MAX_NAMED = 1LL << 40;

uint64_t fnv1a(const char *p, size_t n)
{
    uint64_t h = 14695981039346656037ULL;
    for (size_t i = 0; i < n; ++i) {
        h ^= (unsigned char)p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

void putCheck(char *out, uint64_t h)
{
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < CHECK_DIGITS; ++i)
        out[i] = hex[(h >> (4 * (CHECK_DIGITS - 1 - i))) & 15];
}

// A line of the record into out, false when it is not one this module writes.
bool parseRecordLine(const std::string &line, RecordLine &out)
{
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    std::string first = line.substr(0, tab), rest = line.substr(tab + 1);
    if (first == "-") {
        out = {"", rest, 0};
        return rest == JOURNAL_NAME;
    }
    size_t tab2 = rest.find('\t');
    if (tab2 == std::string::npos)
        return false;
    std::string file = rest.substr(0, tab2), size = rest.substr(tab2 + 1);
    if (!isBoardFileName(file) || !isTempOf(first, file) ||
        !allDigits(size.c_str(), size.c_str() + size.size()) || size.size() > 13)
        return false;
    out = {first, file, strtoll(size.c_str(), nullptr, 10)};
    return out.size <= SIZE_MAX_NAMED;
}

// INCOMPLETE when the end line or its checksum is missing or wrong (a record
// not yet whole when it was cut short), UNREADABLE when a whole record holds
// a line this module does not write.
RecordState parseRecord(const std::string &text, std::vector<RecordLine> &out, std::string &err)
{
    size_t end_len = sizeof END_WORD - 1 + CHECK_DIGITS + 1;
    if (text.size() < end_len || text.back() != '\n') {
        err = "not whole";
        return RecordState::INCOMPLETE;
    }
    size_t at_end = text.size() - end_len;
    char want[CHECK_DIGITS];
    putCheck(want, fnv1a(text.data(), at_end));
    if ((at_end > 0 && text[at_end - 1] != '\n') ||
        text.compare(at_end, sizeof END_WORD - 1, END_WORD) != 0 ||
        memcmp(text.data() + at_end + sizeof END_WORD - 1, want, CHECK_DIGITS) != 0) {
        err = "not whole (no end line with its checksum)";
        return RecordState::INCOMPLETE;
    }
    for (size_t at = 0; at < at_end;) {
        size_t nl = text.find('\n', at);
        RecordLine line;
        std::string piece = text.substr(at, nl - at);
        if (piece.find('\0') != std::string::npos || !parseRecordLine(piece, line)) {
            err = "not a record this simulator writes";
            out.clear();
            return RecordState::UNREADABLE;
        }
        out.push_back(line);
        at = nl + 1;
    }
    return RecordState::COMMITTED;
}

}  // namespace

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
            t.size = 0;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool tempFill(TempFile &t, const char *data, size_t n)
{
    t.size = n;
    return writeAllAt(t.fd, (const uint8_t *)data, n, 0) && ftruncate(t.fd, (off_t)n) == 0 &&
           syncFile(t.fd);
}

void tempDiscard(int dirfd, TempFile &t)
{
    int saved = errno;
    if (t.fd >= 0)
        close(t.fd);
    if (t.name[0] != '\0')
        removeName(dirfd, t.name);
    t.fd = -1;
    t.name[0] = '\0';
    errno = saved;
}

mode_t modeOf(int dirfd, const char *name)
{
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0;
}

// A sync, and what the power-loss test mode follows of it.
static bool syncNoting(int fd, int (*sync)(int), void (*note)(int))
{
    if (sync(fd) != 0)
        return false;
    if (power_loss_planned)
        note(fd);
    return true;
}

bool syncFile(int fd)
{
    return syncNoting(fd, fsync, powerNoteFileSync);
}

bool syncData(int fd)
{
    return syncNoting(fd, fdatasync, powerNoteFileSync);
}

bool syncDir(int dirfd)
{
    return syncNoting(dirfd, fsync, powerNoteDirSync);
}

bool removeName(int dirfd, const char *name)
{
    if (unlinkat(dirfd, name, 0) != 0)
        return false;
    if (power_loss_planned)
        powerNoteRemoval(name);
    return true;
}

bool commitTemps(int dirfd, TempFile *const *temps, size_t n, const char *const *drop,
                 size_t ndrop, TempFile &record, bool &committed, const char *&failed)
{
    committed = false;
    failed = COMMIT_NAME;
    char text[(2 * (NAME_MAX + 1) + 32) * RECORD_LINES];
    char *p = text, *end = text + sizeof text - (sizeof END_WORD + CHECK_DIGITS + 2);
    bool fits = true;
    for (size_t i = 0; fits && i < n; ++i) {
        char size[24];
        *putDecimal(size, (long long)temps[i]->size) = '\0';
        fits = append(p, end, temps[i]->name) && append(p, end, "\t") &&
               append(p, end, temps[i]->final_name) && append(p, end, "\t") &&
               append(p, end, size) && append(p, end, "\n");
    }
    for (size_t i = 0; fits && i < ndrop; ++i)
        fits = append(p, end, "-\t") && append(p, end, drop[i]) && append(p, end, "\n");
    if (!fits || n > RECORD_LINES) {
        errno = ENAMETOOLONG;
        return false;
    }
    uint64_t check = fnv1a(text, (size_t)(p - text));
    memcpy(p, END_WORD, sizeof END_WORD - 1);
    p += sizeof END_WORD - 1;
    putCheck(p, check);
    p += CHECK_DIGITS;
    *p++ = '\n';
    reachStoreStep(STORE_RECORD);
    if (!tempFill(record, text, (size_t)(p - text)))
        return false;
    reachStoreStep(STORE_COMMIT);
    if (renameat(dirfd, record.name, dirfd, COMMIT_NAME) != 0)
        return false;
    // Committed: readers see the change through the record from here on,
    // so its temporaries are the record's now, whatever fails next.
    committed = true;
    close(record.fd);
    record.fd = -1;
    record.name[0] = '\0';
    char names[RECORD_LINES][NAME_MAX + 1];
    for (size_t i = 0; i < n; ++i) {
        memcpy(names[i], temps[i]->name, sizeof names[i]);
        close(temps[i]->fd);
        temps[i]->fd = -1;
        temps[i]->name[0] = '\0';
    }
    // The record lasts before anything it names is renamed; if it may not,
    // the change stays as committed, for the next writer to finish.
    failed = ".";
    if (!syncDir(dirfd))
        return false;
    bool ok = true;
    for (size_t i = 0; i < n; ++i) {
        reachStoreStep(i == 0 ? STORE_RENAME_FIRST : STORE_RENAME_REST);
        if (renameat(dirfd, names[i], dirfd, temps[i]->final_name) != 0 && ok) {
            failed = temps[i]->final_name;
            ok = false;
        }
    }
    // The renames last before the record that finishes them goes.
    if (ok && !syncDir(dirfd)) {
        failed = ".";
        ok = false;
    }
    reachStoreStep(STORE_RECORD_REMOVED);
    if (!ok)
        return false;  // the record stays: the next writer finishes the change
    for (size_t i = 0; i < ndrop; ++i) {
        failed = drop[i];
        if (!removeName(dirfd, drop[i]) && errno != ENOENT)
            return false;
    }
    // A record left behind names temporaries that are gone: harmless.
    removeName(dirfd, COMMIT_NAME);
    return true;
}

// ---- the record, for readers and recovery alike -------------------------------------------

RecordState readCommitRecord(const std::string &dir, std::vector<RecordLine> &out,
                             std::string &err)
{
    out.clear();
    std::string path = dir + "/" + COMMIT_NAME, why;
    struct stat st;
    int fd = openBoardFile(path, O_RDONLY, why, st);
    if (fd < 0 && errno == ENOENT)
        return RecordState::NONE;
    if (fd < 0) {
        err = why + " (the commit record of the last change)";
        return RecordState::UNREADABLE;
    }
    std::string text;
    bool ok = (size_t)st.st_size <= RECORD_MAX;
    if (!ok)
        err = path + ": larger than " + std::to_string(RECORD_MAX) + " bytes; not a commit record";
    if (ok) {
        text.resize((size_t)st.st_size);
        ok = readWhole(fd, text.data(), text.size());
        if (!ok)
            err = sysError(path, "cannot read");
    }
    close(fd);
    if (!ok)
        return RecordState::UNREADABLE;
    RecordState s = parseRecord(text, out, why);
    if (s != RecordState::COMMITTED)
        err = path + ": " + why;
    return s;
}

bool recordRemoves(const std::vector<RecordLine> &lines, const std::string &file)
{
    for (const RecordLine &l : lines)
        if (l.temp.empty() && l.file == file)
            return true;
    return false;
}

namespace {

const RecordLine *renameOf(const std::vector<RecordLine> &lines, const std::string &file)
{
    for (const RecordLine &l : lines)
        if (!l.temp.empty() && l.file == file)
            return &l;
    return nullptr;
}

// The checks a reader applies to a temporary that a record names, on its
// open descriptor.
bool temporaryHolds(const RecordLine &l, const std::string &path, const struct stat &st,
                    std::string &err)
{
    if (st.st_size == l.size)
        return true;
    err = path + ": holds " + std::to_string(st.st_size) + " bytes, its commit record names " +
          std::to_string(l.size);
    errno = EINVAL;
    return false;
}

}  // namespace

namespace {

int openCommittedFile(const std::string &dir, const std::string &name, struct stat &st,
                      std::string &err)
{
    std::vector<RecordLine> lines, before;
    for (int attempt = 0; attempt < 16; ++attempt) {
        RecordState s = readCommitRecord(dir, lines, err);
        if (s == RecordState::UNREADABLE) {
            errno = EIO;
            return -1;
        }
        const RecordLine *l = s == RecordState::COMMITTED ? renameOf(lines, name) : nullptr;
        // A record read again, unchanged: its temporary was renamed already.
        bool renamed = attempt > 0 && l != nullptr && before.size() == lines.size() &&
                       std::equal(before.begin(), before.end(), lines.begin(),
                                  [](const RecordLine &a, const RecordLine &b) {
                                      return a.temp == b.temp && a.file == b.file;
                                  });
        if (l == nullptr || renamed)
            return openBoardFile(dir + "/" + name, O_RDONLY, err, st);
        std::string path = dir + "/" + l->temp;
        reachReadStep();
        int fd = openBoardFile(path, O_RDONLY, err, st);
        if (fd >= 0 && temporaryHolds(*l, path, st, err))
            return fd;
        if (fd >= 0)
            close(fd);
        if (fd >= 0 || errno != ENOENT)
            return -1;
        before = lines;  // renamed meanwhile, it seems: through the record again
    }
    return openBoardFile(dir + "/" + name, O_RDONLY, err, st);
}

}  // namespace

int openCommitted(const std::string &dir, const std::string &name, long long &size,
                  std::string &err)
{
    struct stat st;
    int fd = openCommittedFile(dir, name, st, err);
    size = fd >= 0 ? (long long)st.st_size : 0;
    return fd;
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

bool readBoardFile(const std::string &dir, const std::string &name, size_t max, std::string &out,
                   std::string &err)
{
    struct stat st;
    int fd = openCommittedFile(dir, name, st, err);
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size <= max;
    if (!ok)
        err = dir + "/" + name + ": larger than " + std::to_string(max) + " bytes";
    if (ok) {
        out.resize((size_t)st.st_size);
        ok = readWhole(fd, out.data(), out.size());
        if (!ok)
            err = sysError(dir + "/" + name, "cannot read");
    }
    close(fd);
    return ok;
}

bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, int *keep_fd, std::string &err)
{
    std::string path = dir + "/" + name;
    struct stat st;
    int fd = keep_fd != nullptr ? openBoardFile(path, O_RDWR, err, st)
                                : openCommittedFile(dir, name, st, err);
    if (fd < 0)
        return false;
    bool ok = (size_t)st.st_size == size;
    if (!ok)
        err = path + ": holds " + std::to_string(st.st_size) + " bytes, the device " +
              std::to_string(size);
    if (ok) {
        out.resize(size);
        ok = readWhole(fd, (char *)out.data(), size);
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

namespace {

// Rolls a committed change forward: every temporary it names is checked
// first, as a reader would; then they are renamed, the renames synced, and
// what it drops and the record removed.
bool finishChange(const std::string &dir, int dirfd, const std::vector<RecordLine> &lines,
                  std::string &err)
{
    std::vector<const RecordLine *> present;
    for (const RecordLine &l : lines) {
        if (l.temp.empty())
            continue;
        std::string path = dir + "/" + l.temp, why;
        struct stat st;
        int fd = openBoardFile(path, O_RDONLY, why, st);
        if (fd < 0 && errno == ENOENT)
            continue;  // renamed before the writer was cut short
        bool good = fd >= 0 && temporaryHolds(l, path, st, why);
        if (fd >= 0)
            close(fd);
        if (!good) {
            err = dir + "/" + l.file + ": cannot finish the last change: " + why;
            return false;
        }
        present.push_back(&l);
    }
    for (const RecordLine *l : present) {
        if (renameat(dirfd, l->temp.c_str(), dirfd, l->file.c_str()) != 0) {
            err = sysError(dir + "/" + l->file, "cannot finish the last change");
            return false;
        }
    }
    if (!syncDir(dirfd)) {
        err = sysError(dir, "cannot finish the last change: cannot sync the folder");
        return false;
    }
    for (const RecordLine &l : lines) {
        if (l.temp.empty() && !removeName(dirfd, l.file.c_str()) && errno != ENOENT) {
            err = sysError(dir + "/" + l.file, "cannot finish the last change: cannot remove");
            return false;
        }
    }
    if (!removeName(dirfd, COMMIT_NAME) && errno != ENOENT) {
        err = sysError(dir + "/" + COMMIT_NAME, "cannot remove");
        return false;
    }
    return true;
}

}  // namespace

bool recoverFolder(const std::string &dir, std::string &err)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirfd < 0) {
        err = sysError(dir, "cannot open");
        return false;
    }
    std::vector<RecordLine> lines;
    std::string why;
    RecordState s = readCommitRecord(dir, lines, why);
    bool ok = true;
    if (s == RecordState::UNREADABLE) {
        err = why;
        ok = false;
    } else if (s == RecordState::COMMITTED) {
        ok = finishChange(dir, dirfd, lines, err);
    } else if (s == RecordState::INCOMPLETE && !removeName(dirfd, COMMIT_NAME) && errno != ENOENT) {
        err = sysError(dir + "/" + COMMIT_NAME, "cannot remove");
        ok = false;
    }
    // Whatever temporaries are left belong to changes that never committed.
    // Listed first and removed after: a folder read while it changes may
    // skip names.
    std::vector<std::string> stale;
    if (ok)
        listTempNames(dirfd, stale);
    for (const std::string &name : stale)
        removeName(dirfd, name.c_str());
    close(dirfd);
    return ok;
}

bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err,
                      const std::vector<std::string> &drop)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirfd < 0) {
        err = sysError(dir, "cannot open");
        return false;
    }
    std::vector<TempFile> temps(files.size());
    std::vector<TempFile *> order;
    std::vector<const char *> drops;
    for (const std::string &d : drop)
        drops.push_back(d.c_str());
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
    bool committed = false;
    const char *at = nullptr;
    if (ok && !commitTemps(dirfd, order.data(), order.size(), drops.data(), drops.size(), record,
                           committed, at)) {
        ok = false;
        failed = strcmp(at, ".") == 0 ? "" : at;
    }
    if (!ok) {
        err = sysError(failed.empty() ? dir : dir + "/" + failed, "cannot write");
        if (committed)
            err += " (the change is committed: the next change finishes it)";
    }
    for (TempFile &t : temps)
        tempDiscard(dirfd, t);
    tempDiscard(dirfd, record);
    reachStoreStep(STORE_DONE);
    sigaction(SIGXFSZ, &old, nullptr);
    close(dirfd);
    return ok;
}

}  // namespace boardsim
