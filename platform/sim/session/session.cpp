// Opening and closing the connection: which board a run works on, and the
// states a session goes through.
//
// A session is live from a successful open (a close that a fault rule or a
// test's script failed leaves it live: the run goes on), refused when the
// open failed (a close with a null handle still ends it), and superseded
// once it is over without a close. A folder session is superseded when the
// process opens the same board folder again; a memory session (on a board a
// test attached) when the test lets that board go: attach, of another board,
// of the same one again or of none (detach). Letting go touches only the
// memory sessions: a refused one, which has no handle, is freed at once; a
// live one is superseded and moves from the registry to the list of let go,
// where it waits for its close. Folder sessions stay as they are.
// A superseded session answers every call with an error, and its close,
// which no fault rule or script sees, frees it and fails. A folder
// session's run is stored exactly once: at its close, at its supersession,
// at the process's exit, or from the handler of SIGINT, SIGTERM, SIGHUP and
// SIGPIPE; a memory session's is never stored anywhere. Every open session
// but those let go is in one fixed registry, which that handler walks.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/sim/model/defects.h"
#include "platform/sim/ending_signals.h"
#include "platform/sim/store/folder_run.h"
#include "platform/sim/session/session.h"
#include "platform/sim/store/stop_points.h"

using namespace boardsim;

