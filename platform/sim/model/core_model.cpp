// The hardware every board type shares: the ID registers, the IO card and
// slot bytes of the management module, and the VPD device.
#include <algorithm>
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

namespace boardsim {

int coreGetIox(Board &b, int obj, int unit, int reg, unsigned char &v)
{
    if (obj != 1 || unit != 1)
        return SIM_EIO;
    if (reg == HIL_IOX_BOARD_ID)
        v = (unsigned char)b[CoreReg::BOARD_ID];
    else if (reg == HIL_IOX_EXT_BOARD_ID)
        v = (unsigned char)b[CoreReg::EXT_ID];
    else
        return SIM_EIO;
    return 0;
}

int coreGetMmi(Board &b, int cmd, unsigned char &v)
{
    if (cmd == MMI_GET_TEST_FIXTURE)
        v = (unsigned char)b[CoreReg::IOCARD];
    else if (cmd == MMI_GET_SLOTID)
        v = (unsigned char)b[CoreReg::SLOT];
    else
        return SIM_EIO;
    return 0;
}

// The device answers only the management module's object and unit, and
// only on the slot the module reports; an absent one answers nothing.
static bool vpdAddressed(const Board &b, int obj, int unit, int sel, int offset, int size)
{
    return !b.vpd.empty() && !isAbsent(b, ABSENT_VPD) && obj == SYS_HW_MMI && unit == 1 &&
           sel == (unsigned char)b[CoreReg::SLOT] && offset >= 0 && size >= 0;
}

int coreGetVpd(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size)
{
    if (!vpdAddressed(b, obj, unit, sel, offset, size))
        return SIM_EIO;
    // Past the end the bus reads erased bytes.
    size_t end = b.vpd.size(), at = (size_t)offset, n = (size_t)size;
    size_t inside = at < end ? std::min(n, end - at) : 0;
    if (inside > 0)
        memcpy(buf, b.vpd.data() + at, inside);
    memset(buf + inside, 0xFF, n - inside);
    return 0;
}

int coreSetVpd(Board &b, int obj, int unit, const unsigned char *buf, int sel, int offset,
               int size)
{
    if (!vpdAddressed(b, obj, unit, sel, offset, size))
        return SIM_EIO;
    int rc = writeImage(b.vpd, (size_t)offset, buf, (size_t)size);
    if (rc == 0)
        settleCells(b, 0, (size_t)offset, (size_t)size);
    return rc;
}

}  // namespace boardsim
