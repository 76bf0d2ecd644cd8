// Opening and closing the connection: which board a run works on, its lock,
// and what the run leaves in the board folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"

using namespace boardsim;

namespace {

Board *attached = nullptr;
std::vector<sysModHandle *> open_folders;  // folder sessions not yet closed
// The last refused open: a caller may still close it, with a null handle.
sysModHandle *refused = nullptr;

bool envSet(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0';
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

void report(const std::string &err)
{
    fprintf(stderr, "boardsim: %s\n", err.c_str());
}

// Everything a folder run leaves: the board state, if it was ever opened,
// and its trace.
void storeRun(sysModHandle &s)
{
    std::string err;
    if (s.opened && !saveBoard(s.dir, s.owned, err))
        report(err);
    if (s.lock_fd >= 0 && !writeFileAtomic(s.dir, "trace.txt", joinLines(s.owned.trace), err))
        report(err);
}

void endSession(sysModHandle *s)
{
    if (!s->dir.empty()) {
        std::erase(open_folders, s);
        unlockBoardDir(s->lock_fd);
    }
    if (s == refused)
        refused = nullptr;
    delete s;
}

// The board keeps what the run wrote, whether or not the run closed.
void storeUnclosedRuns()
{
    while (!open_folders.empty()) {
        storeRun(*open_folders.back());
        endSession(open_folders.back());
    }
}

void endRefused()
{
    if (refused == nullptr)
        return;
    if (!refused->dir.empty())
        storeRun(*refused);
    endSession(refused);
}

// A run of this process that was never closed, or whose close was faulted,
// is over once the process opens the same board again: a second lock taken by
// one process waits for its first forever. Its run is stored as at exit; its
// handle stays valid for a close but answers nothing.
void supersedeRunsOn(const std::string &dir)
{
    for (size_t i = 0; i < open_folders.size();) {
        sysModHandle *s = open_folders[i];
        std::error_code ec;
        if (s->dir != dir && !std::filesystem::equivalent(s->dir, dir, ec)) {
            ++i;
            continue;
        }
        storeRun(*s);
        unlockBoardDir(s->lock_fd);
        s->lock_fd = -1;
        s->opened = false;
        s->board = nullptr;
        open_folders.erase(open_folders.begin() + (std::ptrdiff_t)i);
    }
}

// The default board is made on first use; a board named by BOARDSIM_DIR
// must have been created.
bool openFolder(sysModHandle &s, std::string &err)
{
    std::error_code ec;
    bool is_default = !envSet("BOARDSIM_DIR");
    if (is_default)
        std::filesystem::create_directories(s.dir, ec);
    if (!std::filesystem::is_directory(s.dir, ec)) {
        err = s.dir + ": no such board folder";
        return false;
    }
    s.lock_fd = lockBoardDir(s.dir, err);
    if (s.lock_fd < 0)
        return false;
    if (is_default && !std::filesystem::exists(s.dir + "/board.json", ec)) {
        Board fresh;
        makeBoard("velmora", fresh);
        if (!saveBoard(s.dir, fresh, err))
            return false;
    }
    return loadBoard(s.dir, s.owned, err);
}

// A refused run keeps its lock and trace until it is closed or the
// process ends.
int refuseOpen(sysModHandle *s, int result)
{
    refused = s;
    return result;
}

// What sysModClose closes: the handle's session, or after a refused open
// that session.
sysModHandle *sessionToClose(sysModHandle_t **handle)
{
    if (handle == nullptr)
        return nullptr;
    return *handle != nullptr ? *handle : refused;
}

}  // namespace

namespace boardsim {

std::string boardDir()
{
    if (envSet("BOARDSIM_DIR"))
        return getenv("BOARDSIM_DIR");
    std::string state = envSet("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME")
                        : envSet("HOME")         ? std::string(getenv("HOME")) + "/.local/state"
                                                 : std::string("/tmp");
    return state + "/boardsim/default";
}

void attach(Board *b)
{
    if (refused != nullptr && refused->dir.empty())
        endRefused();  // it refers to the board being replaced
    attached = b;
    if (b != nullptr)
        b->trace.clear();
}

void detach()
{
    if (refused != nullptr && refused->dir.empty())
        endRefused();
    attached = nullptr;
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
    if (attached == nullptr) {
        static bool hooked = atexit(storeUnclosedRuns) == 0;
        (void)hooked;
        s->dir = boardDir();
        supersedeRunsOn(s->dir);
        open_folders.push_back(s);
        std::string err;
        if (!openFolder(*s, err)) {
            report("sysModInit: " + err);
            s->owned = Board{};
            s->owned.trace.push_back(traceLine(makeCall(OP_SYSMOD_INIT, {}), -1));
            return refuseOpen(s, -1);
        }
    }
    Board &b = *s->board;
    Call c = makeCall(OP_SYSMOD_INIT, {});
    int result = 0;
    bool caught = faultFires(*s, c, result) || (b.script && b.script(b, c, result));
    b.trace.push_back(traceLine(c, result));
    if (caught)
        return refuseOpen(s, result);
    s->opened = true;
    *handle = s;
    return 0;
}

int sysModClose(sysModHandle_t **handle)
{
    sysModHandle *s = sessionToClose(handle);
    if (s == nullptr)
        return handle == nullptr ? SIM_EIO : 0;
    if (s->board == nullptr) {  // superseded: its run was stored already
        endSession(s);
        *handle = nullptr;
        return SIM_EIO;
    }
    Board &b = *s->board;
    Call c = makeCall(OP_SYSMOD_CLOSE, {});
    int result = 0;
    if (faultFires(*s, c, result) || (b.script && b.script(b, c, result))) {
        b.trace.push_back(traceLine(c, result));
        return result;
    }
    std::string err;
    if (s->opened && !s->dir.empty() && !saveBoard(s->dir, s->owned, err)) {
        report("sysModClose: " + err);
        result = -1;
    }
    b.trace.push_back(traceLine(c, result));
    s->opened = false;  // saved above
    if (!s->dir.empty())
        storeRun(*s);
    endSession(s);
    *handle = nullptr;
    return result;
}

}  // extern "C"
