// A run on a board folder. It keeps its work as the hardware would: an
// image write is in its file when the call returns (image.cpp), and a
// register write in the run's journal (journal.h). The registers and the
// trace are stored together when the run ends, as one change with one
// commit point, which also removes the journal; the images the run wrote
// are synced before it. What that store needs (descriptors, space) is taken
// at the open. A store that fails loses nothing: the journal keeps the
// registers, and the trace says what failed. Until the store, trace.txt
// says that the run has not finished, so a run killed outright leaves
// that, with its register writes in the journal.
#include "platform/sim/store/folder_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/sim/store/board_json.h"
#include "platform/sim/ending_signals.h"
#include "platform/sim/store/power_loss.h"
#include "platform/sim/store/stop_points.h"
#include "platform/sim/store/storage.h"

namespace boardsim {

namespace {

constexpr const char UNFINISHED[] = "# the run did not finish\n";
// Room the trace's temporary, and trace.txt while it says the run has not
// finished, keep for the note that replaces a trace that could not be
// stored.
constexpr size_t TRACE_RESERVE = 512;
constexpr size_t RECORD_RESERVE = 1024;

// ---- signal-safe text ----------------------------------------------------------

const char *signalText(int sig, char *buf)
{
    static const struct {
        int sig;
        const char *name;
    } names[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}};
    for (const auto &n : names)
        if (n.sig == sig)
            return n.name;
    memcpy(buf, "signal ", 7);
    *putDecimal(buf + 7, sig) = '\0';
    return buf;
}

// A message of up to four pieces on standard error.
void say(const char *a, const char *b, const char *c = "", const char *d = "", const char *e = "")
{
    const char *parts[] = {"boardsim: ", a, b, c, d, e, "\n"};
    for (const char *p : parts)
        (void)!write(2, p, strlen(p));
}

void sayCannot(const FolderRun &f, const char *name, const char *what, int e,
               const char *tail = "")
{
    char buf[32];
    say(f.dir_text, name, what, errnoText(e, buf), tail);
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
TraceLineMemo trace_memo;

// What failed in a store, for the trace's note: `what` and an errno.
struct Failure {
    char what[96] = {};
    int e = 0;
};

void setFailure(Failure &fail, const char *a, const char *b, int e)
{
    if (fail.e != 0)
        return;  // the first one is the one the note names
    char *p = put(fail.what, a);
    put(p, b);
    fail.e = e;
}

// Creates a temporary that the open did not reserve (a refused open's).
bool haveTemp(FolderRun &f, TempFile &t, const char *final_name)
{
    return t.fd >= 0 || tempCreate(f.dir_fd, final_name, 0, t);
}

// The folder of the last run of this process that changed its board.
char changed_board[PATH_MAX];

bool imagesWritten(const FolderRun &f)
{
    bool any = f.board.vpd.written();
    for (const Image &img : f.board.seeprom)
        any = any || img.written();
    return any;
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

// The images the run wrote, synced: the trace that says their writes
// returned must not outlast them.
bool syncImages(FolderRun &f, Failure &fail)
{
    bool ok = true;
    auto one = [&](const Image &img, const char *name) {
        if (img.fd() < 0 || !img.written() || syncData(img.fd()))
            return;
        int e = errno;
        sayCannot(f, name, ": cannot sync: ", e);
        setFailure(fail, name + 1, " could not be synced", e);
        ok = false;
    };
    one(f.board.vpd, "/vpd.bin");
    for (size_t i = 0; i < f.board.seeprom.size(); ++i) {
        char name[32];
        char *p = putDecimal(put(name, "/seeprom"), (long long)i);
        strcpy(p, ".bin");
        one(f.board.seeprom[i], name);
    }
    return ok;
}

// The note that ends a trace: how the run ended, and what of its store
// failed. Empty for a run that closed and was stored whole.
size_t endNote(char *out, int signal, bool any_call, const Failure &fail)
{
    char sig[32], err[32];
    char *p = out;
    if (signal == 0 && fail.e == 0)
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
    if (fail.e != 0) {
        p = put(p, ", but ");
        p = put(p, fail.what);
        p = put(p, ": ");
        p = put(p, errnoText(fail.e, err));
    }
    return (size_t)(put(p, "\n") - out);
}

// The end note at the end of the trace's calls, over whatever was there.
bool writeEndNote(FolderRun &f, int signal, const Failure &fail)
{
    char note[256];
    size_t n = endNote(note, signal, !f.board.calls.empty(), fail);
    f.trace.size = f.trace_calls + n;
    return writeAllAt(f.trace.fd, (const uint8_t *)note, n, f.trace_calls) &&
           ftruncate(f.trace.fd, (off_t)f.trace.size) == 0;
}

bool writeTraceLines(FolderRun &f, int signal, const Failure &fail)
{
    int fd = f.trace.fd;
    size_t used = strlen(f.opening_note), at = 0;
    memcpy(trace_buf, f.opening_note, used);
    auto flush = [&] {
        bool ok = writeAllAt(fd, (const uint8_t *)trace_buf, used, at);
        at += used;
        used = 0;
        return ok;
    };
    for (const CallRecord &r : f.board.calls) {
        if (sizeof trace_buf - used < TRACE_LINE_MAX + 1 && !flush())
            return false;
        used += formatTraceLine(r, trace_buf + used, trace_memo);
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
    if (!flush())
        return false;
    f.trace_calls = at;
    return writeEndNote(f, signal, fail) && syncFile(fd);
}

// The trace into its temporary; when it does not fit, a note in its place
// that says so, in the room kept for it, and `fail` says that. `full` tells
// which.
bool writeTrace(FolderRun &f, int signal, Failure &fail, bool &full)
{
    full = false;
    if (!haveTemp(f, f.trace, "trace.txt"))
        return false;
    full = writeTraceLines(f, signal, fail);
    if (full)
        return true;
    int e = errno;
    sayCannot(f, "/trace.txt", ": cannot write: ", e);
    // A lost trace is what its note must say first.
    fail = Failure{};
    setFailure(fail, "its trace could not be stored", "", e);
    f.trace_calls = 0;
    char note[256];
    size_t n = endNote(note, signal, !f.board.calls.empty(), fail);
    return tempFill(f.trace, note, n);
}

// The commit failed before its commit point, or the trace could not be
// written: the trace goes in alone, its note saying what failed, since the
// journal keeps the registers that board.json lacks. Failing that,
// trace.txt's own file, which says that the run has not finished, gets the
// note in the room kept for it.
void storeTraceAlone(FolderRun &f, bool traced, int signal, Failure fail, int e)
{
    setFailure(fail, traced ? "its store could not be committed" : "its trace could not be stored",
               "", e);
    if (traced && writeEndNote(f, signal, fail) &&
        renameat(f.dir_fd, f.trace.name, f.dir_fd, "trace.txt") == 0) {
        f.trace.name[0] = '\0';
        return;
    }
    if (f.marker_fd < 0)
        return;
    char note[256];
    size_t n = endNote(note, signal, !f.board.calls.empty(), fail);
    if (writeAllAt(f.marker_fd, (const uint8_t *)note, n, 0))
        (void)!ftruncate(f.marker_fd, (off_t)n);
}

}  // namespace

bool storeFolderRun(FolderRun &f, CallRecord *close, int signal)
{
    if (f.stored)
        return true;
    f.stored = true;
    if (f.lock_fd < 0 || f.dir_fd < 0 || !f.recovered) {
        if (close != nullptr)
            f.board.calls.push(*close);
        // No board folder yet, or one whose last change could not be
        // finished: nothing may be written there.
        return true;
    }
    reachStoreStep(STORE_REGISTERS);
    Failure fail;
    bool changed = registersChanged(f);
    bool regs_ok = !changed || writeRegisters(f);
    if (!regs_ok) {
        int e = errno;
        sayCannot(f, "/board.json", ": cannot write: ", e);
        setFailure(fail, "board.json could not be stored (the journal keeps its registers)", "", e);
    }
    bool ok = syncImages(f, fail) && regs_ok;
    if (close != nullptr) {
        if (!ok)
            close->result = -1;
        f.board.calls.push(*close);
    }
    reachStoreStep(STORE_TRACE);
    bool full = false;
    bool traced = writeTrace(f, signal, fail, full);
    int trace_errno = errno;
    TempFile *temps[2];
    size_t n = 0;
    if (changed && regs_ok)
        temps[n++] = &f.regs;
    if (traced)
        temps[n++] = &f.trace;
    // The journal goes with the change that stores what it holds.
    bool drop_journal = f.journal.map != nullptr && regs_ok;
    const char *drop[] = {JOURNAL_NAME};
    if (n == 1 && traced) {
        // The trace alone: one file, synced, replaces trace.txt whole with
        // one rename. A power loss may take the rename, leaving the trace
        // before it, which fits the board as well: nothing else changed.
        reachStoreStep(STORE_RENAME_FIRST);
        if (renameat(f.dir_fd, f.trace.name, f.dir_fd, "trace.txt") != 0) {
            int e = errno;
            sayCannot(f, "/trace.txt", ": cannot write: ", e);
            storeTraceAlone(f, false, signal, fail, e);
            ok = false;
        } else {
            f.trace.name[0] = '\0';
            if (drop_journal)
                removeName(f.dir_fd, JOURNAL_NAME);
        }
    } else if (n > 0) {
        bool committed = false;
        const char *at = COMMIT_NAME;
        if (!(haveTemp(f, f.record, COMMIT_NAME) &&
              commitTemps(f.dir_fd, temps, n, drop, drop_journal ? 1 : 0, f.record, committed,
                          at))) {
            int e = errno;
            char name[NAME_MAX + 2] = "";
            if (strcmp(at, ".") != 0)
                strcat(strcpy(name, "/"), at);
            // Past the commit point nothing is lost: the record holds the
            // change, and the next run or boardsim change finishes it.
            sayCannot(f, name, ": cannot write: ", e,
                      committed ? " (the change is committed: the next run finishes it)" : "");
            if (!committed && traced)
                storeTraceAlone(f, true, signal, fail, e);
            ok = false;
        }
    } else if (drop_journal) {
        removeName(f.dir_fd, JOURNAL_NAME);
    }
    if (!traced)
        storeTraceAlone(f, false, signal, fail, trace_errno);
    // What the store did not use, or left over after a failure.
    for (TempFile *t : {&f.regs, &f.trace, &f.record})
        tempDiscard(f.dir_fd, *t);
    if (changed || imagesWritten(f))
        memcpy(changed_board, f.dir_text, sizeof changed_board);
    reachStoreStep(STORE_DONE);
    return ok && full;
}

const char *changedBoard()
{
    return changed_board[0] != '\0' ? changed_board : nullptr;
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
    if (is_default && !std::filesystem::create_directories(f.dir, ec) && ec) {
        err = why(f, "cannot make the default board's folder: " + ec.message(), ec.value());
        return false;
    }
    struct stat st;
    if (stat(f.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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
    if (!is_default) {
        err = f.dir + ": not a board folder (no board.json)";
        return false;
    }
    if (makeBoard("velmora", fresh) && saveBoard(f.dir, fresh, err))
        return true;
    err = why(f, "cannot make the default board: " + err, errno);
    return false;
}

bool reserve(FolderRun &f, TempFile &t, const char *final_name, size_t size, std::string &err)
{
    int rc = 0;
    if (!tempCreate(f.dir_fd, final_name, modeOf(f.dir_fd, final_name), t) ||
        (rc = posix_fallocate(t.fd, 0, (off_t)size)) != 0) {
        int e = rc != 0 ? rc : errno;
        err = why(f, std::string("cannot reserve room to store the run: ") + strerror(e), e);
        return false;
    }
    return true;
}

// The unfinished-run note, through a temporary of its own, with room kept
// for the note that may replace it. It is not synced: lost to a crash, it
// leaves the last run's trace with the registers that run left, both old.
bool markUnfinished(FolderRun &f, std::string &err)
{
    TempFile t;
    bool ok = tempCreate(f.dir_fd, "trace.txt", modeOf(f.dir_fd, "trace.txt"), t) &&
              writeAll(t.fd, UNFINISHED, sizeof UNFINISHED - 1) &&
              renameat(f.dir_fd, t.name, f.dir_fd, "trace.txt") == 0;
    int e = errno;
    if (ok) {
        t.name[0] = '\0';
        // Best effort: where the file system keeps no room, the note may
        // still fit.
        (void)!fallocate(t.fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)TRACE_RESERVE);
        f.marker_fd = t.fd;
        t.fd = -1;
    }
    tempDiscard(f.dir_fd, t);
    if (!ok)
        err = why(f, f.dir + "/trace.txt: cannot write: " + strerror(e), e);
    return ok;
}

}  // namespace

bool boardDir(std::string &dir, std::string &err, bool *is_default)
{
    const char *named = getenv("BOARDSIM_DIR");
    if (is_default != nullptr)
        *is_default = named == nullptr;
    if (named != nullptr) {
        if (*named == '\0') {
            err = "BOARDSIM_DIR is set but empty: name a board folder, or unset it for the "
                  "default board";
            return false;
        }
        dir = named;
        return true;
    }
    const char *state = getenv("XDG_STATE_HOME"), *home = getenv("HOME");
    if (state != nullptr && *state != '\0') {
        dir = std::string(state) + "/boardsim/default";
        return true;
    }
    if (home != nullptr && *home != '\0') {
        dir = std::string(home) + "/.local/state/boardsim/default";
        return true;
    }
    err = "no board folder: set BOARDSIM_DIR, or XDG_STATE_HOME or HOME for the default board";
    return false;
}

bool openFolderRun(FolderRun &f, std::string &err, void (*before_lock)(const FolderRun &))
{
    if (!findFolder(f, err, before_lock))
        return false;
    f.dir_fd = openAt(AT_FDCWD, f.dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (f.dir_fd < 0) {
        err = why(f, std::string("cannot open: ") + strerror(errno), errno);
        return false;
    }
    powerTrackFolder(f.dir_fd);
    std::string aside;
    if (!recoverFolder(f.dir, err) || !journalFold(f.dir, err, &aside))
        return false;
    f.recovered = true;
    if (!aside.empty()) {
        // Said now, and at the head of the run's trace.
        fprintf(stderr, "boardsim: %s: %s\n", f.dir.c_str(), aside.c_str());
        snprintf(f.opening_note, sizeof f.opening_note, "# %s\n", aside.c_str());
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
    uint64_t check = 0;
    if (!loadBoardFiles(f.dir, loaded, LoadFor::RUN, err, &check)) {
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
    f.journal.dir_text = f.dir_text;
    if (!journalOpen(f.dir_fd, f.board, check, f.journal)) {
        err = why(f, std::string("cannot make the register journal: ") + strerror(errno), errno);
        return false;
    }
    f.loaded = true;
    f.core_at_open = f.board.core;
    f.fam_at_open = f.board.fam;
    return true;
}

void releaseFolderRun(FolderRun &f)
{
    for (TempFile *t : {&f.regs, &f.trace, &f.record})
        tempDiscard(f.dir_fd, *t);
    journalClose(f.journal);
    if (f.marker_fd >= 0)
        close(f.marker_fd);
    f.marker_fd = -1;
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
