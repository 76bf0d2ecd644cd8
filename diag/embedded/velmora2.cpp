// Velmora2: the VPD path reaches the first 256 bytes of the device.
#include "embedded_vpd.h"

const int velmora2_vpd_capacity = 256;

int velmora2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdGet(velmora2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}

int velmora2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdSet(velmora2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}
