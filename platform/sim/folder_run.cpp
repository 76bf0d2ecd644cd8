// A run on a board folder. It keeps its work as the hardware would: an
// image write is in its file when the call returns (image.cpp), and the
// registers and the trace are stored together when the run ends, as one
// change with one commit point. What that store needs (descriptors, space)
// is taken at the open, so that a register write the run reported done is
// never lost for want of them. Until the store, trace.txt says that the run
// has not finished, so a run killed outright leaves that, and the registers
// as they were.
#include "platform/sim/folder_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/sim/board_json.h"
#include "platform/sim/stop_points.h"

namespace boardsim {

namespace {

constexpr const char UNFINISHED[] = "# the run did not finish\n";
// Room the trace's temporary keeps for the note that replaces a trace that
// could not be stored.
constexpr size_t TRACE_RESERVE = 512;
constexpr size_t RECORD_RESERVE = 1024;

// ---- signal-safe text ----------------------------------------------------------

struct Named {
    int value;
    const char *text;
};

const Named errno_texts[] = {
    {ENOSPC, "No space left on device"}, {EDQUOT, "Disk quota exceeded"},
    {EFBIG, "File too large"},           {EIO, "Input/output error"},
    {EMFILE, "Too many open files"},     {ENFILE, "Too many open files in system"},
    {EACCES, "Permission denied"},       {EROFS, "Read-only file system"},
    {EPERM, "Operation not permitted"},  {ENOENT, "No such file or directory"},
    {ENAMETOOLONG, "File name too long"}, {EBADF, "Bad file descriptor"},
};

const Named signal_texts[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"},
};

// A name for v from the table, else `prefix` and v in decimal, into buf.
const char *nameOf(const Named *table, size_t n, int v, const char *prefix, char *buf)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == v)
            return table[i].text;
    size_t len = strlen(prefix);
    memcpy(buf, prefix, len);
    *putDecimal(buf + len, v) = '\0';
    return buf;
}

const char *errnoText(int e, char *buf)
{
    return nameOf(errno_texts, std::size(errno_texts), e, "error ", buf);
}

const char *signalText(int sig, char *buf)
{
    return nameOf(signal_texts, std::size(signal_texts), sig, "signal ", buf);
}

// A message of up to four pieces on standard error.
void say(const char *a, const char *b, const char *c = "", const char *d = "")
{
    const char *parts[] = {"boardsim: ", a, b, c, d, "\n"};
    for (const char *p : parts)
        (void)!write(2, p, strlen(p));
}

void sayCannotWrite(const FolderRun &f, const char *name, int e)
{
    char buf[32];
    say(f.dir_text, name, ": cannot write: ", errnoText(e, buf));
}

// Appends s at p; the caller sized the buffer.
char *put(char *p, const char *s)
{
    size_t n = strlen(s);
    memcpy(p, s, n);
    return p + n;
}

// ---- the store (async-signal-safe) -------------------------------------------------

char json_buf[BOARD_JSON_MAX];
char trace_buf[64 * 1024];

// Creates a temporary that the open did not reserve (a refused open's).
bool haveTemp(FolderRun &f, TempFile &t, const char *final_name)
{
    return t.fd >= 0 || tempCreate(f.dir_fd, final_name, 0, t);
}

bool registersChanged(const FolderRun &f)
{
    return f.loaded && !(f.board.core == f.core_at_open && f.board.fam == f.fam_at_open);
}

bool writeRegisters(FolderRun &f)
{
    size_t n = formatBoardJson(f.board, json_buf, sizeof json_buf);
    if (n == 0) {
        errno = EFBIG;
        return false;
    }
    return haveTemp(f, f.regs, "board.json") && tempFill(f.regs, json_buf, n);
}

// The note that ends a trace: how the run ended, and why its calls are not
// all there when they are not. Empty for a run that closed.
size_t endNote(char *out, int signal, bool any_call, int failed_errno)
{
    char sig[32], err[32];
    char *p = out;
    if (signal == 0 && failed_errno == 0)
        return 0;
    p = put(p, "# the run ");
    if (signal == 0) {
        p = put(p, "finished");
    } else {
        p = put(p, "was ended by ");
        p = put(p, signalText(signal, sig));
        if (!any_call)
            p = put(p, " before its board was open");
    }
    if (failed_errno != 0) {
        p = put(p, ", but its trace could not be stored: ");
        p = put(p, errnoText(failed_errno, err));
    }
    return (size_t)(put(p, "\n") - out);
}

