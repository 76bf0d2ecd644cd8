// Corvan I2C test: loopbacks over the two I2C buses. Bus A carries the
// IOX1 expander, whose pins are wired to bits of the special register;
// bus B carries IOX2, whose low three bits set the board's VPD slot
// address, seen back in the slot-ID register and in which VPD selectors
// answer.
#include <stdio.h>
#include <string.h>

#include "corvan_internal.h"
#include "embedded_vpd.h"

static const char bus_a_fn[] = "corvanI2CATest";
static const char bus_b_fn[] = "corvanI2CBTest";

enum {
    IOX_VECTORS = 6,
    SLOT_ADDRS = 8,
    VPD_SELS = 8,
    VPD_PROBE_BYTES = 5,
};

// How one vector, slot address or probe ended. A mismatch is counted and
// the test goes on; a failed platform call ends the loop it is in.
enum {
    CHECK_PASSED = 0,
    CHECK_MISMATCH = 1,
    CHECK_ABORTED = 2,
};

// Side a bus A vector drives.
enum {
    DRIVE_IOX1 = 0,     // IOX1 written, the special register read
    DRIVE_SPECIAL = 1,  // the special register written, IOX1 read
};

typedef struct iox_vector {
    int32_t drive;    // DRIVE_IOX1 or DRIVE_SPECIAL
    int32_t iox1;     // IOX1 side: bits written, or expected AND 0x0C
    int32_t special;  // special-register side: likewise
} iox_vector_t;

// Special-register bits 5 and 6 reach IOX1 bits 3 and 2; IOX1 bits 1 and 0
// reach special-register bits 2 and 3.
static const iox_vector_t corvan_iox_tbl[IOX_VECTORS] = {
    {.drive = DRIVE_SPECIAL, .iox1 = 0x0, .special = 0x00},
    {.drive = DRIVE_SPECIAL, .iox1 = 0x8, .special = 0x20},
    {.drive = DRIVE_SPECIAL, .iox1 = 0x4, .special = 0x40},
    {.drive = DRIVE_IOX1, .iox1 = 0x0, .special = 0x0},
    {.drive = DRIVE_IOX1, .iox1 = 0x2, .special = 0x4},
    {.drive = DRIVE_IOX1, .iox1 = 0x1, .special = 0x8},
};

// By slot address, then VPD selector: non-zero where a read must answer.
// 2 is the selector of the slot address itself, 1 the one that answers
// beside it (selector 1 for even addresses, 0 for odd ones); both count
// alike.
static const int32_t corvan_vpd_acc_tbl[SLOT_ADDRS][VPD_SELS] = {
    {2, 1, 0, 0, 0, 0, 0, 0},
    {1, 2, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 0, 0, 0, 0, 0},
    {1, 0, 0, 2, 0, 0, 0, 0},
    {0, 1, 0, 0, 2, 0, 0, 0},
    {1, 0, 0, 0, 0, 2, 0, 0},
    {0, 1, 0, 0, 0, 0, 2, 0},
    {1, 0, 0, 0, 0, 0, 0, 2},
};

// The select and clear codes act by themselves: the byte sent with them
// means nothing to the board, so it is a zeroed one.
static int setBusSelect(sysModHandle_t *handle, sys_mmi_cmd_t code)
{
    unsigned char unused = 0;
    return sysctrl_set_mmi(handle, code, &unused, 1);
}

// ---- bus A ----------------------------------------------------------------

// IOX1 and the special register as the bus A test found them.
typedef struct bus_a_init {
    unsigned char init_cpld;  // IOX1
    unsigned char init_i2c;   // special register
} bus_a_init_t;

// Drives IOX1 bits 1..0; bits 7..2 come from the saved special-register
// byte. *rdata takes the special-register side.
static int driveIox1(sysModHandle_t *handle, const iox_vector_t *row, const bus_a_init_t *init,
                     unsigned char *rdata)
{
    unsigned char out = (unsigned char)((init->init_i2c & 0xFC) | row->iox1);

    if (corvanSetMMIByte(handle, MMI_IOX_DEV1_ID, out) != 0) {
        printf("%s: I2C A device write failed.\n", bus_a_fn);
        return CHECK_ABORTED;
    }
    if (sysctrl_get_mmi(handle, MMI_GET_SPECIAL, rdata, 1) != 0) {
        // The board tool's established wording.
        printf("%s:ctrl_get_mmi(SPECIAL) failed\n", bus_a_fn);
        return CHECK_ABORTED;
    }
    return CHECK_PASSED;
}

