// Corvan and Corvan2 hardware beyond the core: the CPLD interrupt mask and
// status, the two I2C buses behind their select codes (bus A: IOX1 wired
// to the special register; bus B: IOX2, whose bits 2..0 drive the VPD slot
// address), the partner slot's VPD device, the management-module registers
// reached both as MMI data and by register code, and the Ethernet port
// selection.
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

namespace boardsim {

namespace {

using CorvanRegs = Regs<CorvanReg>;
using enum CorvanReg;

// The board as shipped, in CorvanReg order. IOX1 and the special register
// agree with their wires, so a test that puts back what it read leaves
// them as they were; the CPLD status has a bit pending from before any
// test, which the interrupt guard must leave set.
const RegDef corvan_regs[] = {
    {.name = "enet_select", .initial = 0, .min = 0, .max = 1, .bits = 0x01, .unit = "cpld"},
    {.name = "cpld_int_mask", .initial = 0x12, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "cpld", .hex = true},
    {.name = "cpld_int_status", .initial = 0x04, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "cpld", .hex = true},
    {.name = "i2c_select", .initial = 0, .min = 0, .max = 3, .bits = 0x03,
     .unit = "cpld", .hex = true},
    {.name = "special", .initial = 0xCA, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "cpld", .hex = true},
    {.name = "iox1", .initial = 0x35, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox1", .hex = true},
    // Its slot pins are the slot register's bits.
    {.name = "iox2", .initial = 0xA0, .min = 0, .max = 255, .bits = 0xF8,
     .unit = "iox2", .hex = true},
    {.name = "mm_control", .initial = 0x21, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "mm_ext_control", .initial = 0x03, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "mm_status", .initial = 0x0A, .min = 0, .max = 255, .bits = 0x4F,
     .unit = "mm_registers", .hex = true},
    {.name = "mm_diag_status", .initial = 0x5C, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "cut_sp5_iox1b3", .initial = 0, .min = 0, .max = 1, .defect = "wire.sp5_iox1b3=open",
     .about = "bus A wire from special-register bit 5 to IOX1 bit 3 open: IOX1 bit 3 reads 0",
     .unit = "wire.sp5_iox1b3"},
    {.name = "cut_sp6_iox1b2", .initial = 0, .min = 0, .max = 1, .defect = "wire.sp6_iox1b2=open",
     .about = "bus A wire from special-register bit 6 to IOX1 bit 2 open: IOX1 bit 2 reads 0",
     .unit = "wire.sp6_iox1b2"},
    {.name = "cut_iox1b1_sp2", .initial = 0, .min = 0, .max = 1, .defect = "wire.iox1b1_sp2=open",
     .about = "bus A wire from IOX1 bit 1 to special-register bit 2 open: the bit reads 0",
     .unit = "wire.iox1b1_sp2"},
    {.name = "cut_iox1b0_sp3", .initial = 0, .min = 0, .max = 1, .defect = "wire.iox1b0_sp3=open",
     .about = "bus A wire from IOX1 bit 0 to special-register bit 3 open: the bit reads 0",
     .unit = "wire.iox1b0_sp3"},
};

// What a repair bench replaces or mends on a Corvan board.
const UnitDef corvan_units[] = {
    {.name = "vpd", .about = "VPD device"},
    {.name = "partner_vpd", .about = "partner slot's VPD device"},
    {.name = "cpld", .about = "CPLD"},
    {.name = "iox1", .about = "IOX1, the bus A expander"},
    {.name = "iox2", .about = "IOX2, the bus B expander"},
    {.name = "wire.sp5_iox1b3", .about = "bus A wire, special-register bit 5 to IOX1 bit 3"},
    {.name = "wire.sp6_iox1b2", .about = "bus A wire, special-register bit 6 to IOX1 bit 2"},
    {.name = "wire.iox1b1_sp2", .about = "bus A wire, IOX1 bit 1 to special-register bit 2"},
    {.name = "wire.iox1b0_sp3", .about = "bus A wire, IOX1 bit 0 to special-register bit 3"},
    {.name = "slot_lines", .about = "bus B slot lines"},
    {.name = "mm_registers", .about = "management-module register block"},
    {.name = "id_straps", .about = "ID straps"},
    {.name = "iocard", .about = "IO-card fixture"},
};
static_assert(std::size(corvan_regs) == (size_t)CorvanReg::COUNT);

enum : unsigned char {
    BUS_A = 0x01,  // I2C_SELECT bits
    BUS_B = 0x02,
    // The CPLD status bit that every completed expander transfer raises.
    I2C_ACCESS_INT = 0x10,
    SLOT_PINS = 0x07,  // IOX2 bits that drive the slot address
};

// The bus B lines from IOX2's slot pins to the slot address: an open one
// is pulled up, so the slot logic reads that address bit as 1.
const PartDef corvan_wires[] = {
    {.name = "slot0", .about = "bus B slot line 0 (IOX2 bit 0) open: slot address bit 0 reads 1",
     .reg = (int)CoreReg::SLOT, .core = true, .stuck = {.stuck1 = 0x01}, .unit = "slot_lines"},
    {.name = "slot1", .about = "bus B slot line 1 (IOX2 bit 1) open: slot address bit 1 reads 1",
     .reg = (int)CoreReg::SLOT, .core = true, .stuck = {.stuck1 = 0x02}, .unit = "slot_lines"},
    {.name = "slot2", .about = "bus B slot line 2 (IOX2 bit 2) open: slot address bit 2 reads 1",
     .reg = (int)CoreReg::SLOT, .core = true, .stuck = {.stuck1 = 0x04}, .unit = "slot_lines"},
};

// Devices that can be missing, from ABSENT_FAMILY on.
enum CorvanDevice {
    DEV_PARTNER_VPD,
    DEV_MM_CONTROL,
    DEV_MM_EXT_CONTROL,
    DEV_MM_STATUS,
    DEV_MM_DIAG_STATUS,
};
const PartDef corvan_devices[] = {
    {.name = "partner_vpd", .about = "the partner slot's VPD device does not answer",
     .unit = "partner_vpd"},
    {.name = "mm_control", .about = "the management-module control register does not answer",
     .unit = "mm_registers"},
    {.name = "mm_ext_control", .about = "the extended control register does not answer",
     .unit = "mm_registers"},
    {.name = "mm_status", .about = "the management-module status register does not answer",
     .unit = "mm_registers"},
    {.name = "mm_diag_status", .about = "the diagnostic status register does not answer",
     .unit = "mm_registers"},
};

bool absent(CorvanRegs r, CorvanDevice d)
{
    return isAbsent(r.b, ABSENT_FAMILY + d);
}

// ---- bus A wiring ------------------------------------------------------------

struct Wire {
    CorvanReg from;
    int from_bit;
    CorvanReg to;
    int to_bit;
    CorvanReg cut;
};

const Wire bus_a_wires[] = {
    {.from = SPECIAL, .from_bit = 5, .to = IOX1, .to_bit = 3, .cut = CUT_SP5_IOX1B3},
    {.from = SPECIAL, .from_bit = 6, .to = IOX1, .to_bit = 2, .cut = CUT_SP6_IOX1B2},
    {.from = IOX1, .from_bit = 1, .to = SPECIAL, .to_bit = 2, .cut = CUT_IOX1B1_SP2},
    {.from = IOX1, .from_bit = 0, .to = SPECIAL, .to_bit = 3, .cut = CUT_IOX1B0_SP3},
};

// A bit that the other side drives reads its wire, whatever was last
// written to it; a cut wire reads 0. No driving bit is itself driven. A
// stuck pin reads its stuck value whatever its wire drives.
unsigned char readWired(CorvanRegs r, CorvanReg reg)
{
    unsigned v = r.byte(reg);
    for (const Wire &w : bus_a_wires) {
        if (w.to != reg)
            continue;
        unsigned level = r[w.cut] == 0 ? (r.byte(w.from) >> w.from_bit) & 1u : 0u;
        v = (v & ~(1u << w.to_bit)) | level << w.to_bit;
    }
    return r.forced(reg, v);
}

// A stuck or cut end of a loopback wire shows at its far end from the
// start: the far register holds what it reads, so a test that puts back
// what it read changes nothing.
void corvanSettle(Board &b)
{
    CorvanRegs r{b};
    for (const Wire &w : bus_a_wires)
        r[w.to] = readWired(r, w.to);
}

// ---- the bus expanders --------------------------------------------------------

struct Expander {
    int kind;
    CorvanReg reg;
    unsigned char bus;
};

const Expander expanders[] = {
    {.kind = MMI_IOX_DEV1_ID, .reg = IOX1, .bus = BUS_A},
    {.kind = MMI_IOX_DEV2_ID, .reg = IOX2, .bus = BUS_B},
};

const Expander *findExpander(int kind)
{
    for (const Expander &e : expanders)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

// An expander answers only while its bus is selected; each transfer it
// completes raises the CPLD's I2C access interrupt.
bool busReaches(CorvanRegs r, const Expander &e)
{
    if ((r.byte(I2C_SELECT) & e.bus) == 0)
        return false;
    r[CPLD_INT_STATUS] = r.byte(CPLD_INT_STATUS) | I2C_ACCESS_INT;
    return true;
}

// IOX2's slot pins are the board's slot register, so the slot the module
// reports and where the VPD answers follow them.
unsigned char expanderRead(CorvanRegs r, const Expander &e)
{
    if (e.reg == IOX2)
        return (unsigned char)((r.byte(IOX2) & ~SLOT_PINS) | (r.byte(CoreReg::SLOT) & SLOT_PINS));
    return readWired(r, e.reg);
}

void expanderWrite(CorvanRegs r, const Expander &e, unsigned char v)
{
    if (e.reg == IOX2) {
        r[IOX2] = v & ~SLOT_PINS;
        r[CoreReg::SLOT] = v & SLOT_PINS;  // a stuck slot bit drives the address
    } else {
        r[e.reg] = v;
    }
}

// ---- management-module registers -------------------------------------------------

// One register behind an MMI data kind and a register code; `bits` are
// those it has, the others read 0.
struct MmReg {
    int kind;
    int code;
    CorvanReg reg;
    unsigned char bits;
    CorvanDevice device;
};

const MmReg mm_regs[] = {
    {.kind = MMI_REG_CONTROL_ID, .code = MMI_GET_CONTROL, .reg = MM_CONTROL, .bits = 0xFF,
     .device = DEV_MM_CONTROL},
    {.kind = MMI_REG_EXTCONTROL_ID, .code = MMI_GET_EXT_CONTROL, .reg = MM_EXT_CONTROL,
     .bits = 0xFF, .device = DEV_MM_EXT_CONTROL},
    {.kind = MMI_REG_STATUS_ID, .code = MMI_SET_STATUS, .reg = MM_STATUS, .bits = 0x4F,
     .device = DEV_MM_STATUS},
    {.kind = MMI_REG_DIAG_STATUS_ID, .code = MMI_SET_DIAG_STATUS, .reg = MM_DIAG_STATUS,
     .bits = 0xFF, .device = DEV_MM_DIAG_STATUS},
};

const MmReg *mmByKind(int kind)
{
    for (const MmReg &m : mm_regs)
        if (m.kind == kind)
            return &m;
    return nullptr;
}

const MmReg *mmByCode(int code)
{
    for (const MmReg &m : mm_regs)
        if (m.code == code)
            return &m;
    return nullptr;
}

// ---- register codes ------------------------------------------------------------

// The select codes act by themselves; the byte sent with them is not looked at.
struct BusSelect {
    int code;
    unsigned char bus;
    bool selected;
};

const BusSelect bus_selects[] = {
    {.code = MMI_SET_I2C_A_SELECT, .bus = BUS_A, .selected = true},
    {.code = MMI_CLEAR_I2C_A_SELECT, .bus = BUS_A, .selected = false},
    {.code = MMI_SET_I2C_B_SELECT, .bus = BUS_B, .selected = true},
    {.code = MMI_CLEAR_I2C_B_SELECT, .bus = BUS_B, .selected = false},
};

bool selectBus(CorvanRegs r, int cmd)
{
    for (const BusSelect &s : bus_selects) {
        if (s.code != cmd)
            continue;
        unsigned char sel = r.byte(I2C_SELECT);
        r[I2C_SELECT] = s.selected ? (sel | s.bus) : (sel & ~s.bus);
        return true;
    }
    return false;
}

int corvanGetMmi(CorvanRegs r, int cmd, unsigned char &v)
{
    if (const MmReg *m = mmByCode(cmd)) {
        if (absent(r, m->device))
            return SIM_EIO;
        v = r.byte(m->reg) & m->bits;
        return 0;
    }
    switch (cmd) {
    case MMI_GET_ENET_SELECT: v = r.byte(ENET_SELECT); break;
    case MMI_CPLD_INT_MASK: v = r.byte(CPLD_INT_MASK); break;
    case MMI_CPLD_INT_STATUS: v = r.byte(CPLD_INT_STATUS); break;
    case MMI_GET_SPECIAL: v = readWired(r, SPECIAL); break;
    default: return NOT_MODELLED;
    }
    return 0;
}

int corvanSetMmi(CorvanRegs r, int cmd, unsigned char v)
{
    if (const MmReg *m = mmByCode(cmd)) {
        if (absent(r, m->device))
            return SIM_EIO;
        r[m->reg] = v & m->bits;
        return 0;
    }
    if (selectBus(r, cmd))
        return 0;
    switch (cmd) {
    // The port is chosen by the code; the byte sent with it is not looked at.
    case MMI_SET_ENET0_SELECT: r[ENET_SELECT] = 0; break;
    case MMI_SET_ENET1_SELECT: r[ENET_SELECT] = 1; break;
    case MMI_CPLD_INT_MASK: r[CPLD_INT_MASK] = v; break;
    // Writing 1 clears a status bit; a 0 leaves it as it is.
    case MMI_CPLD_INT_STATUS: r[CPLD_INT_STATUS] = r.byte(CPLD_INT_STATUS) & ~v; break;
    case MMI_GET_SPECIAL: r[SPECIAL] = v; break;
    default: return NOT_MODELLED;
    }
    return 0;
}

int corvanGetMmiData(CorvanRegs r, int kind, unsigned char *buf)
{
    if (const MmReg *m = mmByKind(kind)) {
        if (absent(r, m->device))
            return SIM_EIO;
        buf[0] = r.byte(m->reg) & m->bits;
        return 0;
    }
    const Expander *e = findExpander(kind);
    if (e == nullptr)
        return NOT_MODELLED;
    if (!busReaches(r, *e))
        return SIM_EIO;
    buf[0] = expanderRead(r, *e);
    return 0;
}

int corvanSetMmiData(CorvanRegs r, int kind, const unsigned char *buf, int count)
{
    const MmReg *m = mmByKind(kind);
    const Expander *e = findExpander(kind);
    if (m == nullptr && e == nullptr)
        return NOT_MODELLED;
    if (count != 1)
        return SIM_EIO;
    if (m != nullptr) {
        if (absent(r, m->device))
            return SIM_EIO;
        r[m->reg] = buf[0] & m->bits;
        return 0;
    }
    if (!busReaches(r, *e))
        return SIM_EIO;
    expanderWrite(r, *e, buf[0]);
    return 0;
}

// ---- the partner slot's VPD ------------------------------------------------------

// The core answers the board's own VPD at its slot address. Beside it the
// device of the partner slot answers reads at selector 1 for an even slot
// address and at 0 for an odd one; it is blank and takes no writes.
constexpr int PARTNER_VPD_SIZE = 256;

int corvanGetVpd(CorvanRegs r, int obj, int unit, unsigned char *buf, int sel, int offset,
                 int size)
{
    int partner = (r.byte(CoreReg::SLOT) & 1) ^ 1;
    if (obj != SYS_HW_MMI || unit != 1 || sel != partner || absent(r, DEV_PARTNER_VPD))
        return NOT_MODELLED;
    if (offset < 0 || size < 0 || offset > PARTNER_VPD_SIZE - size)
        return SIM_EIO;
    std::memset(buf, 0xFF, (size_t)size);
    return 0;
}

}  // namespace

const Family corvan_family = {
    .type = "corvan", .board_id = 0x80, .ext_id = 13,
    .reg_family = RegFamily::CORVAN, .regs = corvan_regs, .nregs = std::size(corvan_regs),
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = onGetMmi<CorvanReg, corvanGetMmi>, .set_mmi = onSetMmi<CorvanReg, corvanSetMmi>,
    .get_mmi_data = onGetMmiData<CorvanReg, corvanGetMmiData>,
    .set_mmi_data = onSetMmiData<CorvanReg, corvanSetMmiData>, .i2c = nullptr, .ni2c = 0,
    .get_vpd = onGetVpd<CorvanReg, corvanGetVpd>,
    .wires = corvan_wires, .nwires = std::size(corvan_wires),
    .devices = corvan_devices, .ndevices = std::size(corvan_devices),
    .units = corvan_units, .nunits = std::size(corvan_units),
    .slot_pins = SLOT_PINS, .slot_pins_unit = "iox2", .settle = corvanSettle,
};
const Family corvan2_family = {
    .type = "corvan2", .board_id = 0x80, .ext_id = 27,
    .reg_family = RegFamily::CORVAN, .regs = corvan_regs, .nregs = std::size(corvan_regs),
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = onGetMmi<CorvanReg, corvanGetMmi>, .set_mmi = onSetMmi<CorvanReg, corvanSetMmi>,
    .get_mmi_data = onGetMmiData<CorvanReg, corvanGetMmiData>,
    .set_mmi_data = onSetMmiData<CorvanReg, corvanSetMmiData>, .i2c = nullptr, .ni2c = 0,
    .get_vpd = onGetVpd<CorvanReg, corvanGetVpd>,
    // The tool moves VPD in transfers of at most 2728 bytes from offset 0.
    .vpd_reach = 2728,
    .wires = corvan_wires, .nwires = std::size(corvan_wires),
    .devices = corvan_devices, .ndevices = std::size(corvan_devices),
    .units = corvan_units, .nunits = std::size(corvan_units),
    .slot_pins = SLOT_PINS, .slot_pins_unit = "iox2", .settle = corvanSettle,
};

}  // namespace boardsim