bool writeTraceLines(FolderRun &f, int signal)
{
    int fd = f.trace.fd;
    size_t used = 0, at = 0;
    auto flush = [&] {
        bool ok = writeAllAt(fd, (const uint8_t *)trace_buf, used, at);
        at += used;
        used = 0;
        return ok;
    };
    for (const CallRecord &r : f.board.calls) {
        if (sizeof trace_buf - used < TRACE_LINE_MAX + 1 && !flush())
            return false;
        used += formatTraceLine(r, trace_buf + used);
        trace_buf[used++] = '\n';
    }
    if (sizeof trace_buf - used < 256 && !flush())
        return false;
    if (f.board.calls.dropped() > 0) {
        char *p = put(trace_buf + used, "# ");
        p = putDecimal(p, (long long)f.board.calls.dropped());
        p = put(p, " later calls were not recorded: out of memory\n");
        used = (size_t)(p - trace_buf);
    }
    used += endNote(trace_buf + used, signal, !f.board.calls.empty(), 0);
    return flush() && ftruncate(fd, (off_t)at) == 0 && fsync(fd) == 0;
}

// The trace into its temporary; when it does not fit, a note in its place
// that says so, in the room kept for it. `full` tells which.
bool writeTrace(FolderRun &f, int signal, bool &full)
{
    full = false;
    if (!haveTemp(f, f.trace, "trace.txt"))
        return false;
    full = writeTraceLines(f, signal);
    if (full)
        return true;
    int e = errno;
    sayCannotWrite(f, "/trace.txt", e);
    char note[256];
    size_t n = endNote(note, signal, !f.board.calls.empty(), e);
    return tempFill(f.trace, note, n);
}

}  // namespace

bool storeFolderRun(FolderRun &f, CallRecord *close, int signal)
{
    if (f.stored)
        return true;
    f.stored = true;
    if (f.lock_fd < 0 || f.dir_fd < 0) {
        if (close != nullptr)
            f.board.calls.push(*close);
        return true;  // no board folder yet: nothing to keep
    }
    reachStoreStep(STORE_REGISTERS);
    bool changed = registersChanged(f);
    bool ok = !changed || writeRegisters(f);
    if (!ok)
        sayCannotWrite(f, "/board.json", errno);
    if (close != nullptr) {
        if (!ok)
            close->result = -1;
        f.board.calls.push(*close);
    }
    reachStoreStep(STORE_TRACE);
    bool full = false;
    bool traced = writeTrace(f, signal, full);
    TempFile *temps[2];
    size_t n = 0;
    if (changed && ok)
        temps[n++] = &f.regs;
    if (traced)
        temps[n++] = &f.trace;
    if (n > 0 && !(haveTemp(f, f.record, COMMIT_NAME) && commitTemps(f.dir_fd, temps, n, f.record))) {
        sayCannotWrite(f, changed && ok ? "/board.json" : "/trace.txt", errno);
        ok = false;
    }
    // What the store did not use, or left over after a failure.
    for (TempFile *t : {&f.regs, &f.trace, &f.record})
        tempDiscard(f.dir_fd, *t);
    reachStoreStep(STORE_DONE);
    return ok && full;
}

// ---- the open ------------------------------------------------------------------------