// Drives special-register bits 6..5 with bit 7 set; bits 4..0 come from
// the saved IOX1 byte. *wdata takes the IOX1 side.
static int driveSpecial(sysModHandle_t *handle, const iox_vector_t *row,
                        const bus_a_init_t *init, unsigned char *wdata)
{
    unsigned char out = (unsigned char)((init->init_cpld & 0x9F) | 0x80 | row->special);

    if (sysctrl_set_mmi(handle, MMI_GET_SPECIAL, &out, 1) != 0) {
        printf("%s: I2C A special register write failed.\n", bus_a_fn);
        return CHECK_ABORTED;
    }
    if (corvanGetMMIByte(handle, MMI_IOX_DEV1_ID, wdata) != 0) {
        printf("%s: I2C A device read failed.\n", bus_a_fn);
        return CHECK_ABORTED;
    }
    return CHECK_PASSED;
}

// The lines show the driven side as its table value and the other side
// masked, so they compare with the table at a glance.
static int runIoxVector(sysModHandle_t *handle, const iox_vector_t *row,
                        const bus_a_init_t *init)
{
    unsigned char wdata = 0;
    unsigned char rdata = 0;

    if (row->drive == DRIVE_IOX1) {
        if (driveIox1(handle, row, init, &rdata) != CHECK_PASSED)
            return CHECK_ABORTED;
        wdata = (unsigned char)row->iox1;
        rdata &= 0x0C;
    } else {
        if (driveSpecial(handle, row, init, &wdata) != CHECK_PASSED)
            return CHECK_ABORTED;
        rdata = (unsigned char)row->special;
        wdata &= 0x0C;
    }
    if (dbg != 0)
        printf("%s: cpldw=0x%x,i2cw=0x%x,cpldr=0x%x,i2cr=0x%x\n", bus_a_fn, row->iox1,
               row->special, wdata, rdata);
    if (wdata != row->iox1 || rdata != row->special) {
        printf("%s: I2C A failed cpld=0x%x, i2c=0x%x\n", bus_a_fn, wdata, rdata);
        return CHECK_MISMATCH;
    }
    return CHECK_PASSED;
}

static int restoreBusA(sysModHandle_t *handle, const bus_a_init_t *init)
{
    unsigned char special = init->init_i2c;

    if (corvanSetMMIByte(handle, MMI_IOX_DEV1_ID, init->init_cpld) != 0) {
        printf("%s: I2C A restore failed.\n", bus_a_fn);
        return 1;
    }
    if (sysctrl_set_mmi(handle, MMI_GET_SPECIAL, &special, 1) != 0) {
        printf("%s: I2C A special register restore failed.\n", bus_a_fn);
        return 1;
    }
    return 0;
}

// Runs with bus A selected. A failed access inside the vector loop leaves
// both registers as the last vector wrote them.
static int busAVectors(sysModHandle_t *handle)
{
    bus_a_init_t init = {0, 0};
    int ret = 0;

    if (corvanGetMMIByte(handle, MMI_IOX_DEV1_ID, &init.init_cpld) != 0) {
        printf("%s: I2C A Bus access failed.\n", bus_a_fn);
        return 1;
    }
    if (sysctrl_get_mmi(handle, MMI_GET_SPECIAL, &init.init_i2c, 1) != 0) {
        printf("%s: sysctrl_get_mmi(GET_SPECIAL) failed\n", bus_a_fn);
        return 1;
    }
    if (dbg != 0)
        printf("%s: Init Values: cpld=0x%x, i2c=0x%x\n", bus_a_fn, init.init_cpld,
               init.init_i2c);
    for (const iox_vector_t &row : corvan_iox_tbl) {
        int check = runIoxVector(handle, &row, &init);
        if (check == CHECK_ABORTED)
            return 1;
        if (check == CHECK_MISMATCH)
            ret = 1;
    }
    return restoreBusA(handle, &init) | ret;
}

static int corvanI2CATest(sysModHandle_t *handle)
{
    if (setBusSelect(handle, MMI_SET_I2C_A_SELECT) != 0) {
        // The board tool's established wording, trailing ": " included.
        printf("%s: Error: sysctrl_set_mmi failed: \n", bus_a_fn);
        return 1;
    }
    int ret = busAVectors(handle);
    if (setBusSelect(handle, MMI_CLEAR_I2C_A_SELECT) != 0) {
        printf("%s: Error: sysctrl_set_mmi failed: \n", bus_a_fn);
        return 1;
    }
    if (ret == 0)
        printf("Corvan I2C A Device Test Passed\n");
    return ret;
}

// ---- bus B ----------------------------------------------------------------

