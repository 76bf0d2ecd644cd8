// Velmora test-control setup before the VPD memory test, and the I2C test:
// the POST and SW status registers must show through the board's IOX.
#include <stdint.h>
#include <stdio.h>

#include "velmora_internal.h"

unsigned char velmora_test_ctrl = 0;

void velmoraResetSettings(void)
{
    velmora_test_ctrl = 0;
}

static const char pre_vpd_fn[] = "velmoraPreVPDSetup";
// Upper-case C, unlike the function's name: the board tool's established wording.
static const char i2c_fn[] = "velmoraI2CTest";

enum { FC_PRE_N = 0x04 };  // in the MMI_IOX_DEV1_ID byte; set means no FC present

// Reports one access of a setup or test step: the failure line whatever the
// verbosity, the pass line with `value` from ACTIVITY_DATA_V on.
static int report(const char *fn, int rc, const char *fail_fmt, const char *pass_fmt,
                  unsigned value)
{
    if (rc != 0) {
        printf(fail_fmt, fn);
        return 1;
    }
    if (dbg > 2)
        printf(pass_fmt, fn, value);
    return 0;
}

static int save_test_ctrl(sysModHandle_t *handle, int *count)
{
    int rc = hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_TEST_CTRL_DATA, count,
                           &velmora_test_ctrl);
    return report(pre_vpd_fn, rc, "%s: hilGetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n",
                  "%s: hilGetMMIData(MMI_VELMORA_TEST_CTRL_DATA) %x passed.\n",
                  velmora_test_ctrl);
}

static int write_test_ctrl(sysModHandle_t *handle, int count, unsigned char *test_ctrl)
{
    int rc = hilSetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_TEST_CTRL_DATA, count, test_ctrl);
    return report(pre_vpd_fn, rc, "%s: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) failed.\n",
                  "%s: hilSetMMIData(MMI_VELMORA_TEST_CTRL_DATA) %x passed.\n", *test_ctrl);
}

static int read_fc_pre_n(sysModHandle_t *handle, int *count, unsigned char *test_ctrl)
{
    int rc = hilGetMMIData(handle, SYS_HW_MMI, MMI_IOX_DEV1_ID, count, test_ctrl);
    return report(pre_vpd_fn, rc, "%s: FAIL - I2C FC_PRE_N read failed.\n",
                  "%s: I2C FC_PRE_N read %x passed.\n", *test_ctrl);
}

static int check_fc_pre_n(unsigned char test_ctrl)
{
    if (test_ctrl & FC_PRE_N) {
        printf("%s: FAIL - FC_PRE_N was set. %x\n", pre_vpd_fn, test_ctrl);
        return 1;
    }
    if (dbg > 1)
        // Decimal here, hex in the failure line: the board tool's established wording.
        printf("%s: FC_PRE_N was not set. %d passed\n", pre_vpd_fn, test_ctrl);
    return 0;
}

// The slot ID is only shown here.
static int show_slot_id(sysModHandle_t *handle, int *count)
{
    velmora_slot_text_t text = {0};
    unsigned char value = 0;

    if (velmoraReadSlotId(handle, count, text, &value) != 0) {
        printf("%s: FAIL - Slot ID read failed.\n", pre_vpd_fn);
        return 1;
    }
    if (dbg > 2)
        printf("%s: Slot ID read %d from %s\n", pre_vpd_fn, value, text);
    return 0;
}

// Leaves test control at 0 and FC_ID 3 on the board for the VPD memory test.
int velmoraPreVPDSetup(sysModHandle_t *handle)
{
    int count = 1;
    unsigned char test_ctrl = 0;
    int failed = 0;

    if (save_test_ctrl(handle, &count) != 0 && velmoraFail(&failed))
        return 1;
    test_ctrl = 1;
    if (write_test_ctrl(handle, count, &test_ctrl) != 0 && velmoraFail(&failed))
        return 1;
    test_ctrl = 0;
    if (write_test_ctrl(handle, count, &test_ctrl) != 0 && velmoraFail(&failed))
        return 1;
    if (read_fc_pre_n(handle, &count, &test_ctrl) != 0 && velmoraFail(&failed))
        return 1;
    if (check_fc_pre_n(test_ctrl) != 0 && velmoraFail(&failed))
        return 1;
    if (write_fc_id(handle, pre_vpd_fn, 3) != 0 && velmoraFail(&failed))
        return 1;
    if (show_slot_id(handle, &count) != 0 && velmoraFail(&failed))
        return 1;
    if (read_fc_pre_n(handle, &count, &test_ctrl) != 0 && velmoraFail(&failed))
        return 1;
    if (dbg > 1)
        printf("%s: Complete\n", pre_vpd_fn);
    return failed;
}

typedef struct i2c_vector {
    uint8_t reg;         // mmi_data_types_t of the stimulus register
    uint8_t data_byte;   // stimulus
    uint16_t data_short; // unused
    uint16_t mask;       // response bits that follow the stimulus
    uint16_t expect;
} i2c_vector_t;

