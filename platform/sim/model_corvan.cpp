// Corvan and Corvan2 hardware beyond the core: the Ethernet port selection.
#include "platform/sim/model.h"

namespace boardsim {

namespace {

using CorvanRegs = Regs<CorvanReg>;

// In CorvanReg order.
const RegDef corvan_regs[] = {
    {.name = "enet_select", .initial = 0, .min = 0, .max = 1},
};
static_assert(std::size(corvan_regs) == (size_t)CorvanReg::COUNT);

int corvanGetMmi(CorvanRegs r, int cmd, unsigned char &v)
{
    if (cmd != MMI_GET_ENET_SELECT)
        return NOT_MODELLED;
    v = r.byte(CorvanReg::ENET_SELECT);
    return 0;
}

// The select codes pick the port themselves; the byte sent with them is
// not looked at.
int corvanSetMmi(CorvanRegs r, int cmd, unsigned char)
{
    if (cmd == MMI_SET_ENET0_SELECT)
        r[CorvanReg::ENET_SELECT] = 0;
    else if (cmd == MMI_SET_ENET1_SELECT)
        r[CorvanReg::ENET_SELECT] = 1;
    else
        return NOT_MODELLED;
    return 0;
}

}  // namespace

const Family corvan_family = {
    .type = "corvan", .board_id = 0x80, .ext_id = 13,
    .reg_family = RegFamily::CORVAN, .regs = corvan_regs, .nregs = std::size(corvan_regs),
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = onGetMmi<CorvanReg, corvanGetMmi>, .set_mmi = onSetMmi<CorvanReg, corvanSetMmi>,
    .get_mmi_data = nullptr, .set_mmi_data = nullptr, .i2c = nullptr, .ni2c = 0,
};
const Family corvan2_family = {
    .type = "corvan2", .board_id = 0x80, .ext_id = 27,
    .reg_family = RegFamily::CORVAN, .regs = corvan_regs, .nregs = std::size(corvan_regs),
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = onGetMmi<CorvanReg, corvanGetMmi>, .set_mmi = onSetMmi<CorvanReg, corvanSetMmi>,
    .get_mmi_data = nullptr, .set_mmi_data = nullptr, .i2c = nullptr, .ni2c = 0,
};

}  // namespace boardsim
