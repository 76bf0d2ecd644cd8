// Private declarations of the Corvan unit (Corvan and Corvan2 boards):
// one-byte access to management-module data, which the I2C bus tests and
// the management-module register test share.
#ifndef CORVAN_INTERNAL_H
#define CORVAN_INTERNAL_H

#include "embedded_diag.h"

// One byte of management-module data of `kind`. Return the platform's
// result; the caller reports.
static inline int corvanGetMMIByte(sysModHandle_t *handle, mmi_data_types_t kind,
                                   unsigned char *byte)
{
    int count = 1;
    return hilGetMMIData(handle, SYS_HW_MMI, kind, &count, byte);
}

static inline int corvanSetMMIByte(sysModHandle_t *handle, mmi_data_types_t kind,
                                   unsigned char byte)
{
    return hilSetMMIData(handle, SYS_HW_MMI, kind, 1, &byte);
}

#endif
