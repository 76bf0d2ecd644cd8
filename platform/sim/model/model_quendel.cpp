// Quendel and Quendel2 hardware beyond the core. The Quendel board keeps
// its VPD in six serial EEPROMs behind the I2C service instead of the
// management module's VPD device; the same bus carries the four I/O
// expanders of the management interface, and IOX 0 can pull the board's
// reset line, which the management module's control register shows.
#include "platform/sim/model/model.h"

namespace boardsim {

namespace {

using QuendelRegs = Regs<QuendelReg>;
using enum QuendelReg;

const size_t quendel_seeprom_sizes[] = {32768, 32768, 256, 256, 256, 256};

// The board as shipped, in QuendelReg order: the expanders at their
// strapped values, and a control byte whose other bits are not all clear,
// so a test that does not keep them shows.
const RegDef quendel_regs[] = {
    {.name = "iox0", .initial = 0xE9, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox0", .hex = true},
    {.name = "iox1", .initial = 0xF2, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox1", .hex = true},
    {.name = "iox2", .initial = 0xF8, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox2", .hex = true},
    {.name = "iox3", .initial = 0xF4, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox3", .hex = true},
    // Bit 4 is not written: it is the status the hardware latches from the
    // reset line, and like any bit of the register it can stick.
    {.name = "control", .initial = 0x42, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "seeprom4_bad_checksum", .initial = 0, .min = 0, .max = 1,
     .defect = "seeprom4.checksum=bad", .about = "SEEPROM 4's VPD area fails its checksum",
     .unit = "seeprom4"},
    {.name = "seeprom5_bad_checksum", .initial = 0, .min = 0, .max = 1,
     .defect = "seeprom5.checksum=bad", .about = "SEEPROM 5's VPD area fails its checksum",
     .unit = "seeprom5"},
};

// What a repair bench replaces or mends on a Quendel board.
const UnitDef quendel_units[] = {
    {.name = "seeprom0", .about = "SEEPROM 0"},
    {.name = "seeprom1", .about = "SEEPROM 1"},
    {.name = "seeprom2", .about = "SEEPROM 2"},
    {.name = "seeprom3", .about = "SEEPROM 3"},
    {.name = "seeprom4", .about = "SEEPROM 4"},
    {.name = "seeprom5", .about = "SEEPROM 5"},
    {.name = "iox0", .about = "IOX 0"},
    {.name = "iox1", .about = "IOX 1"},
    {.name = "iox2", .about = "IOX 2"},
    {.name = "iox3", .about = "IOX 3"},
    {.name = "reset_line", .about = "reset line from IOX 0"},
    {.name = "mm_registers", .about = "management-module register block"},
    {.name = "id_straps", .about = "ID straps"},
    {.name = "iocard", .about = "IO-card fixture"},
};

// A Quendel2 board keeps its VPD in one device.
const UnitDef quendel2_units[] = {
    {.name = "vpd", .about = "VPD device"},
    {.name = "mm_registers", .about = "management-module register block"},
    {.name = "id_straps", .about = "ID straps"},
    {.name = "iocard", .about = "IO-card fixture"},
};
static_assert(std::size(quendel_regs) == (size_t)QuendelReg::COUNT);

enum {
    CTRL_RESET_ENABLE = 0x01,  // control: lets IOX 0 pull the reset line
    CTRL_RESET_SEEN = 0x10,    // control: reset line held low; read only
    IOX0_RESET_N = 0x08,       // IOX 0: low pulls the reset line
    DEV_SEEPROM = 7,           // dev_obj of the serial EEPROMs
    DEV_IOX = 12,              // dev_obj of the I/O expanders
};

// The reset line from IOX 0 to the management module; open, it is pulled
// up and never shows a reset.
enum QuendelWire { W_RESET };
const PartDef quendel_wires[] = {
    {.name = "reset", .about = "reset line (IOX 0 bit 3) open: the control register never shows a reset",
     .unit = "reset_line"},
};

enum QuendelDevice { DEV_CONTROL };
const PartDef quendel_devices[] = {
    {.name = "control", .about = "the management-module control register does not answer",
     .unit = "mm_registers"},
};

unsigned char controlByte(QuendelRegs r)
{
    bool reset = (r.byte(CONTROL) & CTRL_RESET_ENABLE) != 0 && (r.byte(IOX0) & IOX0_RESET_N) == 0 &&
                 !isOpen(r.b, W_RESET);
    return r.forced(CONTROL,
                    (r.byte(CONTROL) & ~CTRL_RESET_SEEN) | (reset ? CTRL_RESET_SEEN : 0));
}

// The control register is read and written under the one code.
int quendelGetMmi(QuendelRegs r, int cmd, unsigned char &v)
{
    if (cmd != MMI_GET_CONTROL)
        return NOT_MODELLED;
    if (isAbsent(r.b, ABSENT_FAMILY + DEV_CONTROL))
        return SIM_EIO;
    v = controlByte(r);
    return 0;
}

int quendelSetMmi(QuendelRegs r, int cmd, unsigned char v)
{
    if (cmd != MMI_GET_CONTROL)
        return NOT_MODELLED;
    if (isAbsent(r.b, ABSENT_FAMILY + DEV_CONTROL))
        return SIM_EIO;
    r[CONTROL] = v & ~CTRL_RESET_SEEN;
    return 0;
}

// Devices 4 and 5 check their VPD area on every read and report a bad
// checksum after the bytes went out.
template <QuendelReg BAD_CSUM>
int checksummedRead(Board &b, const I2cDevice &, sysctrl_i2c_taskcb_t &t, int rc)
{
    if (rc == 0 && t.i2c_opcode == I2C_SEEPROM_READ && QuendelRegs{b}[BAD_CSUM] != 0)
        return SIM_EIO;
    return rc;
}

constexpr I2cDevice iox(uint8_t unit, uint16_t slaveaddr, QuendelReg reg, const char *unit_name)
{
    return {.dev_obj = DEV_IOX, .dev_unit = unit, .slaveaddr = slaveaddr, .parameter = 0,
            .chip = I2cChip::IOX, .index = (size_t)reg, .after = nullptr,
            .unit = unit_name};
}

constexpr I2cDevice seeprom(uint8_t unit, uint16_t slaveaddr, uint16_t parameter,
                            const char *unit_name, I2cAfterFn after = nullptr)
{
    return {.dev_obj = DEV_SEEPROM, .dev_unit = unit, .slaveaddr = slaveaddr,
            .parameter = parameter, .chip = I2cChip::SEEPROM, .index = unit, .after = after,
            .unit = unit_name};
}

// Two SEEPROMs share each address; the service tells them apart by unit.
const I2cDevice quendel_i2c[] = {
    iox(0, 0x25, IOX0, "iox0"),
    iox(1, 0x27, IOX1, "iox1"),
    iox(2, 0x24, IOX2, "iox2"),
    iox(3, 0x26, IOX3, "iox3"),
    seeprom(0, 0x50, 0x0000, "seeprom0"),
    seeprom(1, 0x50, 0x0000, "seeprom1"),
    seeprom(2, 0x53, 0x8000, "seeprom2"),
    seeprom(3, 0x53, 0x8000, "seeprom3"),
    seeprom(4, 0x55, 0x8000, "seeprom4", checksummedRead<SEEPROM4_BAD_CSUM>),
    seeprom(5, 0x55, 0x8000, "seeprom5", checksummedRead<SEEPROM5_BAD_CSUM>),
};

}  // namespace

const Family quendel_family = {
    .type = "quendel", .board_id = 0x80, .ext_id = 20,
    .reg_family = RegFamily::QUENDEL, .regs = quendel_regs, .nregs = std::size(quendel_regs),
    .vpd_size = 0, .seeprom_sizes = quendel_seeprom_sizes,
    .seeproms = std::size(quendel_seeprom_sizes),
    .get_mmi = onGetMmi<QuendelReg, quendelGetMmi>, .set_mmi = onSetMmi<QuendelReg, quendelSetMmi>,
    .get_mmi_data = nullptr, .set_mmi_data = nullptr,
    .i2c = quendel_i2c, .ni2c = std::size(quendel_i2c),
    .wires = quendel_wires, .nwires = std::size(quendel_wires),
    .devices = quendel_devices, .ndevices = std::size(quendel_devices),
    .units = quendel_units, .nunits = std::size(quendel_units),
};
const Family quendel2_family = {
    .type = "quendel2", .board_id = 0x80, .ext_id = 28,
    .reg_family = RegFamily::NONE, .regs = nullptr, .nregs = 0,
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = nullptr, .set_mmi = nullptr, .get_mmi_data = nullptr, .set_mmi_data = nullptr,
    .i2c = nullptr, .ni2c = 0,
    .units = quendel2_units, .nunits = std::size(quendel2_units),
};

}  // namespace boardsim
