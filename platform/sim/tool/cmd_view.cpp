// boardsim show and trace: what a board holds and what its last run did.
#include <cstdio>

#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/tool/cli.h"

namespace boardsim_cli {

namespace {

// In the form `boardsim fault` takes, so a rule can be copied to another board.
std::string faultWords(const boardsim::FaultRule &r)
{
    std::string out = r.op;
    for (const auto &[name, value] : r.match)
        out += " --match " + name + "=" + std::to_string(value);
    return out + " --nth " + std::to_string(r.nth) + " --result " + std::to_string(r.result);
}

void printRegister(const boardsim::Board &b, const std::string &name)
{
    auto it = b.regs.find(name);
    if (it == b.regs.end())
        return;
    // The ID bytes read best as the hexadecimal the board documents use.
    if (name == "board_id" || name == "ext_id")
        printf("%s=0x%02llx\n", name.c_str(), it->second);
    else
        printf("%s=%lld\n", name.c_str(), it->second);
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
    printf("type=%s\n", b.type.c_str());
    for (const boardsim::RegDef &d : boardsim::regDefsOf(b.type))
        printRegister(b, d.name);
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
    if (boardsim::readFile(args[0] + "/trace.txt", text, err))
        fputs(text.c_str(), stdout);
    return OK;
}

}  // namespace boardsim_cli
