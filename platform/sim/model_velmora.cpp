// Velmora and Velmora2 hardware beyond the core: the FC_ID expander with its
// FC_PRE_N pin, the slot ID the management module derives from the FC_ID,
// the test fixture and the control-status byte it strobes, the POST and SW
// status bytes seen through the board's IOX, the LM75 and test control.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/model.h"

namespace boardsim {

namespace {

using VelmoraRegs = Regs<VelmoraReg>;
using enum VelmoraReg;

// The board as shipped, in VelmoraReg order: no FC_PRE_N, strobe idle high,
// and a control-status byte whose bits are not all clear, so a latch that
// fails to clear shows.
const RegDef velmora_regs[] = {
    {.name = "fc_pre_n", .initial = 0, .min = 0, .max = 1},
    {.name = "iox1", .initial = 0x00, .min = 0, .max = 255},
    {.name = "iox2", .initial = 0x08, .min = 0, .max = 255},
    {.name = "ctrl_status", .initial = 0x5A, .min = 0, .max = 255},
    {.name = "test_ctrl", .initial = 0x00, .min = 0, .max = 255},
    {.name = "post_status", .initial = 0x00, .min = 0, .max = 255},
    {.name = "sw_status", .initial = 0x00, .min = 0, .max = 255},
    {.name = "temperature", .initial = 31, .min = -55, .max = 125},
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
        put16(buf, (uint16_t)(int16_t)r[TEMPERATURE]);
    } else if (const ByteReg *br = findByteReg(kind)) {
        buf[0] = r.byte(br->reg);
    } else {
        return NOT_MODELLED;
    }
    return 0;
}

// The fixture latches on the falling edge of its strobe, and only the board
// whose slot address it drives takes the data bit.
void writeFixture(VelmoraRegs r, unsigned char iox2)
{
    unsigned char before = r.byte(IOX2);
    r[IOX2] = iox2;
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

}  // namespace

const Family velmora_family = {
    .type = "velmora", .board_id = 0x80, .ext_id = 24,
    .reg_family = RegFamily::VELMORA, .regs = velmora_regs, .nregs = std::size(velmora_regs),
    .vpd_size = 256, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = nullptr, .set_mmi = nullptr,
    .get_mmi_data = onGetMmiData<VelmoraReg, velmoraGetMmiData>,
    .set_mmi_data = onSetMmiData<VelmoraReg, velmoraSetMmiData>, .i2c = nullptr, .ni2c = 0,
};
const Family velmora2_family = {
    .type = "velmora2", .board_id = 0x80, .ext_id = 30,
    .reg_family = RegFamily::VELMORA, .regs = velmora_regs, .nregs = std::size(velmora_regs),
    .vpd_size = 256, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = nullptr, .set_mmi = nullptr,
    .get_mmi_data = onGetMmiData<VelmoraReg, velmoraGetMmiData>,
    .set_mmi_data = onSetMmiData<VelmoraReg, velmoraSetMmiData>, .i2c = nullptr, .ni2c = 0,
};

}  // namespace boardsim
