// boardsim show and trace: what a board holds and what its last run did.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/sim/signal_safe.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/store/storage.h"
#include "platform/sim/session/session.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

namespace {

// In the form `boardsim fault` takes, so a rule can be copied to another board.
std::string faultWords(const boardsim::FaultRule &r)
{
    std::string out = r.op;
    for (const auto &[name, value] : r.match)
        out += " --match " + name + "=" + std::to_string(value);
    if (r.nth > 0)
        out += " --nth " + std::to_string(r.nth);
    return out + " --result " + std::to_string(r.result);
}

void printRegister(const boardsim::Board &b, const boardsim::RegRef &r)
{
    long long v = boardsim::regAt(b, r);
    if (r.def->hex)
        printf("%s=0x%02llx\n", r.def->name, v);
    else
        printf("%s=%lld\n", r.def->name, v);
}

}  // namespace

int cmdShow(const Args &args)
{
    if (args.size() != 1)
        return noMoreWords("show", args, 1);
    boardsim::Board b;
    std::string err;
    if (!boardsim::loadBoard(args[0], b, err))
        return fail(err);
    printf("type=%s\n", b.type().c_str());
    for (const boardsim::RegRef &r : boardsim::regRefsOf(b.family))
        printRegister(b, r);
    for (const std::string &d : b.defects)
        printf("defect %s\n", d.c_str());
    for (const boardsim::FaultRule &r : b.faults)
        printf("fault %s\n", faultWords(r).c_str());
    return OK;
}

namespace {

// The trace's lines as they are read, a block at a time: a trace is as long
// as its run, so it is never held whole. A line longer than the block comes
// in pieces; `start` says whether a piece begins a line.
class TracePrinter {
public:
    explicit TracePrinter(const std::string &dir) : dir_(dir) {}
    void piece(const char *p, size_t n, bool start)
    {
        if (start)
            note_ = n >= 2 && p[0] == '#' && p[1] == ' ';
        ended_ = n > 0 && p[n - 1] == '\n';
        if (!note_) {
            calls_ = true;
            fwrite(p, 1, n, stdout);
            return;
        }
        notes_ = true;
        if (start) {
            fprintf(stderr, "boardsim: %s: the last run: ", dir_.c_str());
            p += 2;
            n -= 2;
        }
        fwrite(p, 1, n, stderr);
    }
    // A note the file cut short still ends its message's line.
    void finish()
    {
        if (note_ && !ended_)
            fputc('\n', stderr);
    }
    bool calls() const { return calls_; }
    bool notes() const { return notes_; }

private:
    const std::string &dir_;
    bool note_ = false, ended_ = true;
    bool calls_ = false, notes_ = false;
};

// The unfinished marker only: a run that is still going, or that was killed.
constexpr const char UNFINISHED[] = "# the run did not finish\n";

}  // namespace

// Call lines go to standard output; a note the run left (lines that begin
// with "# ") goes to standard error, saying how the run ended. The calls are
// not known when the trace holds notes only: exit status 1 then. The file
// is opened once, through the commit record, and read from that descriptor.
int cmdTrace(const Args &args)
{
    if (args.size() != 1)
        return noMoreWords("trace", args, 1);
    const std::string &dir = args[0];
    if (!isBoardDir(dir))
        return fail(notBoardFolder(dir));
    std::string err;
    long long size = 0;
    int fd = boardsim::openCommitted(dir, "trace.txt", size, err);
    if (fd < 0 && errno == ENOENT)
        return OK;  // a board that never ran has no trace yet
    if (fd < 0)
        return fail(err);
    static char block[64 * 1024];
    TracePrinter out(dir);
    bool at_start = true, first = true, failed = false;
    size_t kept = 0;  // a line's first byte, held until the next block tells whether it is a note's
    for (;;) {
        ssize_t got = boardsim::readAll(fd, block + kept, sizeof block - kept);
        if (got < 0) {
            err = dir + "/trace.txt: cannot read: " + strerror(errno);
            failed = true;
        }
        if (got <= 0)
            break;
        size_t n = kept + (size_t)got;
        kept = 0;
        if (first && n == sizeof UNFINISHED - 1 && size == (long long)n &&
            memcmp(block, UNFINISHED, n) == 0) {
            close(fd);
            return fail(dir + ": the last run did not finish; its calls are not known");
        }
        first = false;
        for (size_t at = 0; at < n;) {
            const char *nl = (const char *)memchr(block + at, '\n', n - at);
            size_t end = nl != nullptr ? (size_t)(nl - block) + 1 : n;
            if (nl == nullptr && at_start && end - at < 2) {
                block[0] = block[at];
                kept = 1;
                break;
            }
            out.piece(block + at, end - at, at_start);
            at_start = nl != nullptr;
            at = end;
        }
    }
    if (kept > 0)
        out.piece(block, kept, true);
    out.finish();
    close(fd);
    if (failed)
        return fail(err);
    return out.notes() && !out.calls() ? FAILED : OK;
}

}  // namespace boardsim_cli
