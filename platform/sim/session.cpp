// Opening and closing the connection: which board a run works on, its lock,
// and what the run leaves in the board folder.
//
// A folder run keeps its work as the hardware would: an image write is in
// its file when the call returns, and the registers and the trace are
// stored when the run closes, when the process exits, and when a signal
// ends it. Until then trace.txt says that the run has not finished, so a
// run killed outright leaves that, and the registers as they were.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/sim/board_json.h"
#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"

using namespace boardsim;

namespace {

Board *attached = nullptr;
const TestHooks *attached_hooks = nullptr;
// Folder sessions whose run is not stored yet. A fixed table, so that a
// signal handler never sees it half changed by a reallocation.
constexpr int MAX_LIVE = 16;
sysModHandle *live[MAX_LIVE];
volatile int nlive = 0;
// The last refused open: a caller may still close it, with a null handle.
sysModHandle *refused = nullptr;
// Sessions on an attached board whose close was faulted: nothing is stored
// for them, so they end when their board is let go.
std::vector<sysModHandle *> unclosed;

bool envSet(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0';
}

// Signal-safe: a message of up to three pieces on standard error.
void say(const char *a, const char *b = "", const char *c = "")
{
    const char *parts[] = {"boardsim: ", a, b, c, "\n"};
    for (const char *p : parts)
        (void)!write(2, p, strlen(p));
}

void report(const std::string &err)
{
    fprintf(stderr, "boardsim: %s\n", err.c_str());
}

// ---- storing a run (async-signal-safe) -------------------------------------

char json_buf[BOARD_JSON_MAX];
char trace_buf[64 * 1024];

bool writeWhole(const char *dir, const char *name, const char *data, size_t n)
{
    AtomicFile f;
    return atomicWrite(f, dir, name, data, n) && atomicCommit(f);
}

// board.json into a temporary file, when the run changed a register;
// false with errno set when it could not be written.
bool prepareRegisters(sysModHandle &s, AtomicFile &f, bool &changed)
{
    const Board &b = s.owned;
    changed = s.loaded && !(b.core == s.core_at_open && b.fam == s.fam_at_open);
    if (!changed)
        return true;  // a run that changed nothing leaves board.json alone
    size_t n = formatBoardJson(b, json_buf, sizeof json_buf);
    if (n == 0) {
        errno = EFBIG;
        return false;
    }
    return atomicWrite(f, s.dir.c_str(), "board.json", json_buf, n);
}

bool prepareTrace(sysModHandle &s, AtomicFile &f)
{
    if (!atomicBegin(f, s.dir.c_str(), "trace.txt"))
        return false;
    size_t used = 0;
    for (const CallRecord &r : s.owned.calls) {
        if (sizeof trace_buf - used < TRACE_LINE_MAX + 1) {
            if (!writeAll(f.fd, trace_buf, used)) {
                atomicAbort(f);
                return false;
            }
            used = 0;
        }
        used += formatTraceLine(r, trace_buf + used);
        trace_buf[used++] = '\n';
    }
    if (!writeAll(f.fd, trace_buf, used)) {
        atomicAbort(f);
        return false;
    }
    return true;
}

// Everything a folder run leaves: the registers, if the board was loaded
// and the run changed one, and its trace. With `close` the close's record
// goes into the trace, failed if the registers could not be kept. Both
// files are written in full before either is renamed into place, so a run
// killed meanwhile leaves the registers as they were with the unfinished
// trace. Reports what failed; false then.
bool storeRun(sysModHandle &s, CallRecord *close)
{
    static AtomicFile regs_file, trace_file;
    bool changed = false, ok = prepareRegisters(s, regs_file, changed);
    if (!ok)
        say(s.dir.c_str(), "/board.json: cannot write: ", strerror(errno));
    if (close != nullptr) {
        if (!ok)
            close->result = -1;
        s.owned.calls.push(*close);
    }
    bool traced = s.lock_fd >= 0 && prepareTrace(s, trace_file);
    if (s.lock_fd >= 0 && !traced)
        say(s.dir.c_str(), "/trace.txt: cannot write: ", strerror(errno));
    if (ok && changed && !atomicCommit(regs_file)) {
        say(s.dir.c_str(), "/board.json: cannot write: ", strerror(errno));
        ok = false;
    }
    if (traced && !atomicCommit(trace_file)) {
        say(s.dir.c_str(), "/trace.txt: cannot write: ", strerror(errno));
        traced = false;
    }
    s.loaded = false;  // stored, or given up: once
    return ok && (traced || s.lock_fd < 0);
}

void addLive(sysModHandle *s)
{
    if (nlive < MAX_LIVE) {
        live[nlive] = s;
        nlive = nlive + 1;
    }
}

void dropLive(sysModHandle *s)
{
    for (int i = 0; i < nlive; ++i) {
        if (live[i] == s) {
            live[i] = live[nlive - 1];
            nlive = nlive - 1;
            return;
        }
    }
}

// The signals that end a run; their handler stores it first.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void blockEndingSignals(sigset_t &old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
}

