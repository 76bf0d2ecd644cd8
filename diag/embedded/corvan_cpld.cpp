// Corvan CPLD interrupt guard: every interrupt mask bit is held set while
// the VPD memory and I2C bus tests run, so that their bus traffic raises no
// interrupt; afterwards the status bits that changed meanwhile are cleared
// and the mask is put back as it was found.
#include <stdio.h>

#include "corvan_internal.h"

static const char pre_vpd_fn[] = "corvanPreVPDSetup";
static const char post_i2c_fn[] = "corvanPostI2cSetup";

// The two hooks are separate calls of the sequencer and share nothing but
// the handle, so what the first one found is kept here for the second.
static unsigned char corvan_cpld_int = 0;        // mask as found
static unsigned char corvan_cpld_mask = 0xFF;    // mask held during the tests
static unsigned char corvan_cpld_status = 0;     // status as found
static unsigned char corvan_post_cpld_status = 0;
static unsigned char corvan_cpld_status_clr = 0;  // bits that changed meanwhile
// Both the mask and the status were read: only then is there anything to
// put back.
static bool corvan_cpld_saved = false;

void corvanResetState(void)
{
    corvan_cpld_int = 0;
    corvan_cpld_mask = 0xFF;
    corvan_cpld_status = 0;
    corvan_post_cpld_status = 0;
    corvan_cpld_status_clr = 0;
    corvan_cpld_saved = false;
}

int corvanPreVPDSetup(sysModHandle_t *handle)
{
    corvan_cpld_saved = false;
    if (sysctrl_get_mmi(handle, MMI_CPLD_INT_MASK, &corvan_cpld_int, 1) != 0) {
        printf("%s: sysctrl_get_mmi(MMI_CPLD_INT_MASK) failed\n", pre_vpd_fn);
        return 1;
    }
    if (sysctrl_get_mmi(handle, MMI_CPLD_INT_STATUS, &corvan_cpld_status, 1) != 0) {
        printf("%s: sysctrl_get_mmi(MMI_CPLD_INT_STATUS) failed\n", pre_vpd_fn);
        return 1;
    }
    // Saved before the write: a mask write that fails may still have reached
    // the CPLD, so the post-I2C hook puts the found mask back all the same.
    corvan_cpld_saved = true;
    if (sysctrl_set_mmi(handle, MMI_CPLD_INT_MASK, &corvan_cpld_mask, 1) != 0) {
        // The board tool's established wording: no blank after the colon.
        printf("%s:sysctrl_set_mmi(MMI_CPLD_INT_MASK) failed\n", pre_vpd_fn);
        return 1;
    }
    if (dbg != 0)
        printf("%s: INT_MASK:0x%x, INT_STATUS:0x%x\n", pre_vpd_fn, corvan_cpld_int,
               corvan_cpld_status);
    return 0;
}

// The status is written before the mask is opened again, so that status
// bits the tests left set raise no interrupt once it is.
int corvanPostI2cSetup(sysModHandle_t *handle)
{
    // Without both readings the mask was never changed, and writing the
    // statics would change board state that the tests never saw.
    if (!corvan_cpld_saved)
        return 0;
    if (sysctrl_get_mmi(handle, MMI_CPLD_INT_STATUS, &corvan_post_cpld_status, 1) != 0) {
        printf("%s: sysctrl_get_mmi(MMI_CPLD_INT_STATUS) failed\n", post_i2c_fn);
        return 1;
    }
    corvan_cpld_status_clr = corvan_cpld_status ^ corvan_post_cpld_status;
    if (sysctrl_set_mmi(handle, MMI_CPLD_INT_STATUS, &corvan_cpld_status_clr, 1) != 0) {
        printf("%s: sysctrl_set_mmi(MMI_CPLD_INT_STATUS) failed\n", post_i2c_fn);
        return 1;
    }
    if (sysctrl_set_mmi(handle, MMI_CPLD_INT_MASK, &corvan_cpld_int, 1) != 0) {
        printf("%s: sysctrl_set_mmi(MMI_CPLD_INT_MASK) failed\n", post_i2c_fn);
        return 1;
    }
    return 0;
}
