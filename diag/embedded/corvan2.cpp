// Corvan2: the VPD path reaches the first 2728 bytes of the device.
#include "embedded_vpd.h"

const int corvan2_vpd_capacity = 2728;

int corvan2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                         unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdGet(corvan2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}

int corvan2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                         unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdSet(corvan2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}
