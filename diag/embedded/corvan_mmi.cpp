// Corvan management-module register test: each interface register is
// reachable both as MMI data of a kind and by an MMI register code; a value
// written through one path must read back through the other.
#include <stdint.h>
#include <stdio.h>

#include "corvan_internal.h"

static const char mmi_fn[] = "corvanMMI2CTest";

enum {
    MM_ROWS = 8,
    MM_BY_CODE = 0,  // written by register code, read back as MMI data
    MM_AS_DATA = 1,  // written as MMI data, read back by register code
};

typedef struct mm_row {
    uint8_t direction;  // MM_BY_CODE or MM_AS_DATA
    uint8_t kind;       // mmi_data_types_t of the hil calls
    uint8_t code;       // sys_mmi_cmd_t of the sysctrl calls
    uint8_t value;      // written and expected back
} mm_row_t;

// Each register with 0x00, then with its bits set; the status register's
// bits 7, 5 and 4 are left out.
static const mm_row_t mm_tbl[MM_ROWS] = {
    {.direction = MM_AS_DATA, .kind = MMI_REG_CONTROL_ID, .code = MMI_GET_CONTROL, .value = 0x00},
    {.direction = MM_BY_CODE, .kind = MMI_REG_STATUS_ID, .code = MMI_SET_STATUS, .value = 0x00},
    {.direction = MM_BY_CODE, .kind = MMI_REG_DIAG_STATUS_ID, .code = MMI_SET_DIAG_STATUS,
     .value = 0x00},
    {.direction = MM_AS_DATA, .kind = MMI_REG_EXTCONTROL_ID, .code = MMI_GET_EXT_CONTROL,
     .value = 0x00},
    {.direction = MM_AS_DATA, .kind = MMI_REG_CONTROL_ID, .code = MMI_GET_CONTROL, .value = 0xFF},
    {.direction = MM_BY_CODE, .kind = MMI_REG_STATUS_ID, .code = MMI_SET_STATUS, .value = 0x4F},
    {.direction = MM_BY_CODE, .kind = MMI_REG_DIAG_STATUS_ID, .code = MMI_SET_DIAG_STATUS,
     .value = 0xFF},
    {.direction = MM_AS_DATA, .kind = MMI_REG_EXTCONTROL_ID, .code = MMI_GET_EXT_CONTROL,
     .value = 0xFF},
};

static int getByCode(sysModHandle_t *handle, const mm_row_t *row, unsigned char *byte)
{
    return sysctrl_get_mmi(handle, (sys_mmi_cmd_t)row->code, byte, 1);
}

static int setByCode(sysModHandle_t *handle, const mm_row_t *row, unsigned char byte)
{
    return sysctrl_set_mmi(handle, (sys_mmi_cmd_t)row->code, &byte, 1);
}

static int getAsData(sysModHandle_t *handle, const mm_row_t *row, unsigned char *byte)
{
    return corvanGetMMIByte(handle, (mmi_data_types_t)row->kind, byte);
}

static int setAsData(sysModHandle_t *handle, const mm_row_t *row, unsigned char byte)
{
    return corvanSetMMIByte(handle, (mmi_data_types_t)row->kind, byte);
}

// One direction: the path that reads (to save and to read back), the path
// that writes (the test value and the restore), and the failure lines. Each
// line is given the row index; only the save line of MM_AS_DATA shows it.
typedef struct mm_direction {
    int (*get)(sysModHandle_t *handle, const mm_row_t *row, unsigned char *byte);
    int (*set)(sysModHandle_t *handle, const mm_row_t *row, unsigned char byte);
    const char *save_fail;
    const char *write_fail;  // the restore's too
    const char *readback_fail;
} mm_direction_t;

// The board tool's established wording: the I2C A in the MMI data lines,
// the missing blanks after the colon in the sysctrl ones.
static const mm_direction_t mm_directions[] = {
    {.get = getAsData, .set = setByCode,
     .save_fail = "%s: I2C A device read failed.\n",
     .write_fail = "%s:sysctrl_set_mmi() failed\n",
     .readback_fail = "%s: I2C A device read failed.\n"},
    {.get = getByCode, .set = setAsData,
     .save_fail = "%s: mm_tbl[%d][1] read failed\n",
     .write_fail = "%s: I2C A device write failed.\n",
     .readback_fail = "%s:sysctrl_get_mmi() failed\n"},
};

enum {
    ROW_PASSED = 0,
    ROW_MISMATCH = 1,  // restored; the test goes on
    ROW_ABORTED = 2,   // a platform call failed; the test ends
};

static int rowFailed(const char *fmt, int idx)
{
    printf(fmt, mmi_fn, idx);
    return ROW_ABORTED;
}

// Save, write, read back, compare, restore. A failed read-back leaves the
// register at the test value.
static int testRow(sysModHandle_t *handle, int idx)
{
    const mm_row_t *row = &mm_tbl[idx];
    const mm_direction_t *dir = &mm_directions[row->direction];
    unsigned char orig = 0;
    unsigned char rdata = 0;
    int outcome = ROW_PASSED;

    if (dir->get(handle, row, &orig) != 0)
        return rowFailed(dir->save_fail, idx);
    if (dir->set(handle, row, row->value) != 0)
        return rowFailed(dir->write_fail, idx);
    if (dir->get(handle, row, &rdata) != 0)
        return rowFailed(dir->readback_fail, idx);
    if (dbg != 0)
        printf("%s:Reg[%d] cmp: w=0x%x, r=0x%x\n", mmi_fn, idx, row->value, rdata);
    // The whole byte: every bit the row writes must come back.
    if (rdata != row->value) {
        printf("%s:Reg[%d] cmp failed. w=0x%x, r=0x%x\n", mmi_fn, idx, row->value, rdata);
        outcome = ROW_MISMATCH;
    }
    if (dir->set(handle, row, orig) != 0)
        return rowFailed(dir->write_fail, idx);
    return outcome;
}

int corvanMMI2CTest(sysModHandle_t *handle)
{
    int ret = 0;

    for (int idx = 0; idx < MM_ROWS; ++idx) {
        int outcome = testRow(handle, idx);
        if (outcome == ROW_ABORTED)
            return 1;
        if (outcome == ROW_MISMATCH)
            ret = 1;
    }
    if (ret == 0)
        printf("Corvan MM I2C Device Test Passed\n");
    return ret;
}
