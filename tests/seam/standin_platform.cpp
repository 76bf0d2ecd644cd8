// A stand-in for the board's platform libraries, linked into the tool by
// the seam check (DIAG_PLATFORM=external) to show that the tool builds and
// links against the declarations in platform/ alone. It answers one fixed
// board: a Velmora (ID 0x80, extended ID 24) without an IO card, so that
// embeddedDiag identifies it and stops at the IO card check. Every other
// operation fails.
#include <stddef.h>

#include "platform/hil.h"
#include "platform/sysmod.h"

struct sysModHandle {
    int open;
};

static sysModHandle standin_handle = {0};

enum {
    STANDIN_BOARD_ID = 0x80,
    STANDIN_EXT_ID = 24,
    STANDIN_FAIL = -1,
};

int sysModInit(sysModHandle_t **handle)
{
    standin_handle.open = 1;
    *handle = &standin_handle;
    return 0;
}

int sysModClose(sysModHandle_t **handle)
{
    if (*handle != NULL)
        (*handle)->open = 0;
    *handle = NULL;
    return 0;
}

// The test-fixture byte reads 0: no IO card.
int sysctrl_get_mmi(sysModHandle_t *handle, sys_mmi_cmd_t cmd, unsigned char *buf, int len)
{
    if (handle == NULL || !handle->open || cmd != MMI_GET_TEST_FIXTURE || len != 1)
        return STANDIN_FAIL;
    buf[0] = 0;
    return 0;
}

int sysctrl_set_mmi(sysModHandle_t *, sys_mmi_cmd_t, unsigned char *, int)
{
    return STANDIN_FAIL;
}

int sysctrl_reqt_i2csvc(sysModHandle_t *, sysctrl_i2c_reqtcb_t *)
{
    return STANDIN_FAIL;
}

int hilGetMMIData(sysModHandle_t *, sysCtrlObjType_e, mmi_data_types_t, int *, void *)
{
    return STANDIN_FAIL;
}

int hilSetMMIData(sysModHandle_t *, sysCtrlObjType_e, mmi_data_types_t, int, void *)
{
    return STANDIN_FAIL;
}

int hilGetVpdData(sysModHandle_t *, sysCtrlObjType_e, int, unsigned char *, int, int, int)
{
    return STANDIN_FAIL;
}

int hilSetVpdData(sysModHandle_t *, sysCtrlObjType_e, int, unsigned char *, int, int, int)
{
    return STANDIN_FAIL;
}

int hilGetIOXinfo(sysModHandle_t *handle, int, int, int reg, unsigned char *buf)
{
    if (handle == NULL || !handle->open)
        return STANDIN_FAIL;
    switch (reg) {
    case HIL_IOX_BOARD_ID:
        buf[0] = STANDIN_BOARD_ID;
        return 0;
    case HIL_IOX_EXT_BOARD_ID:
        buf[0] = STANDIN_EXT_ID;
        return 0;
    default:
        return STANDIN_FAIL;
    }
}
