// The hardware every board type shares: the ID registers, the IO card and
// slot bytes of the management module, and the VPD device.
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/sim_internal.h"

namespace boardsim {

unsigned char regByte(const Board &b, const char *name)
{
    auto it = b.regs.find(name);
    return it == b.regs.end() ? 0 : (unsigned char)it->second;
}

// Codes of a read that answer with one register byte.
struct ByteSource {
    int code;
    const char *reg;
};

static const ByteSource id_regs[] = {
    {HIL_IOX_BOARD_ID, "board_id"},
    {HIL_IOX_EXT_BOARD_ID, "ext_id"},
};

static const ByteSource mmi_regs[] = {
    {MMI_GET_TEST_FIXTURE, "iocard"},
    {MMI_GET_SLOTID, "slot"},
};

template <size_t N>
static int readSource(const Board &b, const ByteSource (&table)[N], int code, unsigned char &v)
{
    for (const ByteSource &s : table) {
        if (s.code == code) {
            v = regByte(b, s.reg);
            return 0;
        }
    }
    return SIM_EIO;
}

int coreGetIox(Board &b, int obj, int unit, int reg, unsigned char &v)
{
    if (obj != 1 || unit != 1)
        return SIM_EIO;
    return readSource(b, id_regs, reg, v);
}

int coreGetMmi(Board &b, int cmd, unsigned char &v)
{
    return readSource(b, mmi_regs, cmd, v);
}

// The device answers only the management module's object and unit, and
// only on the slot the module reports.
static bool vpdAddressed(const Board &b, int obj, int unit, int sel, int offset, int size)
{
    return !b.vpd.empty() && obj == SYS_HW_MMI && unit == 1 && sel == regByte(b, "slot") &&
           offset >= 0 && size >= 0;
}

int coreGetVpd(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size)
{
    if (!vpdAddressed(b, obj, unit, sel, offset, size))
        return SIM_EIO;
    // Past the end the bus reads erased bytes.
    for (long long i = 0; i < size; ++i) {
        long long at = offset + i;
        buf[i] = at < (long long)b.vpd.size() ? b.vpd[at] : 0xFF;
    }
    return 0;
}

int coreSetVpd(Board &b, int obj, int unit, const unsigned char *buf, int sel, int offset,
               int size)
{
    if (!vpdAddressed(b, obj, unit, sel, offset, size))
        return SIM_EIO;
    if ((long long)offset + size > (long long)b.vpd.size())
        return SIM_EIO;
    if (size > 0)
        std::memcpy(b.vpd.data() + offset, buf, (size_t)size);
    return 0;
}

}  // namespace boardsim
