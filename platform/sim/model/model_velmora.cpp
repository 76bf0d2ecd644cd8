// Velmora and Velmora2 hardware beyond the core: the FC_ID expander with its
// FC_PRE_N pin, the slot ID the management module derives from the FC_ID,
// the test fixture and the control-status byte it strobes, the POST and SW
// status bytes seen through the board's IOX, the LM75 and test control.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

namespace boardsim {

namespace {

using VelmoraRegs = Regs<VelmoraReg>;
using enum VelmoraReg;

// The board as shipped, in VelmoraReg order: no FC_PRE_N, strobe idle high,
// and a control-status byte whose bits are not all clear, so a latch that
// fails to clear shows.
const RegDef velmora_regs[] = {
    // A pin of the FC_ID expander.
    {.name = "fc_pre_n", .initial = 0, .min = 0, .max = 1, .bits = 0x01, .unit = "iox1"},
    // Its bit 2 is the FC_PRE_N pin.
    {.name = "iox1", .initial = 0x00, .min = 0, .max = 255, .bits = 0xFB,
     .unit = "iox1", .hex = true},
    {.name = "iox2", .initial = 0x08, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "iox2", .hex = true},
    {.name = "ctrl_status", .initial = 0x5A, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "test_ctrl", .initial = 0x00, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "post_status", .initial = 0x00, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    {.name = "sw_status", .initial = 0x00, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "mm_registers", .hex = true},
    // A reading, not a register: the sensor's failure is its absence.
    {.name = "temperature", .initial = 31, .min = -55, .max = 125},
};

// What a repair bench replaces or mends on a Velmora board.
const UnitDef velmora_units[] = {
    {.name = "vpd", .about = "VPD device"},
    {.name = "iox1", .about = "IOX1, the FC_ID expander"},
    {.name = "iox2", .about = "IOX2, the fixture expander"},
    {.name = "fixture_lines", .about = "fixture lines from IOX2"},
    {.name = "mm_registers", .about = "management-module register block"},
    {.name = "lm75", .about = "LM75 temperature sensor"},
    {.name = "id_straps", .about = "ID straps"},
    {.name = "iocard", .about = "IO-card fixture"},
};
static_assert(std::size(velmora_regs) == (size_t)VelmoraReg::COUNT);

enum {
    FC_PRE_N_BIT = 0x04,
    FC_ID_BITS = 0x03,
    STROBE_BIT = 0x08,
    DATA_BIT = 0x04,
    FSEL_BITS = 0x03,
    OWN_SLOT = 0x0C,  // the board answers to s_ad = FC_ID OR 12
};

// The fixture's lines from IOX2, by DefectMasks::open bit. The fixture's
// inputs are pulled up: an open line reads 1 there, while IOX2 itself
// still reads back what was written.
enum FixtureWire { W_STROBE, W_DATA, W_SAD0, W_SAD1, W_SAD2, W_SAD3, W_FSEL0, W_FSEL1 };
const PartDef velmora_wires[] = {
    {.name = "strobe", .about = "fixture strobe line (IOX2 bit 3) open: reads 1 at the fixture",
     .unit = "fixture_lines"},
    {.name = "data", .about = "fixture data line (IOX2 bit 2) open: reads 1 at the fixture",
     .unit = "fixture_lines"},
    {.name = "sad0", .about = "fixture slot address line 0 (IOX2 bit 4) open: reads 1",
     .unit = "fixture_lines"},
    {.name = "sad1", .about = "fixture slot address line 1 (IOX2 bit 5) open: reads 1",
     .unit = "fixture_lines"},
    {.name = "sad2", .about = "fixture slot address line 2 (IOX2 bit 6) open: reads 1",
     .unit = "fixture_lines"},
    {.name = "sad3", .about = "fixture slot address line 3 (IOX2 bit 7) open: reads 1",
     .unit = "fixture_lines"},
    {.name = "fsel0", .about = "fixture function select line 0 (IOX2 bit 0) open: reads 1",
     .unit = "fixture_lines"},
    {.name = "fsel1", .about = "fixture function select line 1 (IOX2 bit 1) open: reads 1",
     .unit = "fixture_lines"},
};
// The IOX2 bit each wire carries, in wire order.
const unsigned char wire_bits[] = {0x08, 0x04, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02};
static_assert(std::size(wire_bits) == std::size(velmora_wires));

enum VelmoraDevice { DEV_LM75 };
const PartDef velmora_devices[] = {
    {.name = "lm75", .about = "the LM75 temperature sensor does not answer", .unit = "lm75"},
};

// What the fixture sees of an IOX2 byte.
unsigned char fixtureSees(VelmoraRegs r, unsigned char iox2)
{
    if (r.b.hw.open == 0)
        return iox2;
    for (size_t w = 0; w < std::size(wire_bits); ++w)
        if (isOpen(r.b, (int)w))
            iox2 |= wire_bits[w];
    return iox2;
}

// IOX lines that are neither POST nor SW status; never all zero, so a test
// that forgets to mask them fails.
constexpr uint16_t IOX_OTHER_LINES = 0xA587;

void put16(unsigned char *buf, uint16_t v)
{
    std::memcpy(buf, &v, sizeof v);  // the processor's own byte order
}

uint16_t ioxData(VelmoraRegs r)
{
    uint16_t post = r.byte(POST_STATUS) & 0x03;
    uint16_t sw = r.byte(SW_STATUS) & 0x03;
    return (uint16_t)(IOX_OTHER_LINES | post << 3 | sw << 5);
}

// Byte registers that read back as stored. The FC_ID byte is not among
// them: its bit 2 reads the pin.
struct ByteReg {
    int kind;
    VelmoraReg reg;
    bool writable;
};

const ByteReg byte_regs[] = {
    {MMI_IOX_DEV1_ID, IOX1, true},
    {MMI_IOX_DEV2_ID, IOX2, true},
    {MMI_POST_STATUS, POST_STATUS, true},
    {MMI_SW_STATUS, SW_STATUS, true},
    {MMI_VELMORA_CTRL_STATUS_DATA, CTRL_STATUS, false},
    {MMI_VELMORA_TEST_CTRL_DATA, TEST_CTRL, true},
};

const ByteReg *findByteReg(int kind)
{
    for (const ByteReg &r : byte_regs)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

int velmoraGetMmiData(VelmoraRegs r, int kind, unsigned char *buf)
{
    if (kind == MMI_IOX_DEV1_ID) {
        buf[0] = (unsigned char)((r.byte(IOX1) & ~FC_PRE_N_BIT) |
                                 (r[FC_PRE_N] != 0 ? FC_PRE_N_BIT : 0));
    } else if (kind == MMI_SLOT_ID) {
        memcpy(buf, "SLOT", 4);
        buf[4] = (unsigned char)('1' + (r.byte(IOX1) & FC_ID_BITS));
        buf[5] = '\0';
    } else if (kind == MMI_VELMORA_IOX_DATA) {
        put16(buf, ioxData(r));
    } else if (kind == MMI_VELMORA_LM75_DATA) {
        if (isAbsent(r.b, ABSENT_FAMILY + DEV_LM75))
            return SIM_EIO;
        put16(buf, (uint16_t)(int16_t)r[TEMPERATURE]);
    } else if (const ByteReg *br = findByteReg(kind)) {
        buf[0] = r.byte(br->reg);
    } else {
        return NOT_MODELLED;
    }
    return 0;
}

// The fixture latches on the falling edge of its strobe, and only the board
// whose slot address it drives takes the data bit. It sees what IOX2
// drives: the stored byte, with its stuck bits, through the wires.
void writeFixture(VelmoraRegs r, unsigned char written)
{
    unsigned char before = fixtureSees(r, r.byte(IOX2));
    r[IOX2] = written;
    unsigned char iox2 = fixtureSees(r, r.byte(IOX2));
    bool strobe = (before & STROBE_BIT) != 0 && (iox2 & STROBE_BIT) == 0;
    unsigned char own = (unsigned char)((r.byte(IOX1) & FC_ID_BITS) | OWN_SLOT);
    if (!strobe || (iox2 >> 4) != own)
        return;
    unsigned char bit = (unsigned char)(1u << (iox2 & FSEL_BITS));
    unsigned char ctrl = r.byte(CTRL_STATUS);
    r[CTRL_STATUS] = (iox2 & DATA_BIT) != 0 ? (ctrl | bit) : (ctrl & ~bit);
}

// Writes to the read-only kinds are left to the core, which refuses them.
int velmoraSetMmiData(VelmoraRegs r, int kind, const unsigned char *buf, int count)
{
    const ByteReg *br = findByteReg(kind);
    if (br == nullptr || !br->writable)
        return NOT_MODELLED;
    if (count != 1)
        return SIM_EIO;
    if (kind == MMI_IOX_DEV2_ID)
        writeFixture(r, buf[0]);
    else
        r[br->reg] = buf[0];
    return 0;
}

constexpr Family velmoraFamily(const char *type, int ext_id)
{
    return {
        .type = type, .board_id = 0x80, .ext_id = ext_id,
        .reg_family = RegFamily::VELMORA, .regs = velmora_regs, .nregs = std::size(velmora_regs),
        .vpd_size = 256, .seeprom_sizes = nullptr, .seeproms = 0,
        .get_mmi = nullptr, .set_mmi = nullptr,
        .get_mmi_data = onGetMmiData<VelmoraReg, velmoraGetMmiData>,
        .set_mmi_data = onSetMmiData<VelmoraReg, velmoraSetMmiData>, .i2c = nullptr, .ni2c = 0,
        .wires = velmora_wires, .nwires = std::size(velmora_wires),
        .devices = velmora_devices, .ndevices = std::size(velmora_devices),
        .units = velmora_units, .nunits = std::size(velmora_units),
    };
}

}  // namespace

const Family velmora_family = velmoraFamily("velmora", 24);
const Family velmora2_family = velmoraFamily("velmora2", 30);

}  // namespace boardsim
