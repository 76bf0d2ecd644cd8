// boardsim defects and defect: the hardware defects a board type models,
// and putting some on a board.
#include <cstdio>

#include "platform/sim/defects.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/tool/cli.h"
#include "analysis/dictionary.h"

namespace boardsim_cli {

using namespace analysis;

bool typeOption(const Args &args, size_t &i, std::vector<std::string> &types, std::string &err)
{
    if (i + 1 >= args.size()) {
        err = "--type needs a board type";
        return false;
    }
    const std::string &t = args[++i];
    if (boardsim::findFamily(t) == nullptr) {
        err = "no board type " + t + " (types: corvan velmora quendel corvan2 velmora2 quendel2)";
        return false;
    }
    types.push_back(t);
    return true;
}

int cmdDefects(const Args &args)
{
    std::vector<std::string> types;
    std::string err;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--type")
            return BAD_USAGE;
        if (!typeOption(args, i, types, err))
            return fail(err);
    }
    if (types.size() != 1)
        return BAD_USAGE;
    for (const boardsim::DefectInfo &d : defectsOfType(types[0]))
        printf("%-28s %s\n", d.name.c_str(), d.about.c_str());
    return OK;
}

// The defects join those the board has; its registers and cells take
// their stuck values at once, as the hardware would show them.
int cmdDefect(const Args &args)
{
    if (args.size() < 2)
        return BAD_USAGE;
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