namespace {

// ---- the registry ------------------------------------------------------------

constexpr int MAX_SESSIONS = 32;
sysModHandle *volatile registry[MAX_SESSIONS];

// The board a test attached, and its hooks.
Board *attached = nullptr;
const TestHooks *attached_hooks = nullptr;

// Sessions of boards a test let go, until their handles are closed (one
// never closed stays here). Never destroyed, so that they stay reachable
// to the end of the process.
std::vector<sysModHandle *> &letGo()
{
    static std::vector<sysModHandle *> *sessions = new std::vector<sysModHandle *>;
    return *sessions;
}

bool addSession(sysModHandle *s)
{
    HoldEndingSignals hold;
    for (sysModHandle *volatile &slot : registry) {
        if (slot == nullptr) {
            slot = s;
            return true;
        }
    }
    return false;
}

void dropSession(sysModHandle *s)
{
    HoldEndingSignals hold;
    for (sysModHandle *volatile &slot : registry)
        if (slot == s)
            slot = nullptr;
}

void forget(sysModHandle *s)
{
    dropSession(s);
    std::vector<sysModHandle *> &gone = letGo();
    for (size_t i = 0; i < gone.size(); ++i) {
        if (gone[i] == s) {
            gone.erase(gone.begin() + (long)i);
            break;
        }
    }
}

// ---- transitions ------------------------------------------------------------------

// A folder run is stored once; close is its close's record, if it closed.
bool storeRun(sysModHandle &s, CallRecord *close = nullptr)
{
    if (s.kind != SessionKind::FOLDER)
        return true;
    HoldEndingSignals hold;
    return storeFolderRun(*s.folder, close, 0);
}

// Any state: the run is stored if it was not, and the session is gone.
void endSession(sysModHandle *s)
{
    storeRun(*s);
    if (s->folder != nullptr)
        releaseFolderRun(*s->folder);
    forget(s);
    delete s->folder;
    delete s;
}

// Live to superseded: the run is stored and its folder let go, and its
// handle answers nothing but a close.
void supersede(sysModHandle *s)
{
    storeRun(*s);
    if (s->folder != nullptr)
        releaseFolderRun(*s->folder);
    s->journal = nullptr;
    s->board = nullptr;
    s->hooks = nullptr;
    s->state = SESSION_SUPERSEDED;
}

// The sessions on an attached board end when it is let go: nothing of
// theirs is stored anywhere. A refused one has no handle and is freed; a
// live one is superseded and waits for its close in the list of let go.
void letGoOfAttached()
{
    for (sysModHandle *s : registry) {
        if (s == nullptr || s->kind != SessionKind::MEMORY)
            continue;
        if (s->state == SESSION_REFUSED) {
            endSession(s);
            continue;
        }
        supersede(s);
        dropSession(s);
        letGo().push_back(s);
    }
}

template <class Pick> void endEach(Pick pick)
{
    for (sysModHandle *s : registry)
        if (s != nullptr && pick(*s))
            endSession(s);
}

sysModHandle *refusedSession()
{
    for (sysModHandle *s : registry)
        if (s != nullptr && s->state == SESSION_REFUSED)
            return s;
    return nullptr;
}

// A run of this process on the same folder that was never closed (or whose
// close a rule failed) is over once the process opens that folder again: a
// second lock taken by one process waits for its first forever.
void supersedeRunsOn(const FolderRun &f)
{
    HoldEndingSignals hold;
    for (sysModHandle *s : registry) {
        if (s == nullptr || s->folder == nullptr || s->state == SESSION_SUPERSEDED)
            continue;
        if (s->folder->dev == f.dev && s->folder->ino == f.ino && s->folder->lock_fd >= 0)
            supersede(s);
    }
}

// ---- process exit and ending signals ----------------------------------------------

void onEndingSignal(int sig)
{
    int saved = errno;
    for (sysModHandle *s : registry)
        if (s != nullptr && s->folder != nullptr)
            storeFolderRun(*s->folder, nullptr, sig);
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
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;  // a signal the caller ignores stays ignored
        struct sigaction sa {};
        sa.sa_handler = onEndingSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : ENDING_SIGNALS)
            sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

// The board keeps what the run did, whether or not the run closed.
// A change that was made is said to be, where the tool's output could not
// be written: the tool's message alone would pass for a failed change.
void storeAtExit()
{
    endEach([](const sysModHandle &s) { return s.kind == SessionKind::FOLDER; });
    const char *changed = changedBoard();
    if (changed != nullptr && (fflush(stdout) != 0 || ferror(stdout)))
        fprintf(stderr,
                "boardsim: %s: the change was made all the same: the board keeps it (only the "
                "output was lost)\n",
                changed);
}

// ---- opening ------------------------------------------------------------------------

void report(const std::string &err)
{
    fprintf(stderr, "boardsim: %s\n", err.c_str());
}

// sysModInit and sysModClose: a fault rule or a test's script may answer.
bool answeredFirst(sysModHandle &s, Call &c, int &result)
{
    Board &b = *s.board;
    const TestHooks *t = s.hooks;
    return faultFires(s, c.rec, result) || (t != nullptr && t->script && t->script(b, c, result));
}

// The folder's run, or false with the session refused: its board then
// holds only the open's failed record.
bool openFolder(sysModHandle &s)
{
    static bool hooked = atexit(storeAtExit) == 0;
    (void)hooked;
    installSignalHandlers();
    FolderRun &f = *s.folder;
    std::string err;
    if (openFolderRun(f, err, supersedeRunsOn)) {
        s.journal = &f.journal;
        return true;
    }
    report("sysModInit: " + err);
    return false;
}

sysModHandle *newSession()
{
    auto *s = new (std::nothrow) sysModHandle;
    if (s == nullptr)
        return nullptr;
    if (attached != nullptr) {
        s->kind = SessionKind::MEMORY;
        s->board = attached;
        s->hooks = attached_hooks;
    } else {
        s->kind = SessionKind::FOLDER;
        s->folder = new (std::nothrow) FolderRun;
        if (s->folder == nullptr) {
            delete s;
            return nullptr;
        }
        s->board = &s->folder->board;
    }
    if (!addSession(s)) {
        delete s->folder;
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace

namespace boardsim {

void attach(Board *b, const TestHooks *hooks)
{
    letGoOfAttached();
    attached = b;
    attached_hooks = hooks;
    if (b != nullptr)
        b->calls.clear();
}

void detach()
{
    attach(nullptr, nullptr);
}

}  // namespace boardsim

extern "C" {

int sysModInit(sysModHandle_t **handle)
{
    if (handle == nullptr)
        return SIM_EIO;
    *handle = nullptr;
    readStopPoints();
    endEach([](const sysModHandle &s) { return s.state == SESSION_REFUSED; });
    sysModHandle *s = newSession();
    if (s == nullptr) {
        report("sysModInit: out of memory, or too many open sessions");
        return -1;
    }
    s->ncalls = 1;
    Call c = makeCall(OP_SYSMOD_INIT, {});
    if (s->kind == SessionKind::FOLDER && !openFolder(*s)) {
        reachCall(s->ncalls);
        c.rec.result = -1;
        s->board->calls.push(c.rec);
        s->state = SESSION_REFUSED;
        return -1;
    }
    compileRules(*s);
    settleDefects(*s->board);  // values set between runs read as the hardware holds them
    reachCall(s->ncalls);
    int result = 0;
    bool caught = answeredFirst(*s, c, result);
    c.rec.result = result;
    s->board->calls.push(c.rec);
    if (caught) {
        s->state = SESSION_REFUSED;
        return result;
    }
    *handle = s;
    return 0;
}

int sysModClose(sysModHandle_t **handle)
{
    if (handle == nullptr)
        return SIM_EIO;
    sysModHandle *s = *handle != nullptr ? *handle : refusedSession();
    if (s == nullptr)
        return 0;
    if (s->state == SESSION_SUPERSEDED) {  // its run was stored already
        endSession(s);
        *handle = nullptr;
        return SIM_EIO;
    }
    reachCall(++s->ncalls);
    Call c = makeCall(OP_SYSMOD_CLOSE, {});
    int result = 0;
    if (answeredFirst(*s, c, result)) {
        // The close failed: the run goes on, stored at exit or on a new open.
        c.rec.result = result;
        s->board->calls.push(c.rec);
        return result;
    }
    c.rec.result = result;
    if (s->kind == SessionKind::MEMORY)
        s->board->calls.push(c.rec);
    else if (!storeRun(*s, &c.rec) && c.rec.result == 0)
        c.rec.result = -1;  // a trace that could not be written
    endSession(s);
    *handle = nullptr;
    return c.rec.result;
}

}  // extern "C"