namespace {

bool cannotWrite(int e)
{
    return e == EACCES || e == EROFS || e == EPERM;
}

std::string why(const FolderRun &f, const std::string &what, int e)
{
    if (cannotWrite(e))
        return f.dir + ": the board folder cannot be written: " + what;
    return f.dir + ": " + what;
}

// The default board is made on first use, under its lock, once; a folder
// named by BOARDSIM_DIR must have been created, and one without board.json
// gets nothing written into it, not even a lock.
bool findFolder(FolderRun &f, std::string &err, void (*before_lock)(const FolderRun &))
{
    bool is_default = false;
    if (!boardDir(f.dir, err, &is_default))
        return false;
    std::error_code ec;
    if (is_default)
        std::filesystem::create_directories(f.dir, ec);
    struct stat st;
    if (ec || stat(f.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = f.dir + ": no such board folder";
        return false;
    }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    snprintf(f.dir_text, sizeof f.dir_text, "%s", f.dir.c_str());
    struct stat json;
    std::string json_path = f.dir + "/board.json";
    if (!is_default && lstat(json_path.c_str(), &json) != 0) {
        err = f.dir + ": not a board folder (no board.json)";
        return false;
    }
    before_lock(f);
    f.lock_fd = lockBoardDir(f.dir, err);
    if (f.lock_fd < 0) {
        err = why(f, err, errno);
        return false;
    }
    if (lstat(json_path.c_str(), &json) == 0)
        return true;  // its load says what is wrong with it, if anything
    Board fresh;
    if (is_default && makeBoard("velmora", fresh) && saveBoard(f.dir, fresh, err))
        return true;
    if (!is_default)
        err = f.dir + ": not a board folder (no board.json)";
    return false;
}

bool reserve(FolderRun &f, TempFile &t, const char *final_name, size_t size, std::string &err)
{
    int rc = 0;
    if (!tempCreate(f.dir_fd, final_name, 0, t) ||
        (rc = posix_fallocate(t.fd, 0, (off_t)size)) != 0) {
        int e = rc != 0 ? rc : errno;
        err = why(f, std::string("cannot reserve room to store the run: ") + strerror(e), e);
        return false;
    }
    return true;
}

// The unfinished-run note, through a temporary of its own. It is not
// synced: lost to a crash, it leaves the last run's trace with the
// registers that run left, both old.
bool markUnfinished(FolderRun &f, std::string &err)
{
    TempFile t;
    bool ok = tempCreate(f.dir_fd, "trace.txt", 0, t) &&
              writeAll(t.fd, UNFINISHED, sizeof UNFINISHED - 1) &&
              renameat(f.dir_fd, t.name, f.dir_fd, "trace.txt") == 0;
    int e = errno;
    if (ok)
        t.name[0] = '\0';
    tempDiscard(f.dir_fd, t);
    if (!ok)
        err = why(f, f.dir + "/trace.txt: cannot write: " + strerror(e), e);
    return ok;
}

}  // namespace

bool openFolderRun(FolderRun &f, std::string &err, void (*before_lock)(const FolderRun &))
{
    if (!findFolder(f, err, before_lock))
        return false;
    if (!recoverFolder(f.dir, err))
        return false;
    f.dir_fd = openAt(AT_FDCWD, f.dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (f.dir_fd < 0) {
        err = why(f, std::string("cannot open: ") + strerror(errno), errno);
        return false;
    }
    // A file size limit fails the write that meets it instead of ending the
    // run before its store.
    struct sigaction fsz {};
    if (sigaction(SIGXFSZ, nullptr, &fsz) == 0 && fsz.sa_handler == SIG_DFL)
        signal(SIGXFSZ, SIG_IGN);
    // The trace first: it shows that the folder can be written, before any
    // work is done.
    if (!reserve(f, f.trace, "trace.txt", TRACE_RESERVE, err) ||
        !reserve(f, f.record, COMMIT_NAME, RECORD_RESERVE, err) || !markUnfinished(f, err))
        return false;
    Board loaded;
    if (!loadBoardFiles(f.dir, loaded, true, err)) {
        err = why(f, err, errno);
        return false;
    }
    {
        // An ending signal's handler may read the run's board at any moment.
        HoldEndingSignals hold;
        f.board = std::move(loaded);
    }
    if (!reserve(f, f.regs, "board.json", boardJsonBound(f.board), err))
        return false;
    f.loaded = true;
    f.core_at_open = f.board.core;
    f.fam_at_open = f.board.fam;
    return true;
}

void releaseFolderRun(FolderRun &f)
{
    for (TempFile *t : {&f.regs, &f.trace, &f.record})
        tempDiscard(f.dir_fd, *t);
    f.board.vpd.closeFile();
    for (Image &img : f.board.seeprom)
        img.closeFile();
    if (f.dir_fd >= 0)
        close(f.dir_fd);
    f.dir_fd = -1;
    unlockBoardDir(f.lock_fd);
    f.lock_fd = -1;
}

}  // namespace boardsim