void onEndingSignal(int sig)
{
    int saved = errno;
    for (int i = 0; i < nlive; ++i)
        storeRun(*live[i], nullptr);
    nlive = 0;
    errno = saved;
    // End as the signal would have ended the process.
    signal(sig, SIG_DFL);
    raise(sig);
}

void installSignalHandlers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int sig : ending_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;  // a signal the caller ignores stays ignored
        struct sigaction sa {};
        sa.sa_handler = onEndingSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : ending_signals)
            sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

// Stores a run once, with the ending signals held off meanwhile.
bool storeOnce(sysModHandle &s, CallRecord *close = nullptr)
{
    sigset_t old;
    blockEndingSignals(old);
    bool ok = storeRun(s, close);
    s.stored = true;
    dropLive(&s);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void closeImages(sysModHandle &s)
{
    for (int fd : s.image_fds)
        close(fd);
    s.image_fds.clear();
    s.owned.sink = ImageSink{};
}

void endSession(sysModHandle *s)
{
    if (!s->dir.empty()) {
        if (!s->stored)
            storeOnce(*s);
        closeImages(*s);
        unlockBoardDir(s->lock_fd);
    }
    if (s == refused)
        refused = nullptr;
    std::erase(unclosed, s);
    delete s;
}

void endUnclosed()
{
    while (!unclosed.empty())
        endSession(unclosed.back());
}

// The board keeps what the run did, whether or not the run closed.
void storeUnclosedRuns()
{
    while (nlive > 0)
        endSession(live[nlive - 1]);
}

void endRefused()
{
    if (refused != nullptr)
        endSession(refused);
}

// A run of this process that was never closed, or whose close was faulted,
// is over once the process opens the same board again: a second lock taken by
// one process waits for its first forever. Its run is stored as at exit; its
// handle stays valid for a close but answers nothing.
void supersedeRunsOn(const std::string &dir)
{
    for (int i = 0; i < nlive;) {
        sysModHandle *s = live[i];
        std::error_code ec;
        if (s->dir != dir && !std::filesystem::equivalent(s->dir, dir, ec)) {
            ++i;
            continue;
        }
        storeOnce(*s);  // drops it from the table
        closeImages(*s);
        unlockBoardDir(s->lock_fd);
        s->lock_fd = -1;
        s->board = nullptr;
    }
}

// Image writes go straight to the image file, so that no way out of the
// run can lose one.
int storeImageBytes(void *ctx, const std::vector<uint8_t> &img, size_t offset,
                    const uint8_t *bytes, size_t n)
{
    sysModHandle &s = *static_cast<sysModHandle *>(ctx);
    size_t image = &img == &s.owned.vpd ? 0 : 1 + (size_t)(&img - s.owned.seeprom.data());
    if (s.owned.vpd.empty() && image > 0)
        --image;  // a board without vpd.bin opened its SEEPROMs first
    if (image >= s.image_fds.size())
        return -1;
    if (!writeAllAt(s.image_fds[image], bytes, n, offset)) {
        say(s.dir.c_str(), ": cannot write an image: ", strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace

namespace boardsim {

bool boardDir(std::string &dir, std::string &err)
{
    if (envSet("BOARDSIM_DIR")) {
        dir = getenv("BOARDSIM_DIR");
        return true;
    }
    if (envSet("XDG_STATE_HOME")) {
        dir = std::string(getenv("XDG_STATE_HOME")) + "/boardsim/default";
        return true;
    }
    if (envSet("HOME")) {
        dir = std::string(getenv("HOME")) + "/.local/state/boardsim/default";
        return true;
    }
    err = "no board folder: set BOARDSIM_DIR, or XDG_STATE_HOME or HOME for the default board";
    return false;
}

void attach(Board *b, const TestHooks *hooks)
{
    if (refused != nullptr && refused->dir.empty())
        endRefused();  // it refers to the board being replaced
    endUnclosed();
    attached = b;
    attached_hooks = hooks;
    if (b != nullptr)
        b->calls.clear();
}

void detach()
{
    if (refused != nullptr && refused->dir.empty())
        endRefused();
    endUnclosed();
    attached = nullptr;
    attached_hooks = nullptr;
}

// The default board is made on first use; a board named by BOARDSIM_DIR
// must have been created. A folder without board.json gets nothing written
// into it, not even a lock.
// sysModInit and sysModClose: a fault rule or a test's script may answer.
bool answeredFirst(sysModHandle &s, Call &c, int &result)
{
    Board &b = *s.board;
    const TestHooks *t = s.hooks;
    return faultFires(s, c.rec, result) || (t != nullptr && t->script && t->script(b, c, result));
}

bool findBoardFolder(sysModHandle &s, std::string &err)
{
    bool is_default = !envSet("BOARDSIM_DIR");
    if (!boardDir(s.dir, err))
        return false;
    std::error_code ec;
    if (is_default && !std::filesystem::exists(s.dir + "/board.json", ec)) {
        Board fresh;
        makeBoard("velmora", fresh);
        if (!saveBoard(s.dir, fresh, err))
            return false;
    }
    struct stat st;
    if (stat(s.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = s.dir + ": no such board folder";
        return false;
    }
    if (lstat((s.dir + "/board.json").c_str(), &st) != 0) {
        err = s.dir + ": not a board folder (no board.json)";
        return false;
    }
    return true;
}

bool cannotWrite(int e)
{
    return e == EACCES || e == EROFS || e == EPERM;
}

// Loads the board for writing. The unfinished-run trace goes in first: it
// also shows that the folder can be written, before any work is done.
bool loadForRun(sysModHandle &s, std::string &err)
{
    static const char unfinished[] = "# the run did not finish\n";
    if (!writeWhole(s.dir.c_str(), "trace.txt", unfinished, sizeof unfinished - 1)) {
        err = s.dir + ": the board folder cannot be written: " + strerror(errno);
        return false;
    }
    if (!loadBoardFiles(s.dir, s.owned, &s.image_fds, err)) {
        if (cannotWrite(errno))
            err = s.dir + ": the board folder cannot be written: " + err;
        return false;
    }
    s.loaded = true;
    s.core_at_open = s.owned.core;
    s.fam_at_open = s.owned.fam;
    s.owned.sink = ImageSink{storeImageBytes, &s};
    return true;
}

bool openFolder(sysModHandle &s, std::string &err)
{
    if (!findBoardFolder(s, err))
        return false;
    s.lock_fd = lockBoardDir(s.dir, err);
    if (s.lock_fd < 0) {
        if (cannotWrite(errno))
            err = s.dir + ": the board folder cannot be written: " + err;
        return false;
    }
    installSignalHandlers();
    addLive(&s);
    return loadForRun(s, err);
}

}  // namespace boardsim

extern "C" {

int sysModInit(sysModHandle_t **handle)
{
    if (handle == nullptr)
        return SIM_EIO;
    *handle = nullptr;
    endRefused();  // a new open supersedes it, and needs its lock
    auto *s = new sysModHandle;
    s->board = attached != nullptr ? attached : &s->owned;
    s->hooks = attached != nullptr ? attached_hooks : nullptr;
    if (attached == nullptr) {
        static bool hooked = atexit(storeUnclosedRuns) == 0;
        (void)hooked;
        std::string dir, err;
        if (boardDir(dir, err))
            supersedeRunsOn(dir);
        if (!openFolder(*s, err)) {
            report("sysModInit: " + err);
            closeImages(*s);
            s->loaded = false;
            s->owned = Board{};
            CallRecord r = makeCall(OP_SYSMOD_INIT, {}).rec;
            r.result = -1;
            s->owned.calls.push(r);
            refused = s;
            return -1;
        }
    }
    Board &b = *s->board;
    compileRules(*s);
    Call c = makeCall(OP_SYSMOD_INIT, {});
    int result = 0;
    bool caught = answeredFirst(*s, c, result);
    c.rec.result = result;
    b.calls.push(c.rec);
    if (caught) {
        refused = s;
        return result;
    }
    *handle = s;
    return 0;
}

int sysModClose(sysModHandle_t **handle)
{
    if (handle == nullptr)
        return SIM_EIO;
    sysModHandle *s = *handle != nullptr ? *handle : refused;
    if (s == nullptr)
        return 0;
    if (s->board == nullptr) {  // superseded: its run was stored already
        endSession(s);
        *handle = nullptr;
        return SIM_EIO;
    }
    Board &b = *s->board;
    Call c = makeCall(OP_SYSMOD_CLOSE, {});
    int result = 0;
    if (answeredFirst(*s, c, result)) {
        c.rec.result = result;
        b.calls.push(c.rec);
        if (s->dir.empty() && std::find(unclosed.begin(), unclosed.end(), s) == unclosed.end())
            unclosed.push_back(s);
        return result;  // the run goes on; it is stored at exit or on a new open
    }
    c.rec.result = result;
    if (s->dir.empty()) {
        b.calls.push(c.rec);
    } else if (!storeOnce(*s, &c.rec) && c.rec.result == 0) {
        c.rec.result = -1;  // a trace that could not be written
    }
    endSession(s);
    *handle = nullptr;
    return c.rec.result;
}

}  // extern "C"
