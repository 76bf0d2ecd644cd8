// boardsim show and trace: what a board holds and what its last run did.
#include <cstdio>
#include <string_view>

#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/tool/cli.h"

namespace boardsim_cli {

namespace {

// A trace larger than this is not one a run wrote.
constexpr size_t TRACE_MAX = (size_t)1 << 30;

// In the form `boardsim fault` takes, so a rule can be copied to another board.
std::string faultWords(const boardsim::FaultRule &r)
{
    std::string out = r.op;
    for (const auto &[name, value] : r.match)
        out += " --match " + name + "=" + std::to_string(value);
    return out + " --nth " + std::to_string(r.nth) + " --result " + std::to_string(r.result);
}

void printRegister(const boardsim::Board &b, const boardsim::RegRef &r)
{
    long long v = boardsim::regAt(b, r);
    // The ID bytes read best as the hexadecimal the board documents use.
    bool id = r.core && (r.index == (size_t)boardsim::CoreReg::BOARD_ID ||
                         r.index == (size_t)boardsim::CoreReg::EXT_ID);
    if (id)
        printf("%s=0x%02llx\n", r.def->name, v);
    else
        printf("%s=%lld\n", r.def->name, v);
}

}  // namespace

int cmdShow(const Args &args)
{
    if (args.size() != 1)
        return BAD_USAGE;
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

// Call lines go to standard output; a note the run left (lines that begin
// with "# ") goes to standard error, saying how the run ended. The calls are
// not known when the trace holds notes only: exit status 1 then.
int cmdTrace(const Args &args)
{
    if (args.size() != 1)
        return BAD_USAGE;
    const std::string &dir = args[0];
    if (!isBoardDir(dir))
        return fail(dir + ": not a board folder (no board.json)");
    std::string text, err;
    // A board that never ran has no trace yet.
    if (!boardsim::isRegularFile(boardsim::committedPath(dir, "trace.txt")))
        return OK;
    if (!boardsim::readBoardFile(dir, "trace.txt", TRACE_MAX, text, err))
        return fail(err);
    // A run that is still going, or that was killed, has left only this.
    if (text == "# the run did not finish\n")
        return fail(dir + ": the last run did not finish; its calls are not known");
    bool calls = false, notes = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + at, end - at);
        if (line.rfind("# ", 0) == 0) {
            notes = true;
            line.remove_prefix(2);
            if (!line.empty() && line.back() == '\n')
                line.remove_suffix(1);
            fprintf(stderr, "boardsim: %s: the last run: %.*s\n", dir.c_str(), (int)line.size(),
                    line.data());
        } else {
            calls = true;
            fwrite(line.data(), 1, line.size(), stdout);
        }
        at = end;
    }
    return notes && !calls ? FAILED : OK;
}

}  // namespace boardsim_cli
