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

// The board as shipped: no FC_PRE_N, strobe idle high, and a control-status
// byte whose bits are not all clear, so a latch that fails to clear shows.
static const RegDef velmora_regs[] = {
    {"fc_pre_n", 0, 0, 1},           // FC_PRE_N input pin; 1: no FC present
    {"iox1", 0x00, 0, 255},          // MMI_IOX_DEV1_ID as last written; FC_ID in bits 1..0
    {"iox2", 0x08, 0, 255},          // test fixture byte as last written
    {"ctrl_status", 0x5A, 0, 255},   // MMB control status; bits 3..0 latched by the fixture
    {"test_ctrl", 0x00, 0, 255},     // MMI_VELMORA_TEST_CTRL_DATA
    {"post_status", 0x00, 0, 255},   // MMI_POST_STATUS
    {"sw_status", 0x00, 0, 255},     // MMI_SW_STATUS
    {"temperature", 31, -55, 125},   // LM75 reading, degrees Celsius
};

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

static void put16(unsigned char *buf, uint16_t v)
{
    std::memcpy(buf, &v, sizeof v);  // the processor's own byte order
}

static uint16_t ioxData(Board &b)
{
    uint16_t post = regByte(b, "post_status") & 0x03;
    uint16_t sw = regByte(b, "sw_status") & 0x03;
    return (uint16_t)(IOX_OTHER_LINES | post << 3 | sw << 5);
}

// Byte registers that read back as stored. The FC_ID byte is not among
// them: its bit 2 reads the pin.
struct ByteReg {
    int kind;
    const char *name;
    bool writable;
};

static const ByteReg byte_regs[] = {
    {MMI_IOX_DEV1_ID, "iox1", true},
    {MMI_IOX_DEV2_ID, "iox2", true},
    {MMI_POST_STATUS, "post_status", true},
    {MMI_SW_STATUS, "sw_status", true},
    {MMI_VELMORA_CTRL_STATUS_DATA, "ctrl_status", false},
    {MMI_VELMORA_TEST_CTRL_DATA, "test_ctrl", true},
};

static const ByteReg *findByteReg(int kind)
{
    for (const ByteReg &r : byte_regs)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

static int velmoraGetMmiData(Board &b, int kind, unsigned char *buf)
{
    if (kind == MMI_IOX_DEV1_ID) {
        buf[0] = (unsigned char)((regByte(b, "iox1") & ~FC_PRE_N_BIT) |
                                 (b.regs["fc_pre_n"] != 0 ? FC_PRE_N_BIT : 0));
    } else if (kind == MMI_SLOT_ID) {
        snprintf((char *)buf, 6, "SLOT%d", (regByte(b, "iox1") & FC_ID_BITS) + 1);
    } else if (kind == MMI_VELMORA_IOX_DATA) {
        put16(buf, ioxData(b));
    } else if (kind == MMI_VELMORA_LM75_DATA) {
        put16(buf, (uint16_t)(int16_t)b.regs["temperature"]);
    } else if (const ByteReg *r = findByteReg(kind)) {
        buf[0] = regByte(b, r->name);
    } else {
        return NOT_MODELLED;
    }
    return 0;
}

// The fixture latches on the falling edge of its strobe, and only the board
// whose slot address it drives takes the data bit.
static void writeFixture(Board &b, unsigned char iox2)
{
    unsigned char before = regByte(b, "iox2");
    b.regs["iox2"] = iox2;
    bool strobe = (before & STROBE_BIT) != 0 && (iox2 & STROBE_BIT) == 0;
    unsigned char own = (unsigned char)((regByte(b, "iox1") & FC_ID_BITS) | OWN_SLOT);
    if (!strobe || (iox2 >> 4) != own)
        return;
    unsigned char bit = (unsigned char)(1u << (iox2 & FSEL_BITS));
    unsigned char ctrl = regByte(b, "ctrl_status");
    b.regs["ctrl_status"] = (iox2 & DATA_BIT) != 0 ? (ctrl | bit) : (ctrl & ~bit);
}

// Writes to the read-only kinds are left to the core, which refuses them.
static int velmoraSetMmiData(Board &b, int kind, const unsigned char *buf, int count)
{
    const ByteReg *r = findByteReg(kind);
    if (r == nullptr || !r->writable)
        return NOT_MODELLED;
    if (count != 1)
        return SIM_EIO;
    if (kind == MMI_IOX_DEV2_ID)
        writeFixture(b, buf[0]);
    else
        b.regs[r->name] = buf[0];
    return 0;
}

const Family velmora_family = {"velmora", 0x80, 24, velmora_regs, std::size(velmora_regs), 256, 0,
                               nullptr, nullptr, velmoraGetMmiData, velmoraSetMmiData, nullptr};
const Family velmora2_family = {"velmora2", 0x80, 30, velmora_regs, std::size(velmora_regs), 256,
                                0, nullptr, nullptr, velmoraGetMmiData, velmoraSetMmiData,
                                nullptr};

}  // namespace boardsim
