// The session's entry point for tests (attach, detach), and its internals
// shared by its source files and the boardsim tool: compiled fault rules,
// the session record and the path of a call.
// The operations table (operations.h) and the model (model.h) come with it.
#ifndef PLATFORM_SIM_SESSION_SESSION_H
#define PLATFORM_SIM_SESSION_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"
#include "platform/sim/store/journal.h"
#include "platform/sim/model/model.h"
#include "platform/sim/operations.h"
#include "platform/sim/store/stop_points.h"

namespace boardsim {

// A fault rule with its names resolved, and its count of matching calls.
struct ArgMatch {
    int arg;  // index into the record's args, or DATA_ARG
    long long value;
};
struct CompiledRule {
    int op;
    std::vector<ArgMatch> match;
    int nth;
    int result;
    int seen;
};

// A session works on a board held in memory by a test (attached) or on a
// board folder; their state machine is in session.cpp.
enum class SessionKind { MEMORY, FOLDER };
enum SessionState : int {
    SESSION_LIVE,        // open: calls are answered (also after a close that a rule failed)
    SESSION_REFUSED,     // the open failed; a close with a null handle ends it
    // Over: a folder session's folder was opened again by this process, or
    // a memory session's board was let go (attach, detach). Calls fail.
    SESSION_SUPERSEDED,
};
struct FolderRun;  // a folder session's files (folder_run.cpp)

}  // namespace boardsim

// The session record behind a platform handle.
struct sysModHandle {
    boardsim::SessionKind kind = boardsim::SessionKind::MEMORY;
    volatile int state = boardsim::SESSION_LIVE;
    boardsim::Board *board = nullptr;  // the attached board or the folder's; null once over
    const boardsim::TestHooks *hooks = nullptr;  // the attached board's, if any
    std::vector<boardsim::CompiledRule> rules;
    // An attached board's rules as last compiled: a test may change them
    // while the connection is open.
    std::vector<boardsim::FaultRule> rules_from;
    unsigned long ncalls = 0;  // platform calls of the run, for the test stop points
    boardsim::FolderRun *folder = nullptr;  // folder sessions only
    boardsim::Journal *journal = nullptr;   // a live folder session's
};

namespace boardsim {

// Tests: while attached, sysModInit opens this board instead of a folder and
// sysModClose leaves it in memory. Attaching clears its calls. `hooks`, if
// given, must outlive the attachment; a test may change them at any time.
// Letting a board go (any attach, of another board, the same one again or
// none: detach) ends the sessions open on it: their handles answer every
// call with an error, and a close frees them and fails. Sessions on board
// folders are not touched.
void attach(Board *b, const TestHooks *hooks = nullptr);
void detach();

// ---- running a call ---------------------------------------------------------
// The board's fault rules for the session, their counts at 0.
void compileRules(sysModHandle &h);
// Counts the call against the session's fault rules; true when one fires,
// with its result.
bool faultFires(sysModHandle &h, const CallRecord &c, int &result);

// Runs a call of an open session: a firing fault rule, else the board's
// script, else `model`; then records it. With `reads_byte` the call reads
// one byte into c.buf, which the record shows when the call succeeded.
template <class Model>
int runCall(sysModHandle *h, Call &c, bool reads_byte, Model &&model)
{
    if (h == nullptr || h->board == nullptr)
        return SIM_EIO;
    const OpId op = c.rec.op;  // known where the call was made
    reachCall(++h->ncalls);
    Board &b = *h->board;
    int result = 0;
    // A test may change an attached board's rules at any time, so those
    // are looked at on every call; a folder run's are fixed at its open.
    bool faulted = (!h->rules.empty() || h->kind == SessionKind::MEMORY) &&
                   faultFires(*h, c.rec, result);
    const TestHooks *t = h->hooks;
    if (!faulted && !(t != nullptr && t->script && t->script(b, c, result))) {
        result = model(b);
        if (t != nullptr && t->after)
            t->after(b, c, result);
    }
    if (!faulted && reads_byte && result == 0 && c.buf != nullptr) {
        c.rec.has_data = true;
        c.rec.data = c.buf[0];
    }
    c.rec.result = result;
    b.calls.push(c.rec);
    // A register the call changed is kept before the call returns.
    if (op_defs[op].sets && h->journal != nullptr)
        journalWrite(*h->journal, b);
    return result;
}

}  // namespace boardsim

#endif
