// Velmora management-module (MMB) register access: the FC_ID the board
// presents, its control-status byte, the test fixture lines and the slot ID.
#include <stdio.h>
#include <stdlib.h>

#include "velmora_internal.h"

enum {
    FC_ID_FIXED = 0x04,  // bit 2 of the FC_ID byte is always written as 1
    FIXTURE_STROBE = 0x08,
};

int write_fc_id(sysModHandle_t *handle, const char *fct_name, unsigned char data)
{
    unsigned char val = data | FC_ID_FIXED;

    if (hilSetMMIData(handle, SYS_HW_MMI, MMI_IOX_DEV1_ID, 1, &val) != 0) {
        printf("%s: FAIL - I2C FC_ID write %x failed.\n", fct_name, val);
        return 1;
    }
    if (dbg > 2)
        printf("%s: I2C FC_ID write %x.\n", fct_name, val);
    return 0;
}

int read_ctrl_status(sysModHandle_t *handle, const char *fct_name, unsigned char *cvalue)
{
    int count = 1;

    if (hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_CTRL_STATUS_DATA, &count, cvalue) != 0) {
        printf("%s: FAIL - MMB ctrl status read failed.\n", fct_name);
        return 1;
    }
    if (dbg > 2)
        printf("%s: I2C MMB ctrl status read %x.\n", fct_name, *cvalue);
    return 0;
}

// One write of the fixture byte; the data writes and the strobe write differ
// only in their message label.
static int write_fixture_byte(sysModHandle_t *handle, unsigned char iox2, const char *label)
{
    static const char fn[] = "write_test_fixture";

    if (hilSetMMIData(handle, SYS_HW_MMI, MMI_IOX_DEV2_ID, 1, &iox2) != 0) {
        printf("%s: FAIL - I2C %s write %x failed.\n", fn, label, iox2);
        return 1;
    }
    if (dbg > 2)
        printf("%s: I2C %s write %x passed.\n", fn, label, iox2);
    return 0;
}

// Data, strobe, data: the fixture latches on the falling strobe, so the
// strobe line idles high before and after.
int write_test_fixture(sysModHandle_t *handle, unsigned char s_ad, unsigned char data,
                       unsigned char fsel)
{
    unsigned char strobe = (unsigned char)((s_ad << 4) | (data << 2) | fsel);
    unsigned char idle = strobe | FIXTURE_STROBE;
    const unsigned char bytes[] = {idle, strobe, idle};
    const char *const labels[] = {"IOX2_DATA", "IOX2_STB", "IOX2_DATA"};
    int failed = 0;

    for (size_t i = 0; i < sizeof bytes; ++i)
        if (write_fixture_byte(handle, bytes[i], labels[i]) != 0 && velmoraFail(&failed))
            return 1;
    return failed;
}

unsigned char velmoraSlotIdValue(const velmora_slot_text_t text)
{
    // The text is "SLOTn": n is FC_ID + 1, and no digit reads as 0.
    long number = strtol(text + 4, NULL, 10);
    return (unsigned char)((unsigned long)number - 1u);
}

int velmoraReadSlotId(sysModHandle_t *handle, int *count, velmora_slot_text_t text,
                      unsigned char *value)
{
    int rc = hilGetMMIData(handle, SYS_HW_MMI, MMI_SLOT_ID, count, text);
    if (rc == 0)
        *value = velmoraSlotIdValue(text);
    return rc;
}
