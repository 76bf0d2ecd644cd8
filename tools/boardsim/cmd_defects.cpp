// boardsim defects and defect: the hardware defects a board type models,
// and putting some on a board.
#include <cstdio>

#include "platform/sim/model/defects.h"
#include "platform/sim/session/session.h"
#include "tools/boardsim/cli.h"
#include "platform/sim/model/model.h"

namespace boardsim_cli {

int cmdDefects(const Args &args)
{
    std::vector<std::string> types;
    std::string err;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--type")
            return noMoreWords("defects", args, i);
        if (!typeOption(args, i, types, err))
            return fail(err);
    }
    if (types.size() != 1)
        return badUsage(types.empty() ? "defects: --type T is missing"
                                      : "defects takes one --type T");
    const boardsim::Family *f = boardsim::findFamily(types[0]);
    for (const boardsim::DefectInfo &d : boardsim::listDefects(f))
        printf("%-28s %s [%s]\n", d.name.c_str(), d.about.c_str(), f->units[d.unit].name);
    // Every bit of every byte: a line per device, not one per cell.
    for (const boardsim::CellDevice &c : boardsim::cellDevices(f)) {
        std::string name = "cell." + c.name + ".0xNNN.bB=V";
        printf("%-28s any bit B of any byte 0x%03x-0x%03zx of %s stuck at V: %zu cells [%s]\n",
               name.c_str(), 0, c.size - 1, c.name.c_str(), c.size * 16, f->units[c.unit].name);
    }
    return OK;
}

// The defects join those the board has; its registers and cells take
// their stuck values at once, as the hardware would show them.
int cmdDefect(const Args &args)
{
    if (args.size() < 2)
        return badUsage("defect: NAME is missing");
    return editBoard(args[0], [&](boardsim::Board &b, std::string &err) {
        std::vector<std::string> names = b.defects;
        names.insert(names.end(), args.begin() + 1, args.end());
        if (!boardsim::setDefects(b, names, err))
            return false;
        boardsim::settleDefects(b);
        return true;
    });
}

}  // namespace boardsim_cli
