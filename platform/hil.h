// Hardware-access library of the board platform: management-module data,
// VPD transfers and the board ID registers.
//
// Every operation returns 0 for success; any other value is a failure.
#ifndef PLATFORM_HIL_H
#define PLATFORM_HIL_H

#include "sysmod.h"

extern "C" {

// Kinds of management-module data of hilGetMMIData / hilSetMMIData.
typedef enum mmi_data_types {
    MMI_REG_CONTROL_ID = 5,
    MMI_REG_EXTCONTROL_ID = 6,
    MMI_REG_STATUS_ID = 7,
    MMI_REG_DIAG_STATUS_ID = 8,
    MMI_IOX_DEV1_ID = 9,
    MMI_IOX_DEV2_ID = 10,
    MMI_SLOT_ID = 11,  // text of up to 5 characters and a NUL
    MMI_POST_STATUS = 14,
    MMI_SW_STATUS = 15,
    MMI_VELMORA_IOX_DATA = 19,   // 16 bits
    MMI_VELMORA_LM75_DATA = 20,  // 16 bits
    MMI_VELMORA_CTRL_STATUS_DATA = 21,
    MMI_VELMORA_TEST_CTRL_DATA = 22,
} mmi_data_types_t;

// Board ID registers of hilGetIOXinfo.
enum {
    HIL_IOX_EXT_BOARD_ID = 16,
    HIL_IOX_BOARD_ID = 17,
};

// *count holds the byte count of the read.
int hilGetMMIData(sysModHandle_t *handle, sysCtrlObjType_e obj, mmi_data_types_t kind, int *count,
                  void *buf);
int hilSetMMIData(sysModHandle_t *handle, sysCtrlObjType_e obj, mmi_data_types_t kind, int count,
                  void *buf);
// Move `size` VPD bytes at `offset` of VPD slot `sel`.
int hilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit, unsigned char *vpd,
                  int sel, int offset, int size);
int hilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit, unsigned char *vpd,
                  int sel, int offset, int size);
int hilGetIOXinfo(sysModHandle_t *handle, int obj, int unit, int reg, unsigned char *buf);

}  // extern "C"

#endif
