// Corvan and Corvan2 hardware beyond the core: the Ethernet port selection.
#include "platform/sim/model.h"

namespace boardsim {

static const RegDef corvan_regs[] = {
    {"enet_select", 0, 0, 1},  // the Ethernet port in use: 0 or 1
};

static int corvanGetMmi(Board &b, int cmd, unsigned char &v)
{
    if (cmd != MMI_GET_ENET_SELECT)
        return NOT_MODELLED;
    v = regByte(b, "enet_select");
    return 0;
}

// The select codes pick the port themselves; the byte sent with them is
// not looked at.
static int corvanSetMmi(Board &b, int cmd, unsigned char)
{
    if (cmd == MMI_SET_ENET0_SELECT)
        b.regs["enet_select"] = 0;
    else if (cmd == MMI_SET_ENET1_SELECT)
        b.regs["enet_select"] = 1;
    else
        return NOT_MODELLED;
    return 0;
}

const Family corvan_family = {"corvan", 0x80, 13, corvan_regs, std::size(corvan_regs), 4096, 0,
                              corvanGetMmi, corvanSetMmi, nullptr, nullptr, nullptr};
const Family corvan2_family = {"corvan2", 0x80, 27, corvan_regs, std::size(corvan_regs), 4096, 0,
                               corvanGetMmi, corvanSetMmi, nullptr, nullptr, nullptr};

}  // namespace boardsim
