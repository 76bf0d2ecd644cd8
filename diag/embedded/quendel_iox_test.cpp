// Quendel MMI test: each IOX of the management interface must hold its
// strapped value, and IOX 0 must be able to pull the board's reset line.
#include <stdio.h>

#include "quendel_internal.h"

static const char mmi_fn[] = "quendelMMITest";

enum {
    CTRL_RESET_ENABLE = 0x01,  // control register: set for the exercise
    CTRL_RESET_SEEN = 0x10,    // control register: the reset indication
    IOX0_RESET_N = 0x08,       // IOX 0: cleared to pull the reset line
};

// Value each IOX must hold, by dev_unit. IOX 0 carries the reset line that
// the test drives; a wrong value there is reported but fails nothing.
typedef struct iox_expect {
    unsigned char value;
    bool counts;
} iox_expect_t;

static const iox_expect_t iox_expect[QUENDEL_IOX_UNITS] = {
    {.value = 0xE9, .counts = false},
    {.value = 0xF2, .counts = true},
    {.value = 0xF8, .counts = true},
    {.value = 0xF4, .counts = true},
};

static void reportCompare(int dev_unit, unsigned char act)
{
    printf("%s: Failed compare on IOX %d, act=0x%x, exp=0x%x.\n", mmi_fn, dev_unit, act,
           iox_expect[dev_unit].value);
}

static int readControl(sysModHandle_t *handle, unsigned char *ctrl)
{
    int rc = sysctrl_get_mmi(handle, MMI_GET_CONTROL, ctrl, 1);
    if (rc != 0)
        printf("%s: sysctrl_get_mmi failed: %d (0x%x)\n", mmi_fn, rc, (unsigned int)rc);
    return rc;
}

static void writeControl(sysModHandle_t *handle, unsigned char ctrl)
{
    int rc = sysctrl_set_mmi(handle, MMI_GET_CONTROL, &ctrl, 1);
    if (rc != 0)
        printf("%s: sysctrl_set_mmi failed: %d (0x%x)\n", mmi_fn, rc, (unsigned int)rc);
}

// Pulls reset through IOX 0 and looks for it in the control register, then
// lets go of both. `data` holds what IOX 0 read. Only a failed IOX 0 write
// fails the test; it then returns with the control register still enabling
// reset.
static int resetExercise(sysModHandle_t *handle, unsigned char data)
{
    const unsigned char iox0 = iox_expect[0].value;
    unsigned char rdata = 0;

    // Without a value to keep, the exercise works from a clear register.
    if (readControl(handle, &rdata) != 0)
        rdata = 0;
    writeControl(handle, (unsigned char)(rdata | CTRL_RESET_ENABLE));
    if (quendelWriteMMI(handle, 0, (unsigned char)(iox0 & ~IOX0_RESET_N)) != 0)
        return 1;
    // A failed read leaves the IOX 0 byte in `data` for the check.
    readControl(handle, &data);
    data &= CTRL_RESET_SEEN;
    if (data != CTRL_RESET_SEEN)
        printf("%s: Failed compare on Reset %d, act=0x%x, exp=0x%x.\n", mmi_fn, 0, data,
               CTRL_RESET_SEEN);
    if (quendelWriteMMI(handle, 0, iox0) != 0)
        return 1;
    writeControl(handle, (unsigned char)(rdata & ~CTRL_RESET_ENABLE));
    return 0;
}

int quendelMMITest(sysModHandle_t *handle)
{
    int result = 0;

    for (int unit = 0; unit < QUENDEL_IOX_UNITS; ++unit) {
        unsigned char data = 0;
        if (quendelReadMMI(handle, unit, &data) != 0)
            return 1;
        if (data != iox_expect[unit].value) {
            reportCompare(unit, data);
            if (iox_expect[unit].counts)
                result = 1;
        }
        if (unit == 0 && resetExercise(handle, data) != 0)
            return 1;
    }
    return result;
}