// Only failed reads are judged: a selector that answers where the table
// holds 0 is never a fault.
static int probeVpd(sysModHandle_t *handle, unsigned char idx, unsigned char vpd,
                    unsigned char *cmpdata)
{
    memset(cmpdata, 0, VPD_PROBE_BYTES);
    int rc = hilGetVpdData(handle, SYS_HW_MMI, 1, cmpdata, vpd, 0, VPD_PROBE_BYTES);
    if (rc != 0 && corvan_vpd_acc_tbl[idx][vpd] != 0) {
        // The board tool's established wording: the parenthesis stays open.
        printf("%s:Failed VPD read(idx:%d, vpd:%d\n", bus_b_fn, idx, vpd);
        return CHECK_MISMATCH;
    }
    if (dbg != 0)
        printf("%s: (%d,%d):%d %d %d %d %d\n", bus_b_fn, idx, vpd, cmpdata[0], cmpdata[1],
               cmpdata[2], cmpdata[3], cmpdata[4]);
    return CHECK_PASSED;
}

// Sets slot address idx, keeping IOX2 bits 7..3 as found, and checks the
// slot-ID byte (whole, unmasked) and all eight selectors.
static int checkSlotAddr(sysModHandle_t *handle, unsigned char data, unsigned char idx,
                         unsigned char *cmpdata)
{
    unsigned char wdata = (unsigned char)((data & 0xF8) | idx);
    unsigned char rdata = 0;
    int check = CHECK_PASSED;

    if (corvanSetMMIByte(handle, MMI_IOX_DEV2_ID, wdata) != 0) {
        printf("%s: I2C B device write failed.\n", bus_b_fn);
        return CHECK_ABORTED;
    }
    if (sysctrl_get_mmi(handle, MMI_GET_SLOTID, &rdata, 1) != 0) {
        printf("%s: sysctrl_get_mmi(GET_SLOTID) failed\n", bus_b_fn);
        return CHECK_ABORTED;
    }
    if (dbg != 0)
        printf("%s: VPD SLOT cmp w=0x%x,r=0x%x\n", bus_b_fn, wdata, rdata);
    if (rdata != idx) {
        printf("%s: VPD SLOT Addr check failed w=%d,r=%d\n", bus_b_fn, idx, rdata);
        check = CHECK_MISMATCH;
    }
    for (unsigned char vpd = 0; vpd < VPD_SELS; ++vpd)
        if (probeVpd(handle, idx, vpd, cmpdata) != CHECK_PASSED)
            check = CHECK_MISMATCH;
    return check;
}

// Runs with bus B selected. A failed access inside the slot loop leaves
// IOX2 at the last slot address written.
static int busBSlots(sysModHandle_t *handle, unsigned char *cmpdata)
{
    unsigned char data = 0;
    unsigned char idx = 0;
    int ret = 0;

    if (corvanGetMMIByte(handle, MMI_IOX_DEV2_ID, &data) != 0) {
        // The board tool's established wording: no full stop, unlike bus A.
        printf("%s: I2C B Bus access failed\n", bus_b_fn);
        return 1;
    }
    for (idx = 0; idx < SLOT_ADDRS; ++idx) {
        int check = checkSlotAddr(handle, data, idx, cmpdata);
        if (check == CHECK_ABORTED)
            return 1;
        if (check == CHECK_MISMATCH)
            ret = 1;
    }
    // The closing line shows the loop's end count and the last read's bytes.
    if (dbg != 0)
        printf("%s: (%d):%d %d %d %d %d\n", bus_b_fn, idx, cmpdata[0], cmpdata[1], cmpdata[2],
               cmpdata[3], cmpdata[4]);
    if (corvanSetMMIByte(handle, MMI_IOX_DEV2_ID, data) != 0) {
        printf("%s: I2C B restore failed.\n", bus_b_fn);
        return 1;
    }
    return ret;
}

static int corvanI2CBTest(sysModHandle_t *handle)
{
    std::unique_ptr<unsigned char[]> cmpdata = embeddedVpdBuffer(VPD_PROBE_BYTES);
    if (!cmpdata) {
        printf("%s: Error: malloc failed: \n", bus_b_fn);
        return 1;
    }
    if (setBusSelect(handle, MMI_SET_I2C_B_SELECT) != 0) {
        printf("%s: Error: sysctrl_set_mmi failed: \n", bus_b_fn);
        return 1;
    }
    int ret = busBSlots(handle, cmpdata.get());
    if (setBusSelect(handle, MMI_CLEAR_I2C_B_SELECT) != 0) {
        // The board tool's established wording: unlike the select line.
        printf("%s:Error: sysctrl_set_mmi failed\n", bus_b_fn);
        ret = 1;
    }
    if (ret == 0)
        printf("Corvan I2C B Device Test Passed\n");
    return ret;
}

// Bus B runs whatever bus A found; bus A is deselected before bus B is
// selected.
int corvanI2cTest(sysModHandle_t *handle)
{
    int ret = corvanI2CATest(handle);
    ret |= corvanI2CBTest(handle);
    return ret;
}