// POST_STATUS bits 1..0 show at IOX bits 4..3, SW_STATUS bits 1..0 at 6..5.
static const i2c_vector_t i2c_tbl[] = {
    {MMI_POST_STATUS, 0x00, 0x0000, 0x0018, 0x0000},
    {MMI_POST_STATUS, 0x01, 0x0000, 0x0018, 0x0008},
    {MMI_POST_STATUS, 0x02, 0x0000, 0x0018, 0x0010},
    {MMI_POST_STATUS, 0x03, 0x0000, 0x0018, 0x0018},
    {MMI_SW_STATUS, 0x00, 0x0000, 0x0060, 0x0000},
    {MMI_SW_STATUS, 0x01, 0x0000, 0x0060, 0x0020},
    {MMI_SW_STATUS, 0x02, 0x0000, 0x0060, 0x0040},
    {MMI_SW_STATUS, 0x03, 0x0000, 0x0060, 0x0060},
};

// Count words and buffers of the I2C test. They carry over from vector to
// vector: after a failed read the next step sees what the last good one left.
typedef struct i2c_state {
    int size1;
    int size2;
    unsigned char orig_byte;
    unsigned char rdata_byte;
    uint16_t rdata_short;
} i2c_state_t;

static int write_stimulus(sysModHandle_t *handle, const i2c_vector_t *row, unsigned char value,
                          const char *fail_fmt, const char *pass_fmt)
{
    int rc = hilSetMMIData(handle, SYS_HW_MMI, (mmi_data_types_t)row->reg, 1, &value);
    return report(i2c_fn, rc, fail_fmt, pass_fmt, value);
}

static int read_response(sysModHandle_t *handle, int idx, i2c_state_t *st)
{
    if (hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_IOX_DATA, &st->size2, &st->rdata_short) !=
        0) {
        printf("%s: FAIL - I2C VELMORA_IOX[%d] device read failed.\n", i2c_fn, idx);
        return 1;
    }
    if (dbg > 2)
        printf("%s: I2C VELMORA_IOX[%d] device read %x passed.\n", i2c_fn, idx, st->rdata_short);
    return 0;
}

// w= is the expected value, r= the whole response, not masked.
static int compare_response(int idx, const i2c_vector_t *row, uint16_t rdata_short)
{
    if (dbg > 2)
        // No blank after the colon in the three cmp lines: the board tool's established wording.
        printf("%s:Reg[%d] cmp: w=0x%x, r=0x%x\n", i2c_fn, idx, row->expect, rdata_short);
    if ((rdata_short & row->mask) != row->expect) {
        printf("%s:Reg[%d] cmp failed. w=0x%x, r=0x%x\n", i2c_fn, idx, row->expect, rdata_short);
        return 1;
    }
    if (dbg > 1)
        printf("%s:Reg[%d] cmp passed. w=0x%x, r=0x%x\n", i2c_fn, idx, row->expect, rdata_short);
    return 0;
}

// Save, stimulus, verify read, response, compare, restore. Stopping early
// leaves the stimulus register at the test value.
static int run_vector(sysModHandle_t *handle, int idx, i2c_state_t *st)
{
    const i2c_vector_t *row = &i2c_tbl[idx];
    mmi_data_types_t reg = (mmi_data_types_t)row->reg;
    int failed = 0;
    int rc;

    rc = hilGetMMIData(handle, SYS_HW_MMI, reg, &st->size1, &st->orig_byte);
    // "Stimilus" (here and in the verify pass line) is the board tool's established wording.
    if (report(i2c_fn, rc, "%s: FAIL - Stimilus read failed.\n", "%s: Stimilus read %x passed.\n",
               st->orig_byte) != 0 &&
        velmoraFail(&failed))
        return 1;
    if (write_stimulus(handle, row, row->data_byte, "%s: FAIL - Stimulus device write failed.\n",
                       "%s: Stimulus device write %x passed.\n") != 0 &&
        velmoraFail(&failed))
        return 1;
    rc = hilGetMMIData(handle, SYS_HW_MMI, reg, &st->size1, &st->rdata_byte);
    if (report(i2c_fn, rc, "%s: FAIL - Stimulus verify failed.\n",
               "%s: Stimilus verify %x passed.\n", st->rdata_byte) != 0 &&
        velmoraFail(&failed))
        return 1;
    if (read_response(handle, idx, st) != 0 && velmoraFail(&failed))
        return 1;
    if (compare_response(idx, row, st->rdata_short) != 0 && velmoraFail(&failed))
        return 1;
    if (write_stimulus(handle, row, st->orig_byte, "%s: FAIL - Stimulus device restore failed.\n",
                       "%s: Stimulus device restore %x passed.\n") != 0 &&
        velmoraFail(&failed))
        return 1;
    return failed;
}

int velmoraI2cTest(sysModHandle_t *handle)
{
    i2c_state_t st = {1, 2, 0, 0, 0};
    int failed = 0;

    for (int idx = 0; idx < (int)(sizeof i2c_tbl / sizeof i2c_tbl[0]); ++idx)
        if (run_vector(handle, idx, &st) != 0 && velmoraFail(&failed))
            return 1;
    // The sensor is read with the byte count word; the value is only shown.
    if (hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_LM75_DATA, &st.size1, &st.rdata_short) !=
        0) {
        printf("%s: FAIL - I2C temperature read failed.\n", i2c_fn);
        return 1;
    }
    if (dbg > 1)
        printf("%s: I2C temperature read %d passed.\n", i2c_fn, st.rdata_short);
    return failed;
}
