// Quendel2: the VPD path reaches the first 4096 bytes of the device.
#include "embedded_vpd.h"

const int quendel2_vpd_capacity = 4096;

int quendel2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdGet(quendel2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}

int quendel2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return embeddedChunkedVpdSet(quendel2_vpd_capacity, handle, obj, unit, vpd, sel, offset, size);
}
