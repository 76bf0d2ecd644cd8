// boardsim show and trace: what a board holds and what its last run did.
#include <cstdio>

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
    for (const boardsim::FaultRule &r : b.faults)
        printf("fault %s\n", faultWords(r).c_str());
    return OK;
}

int cmdTrace(const Args &args)
{
    if (args.size() != 1)
        return BAD_USAGE;
    if (!isBoardDir(args[0]))
        return fail(args[0] + ": not a board folder (no board.json)");
    std::string text, err;
    // A board that never ran has no trace yet.
    if (!boardsim::isRegularFile(args[0] + "/trace.txt"))
        return OK;
    if (!boardsim::readBoardFile(args[0] + "/trace.txt", TRACE_MAX, text, err))
        return fail(err);
    // A run that is still going, or that was killed, has left only this.
    if (text.rfind("# ", 0) == 0)
        return fail(args[0] + ": the last run did not finish; its calls are not known");
    fputs(text.c_str(), stdout);
    return OK;
}

}  // namespace boardsim_cli
