// The supported boards, one descriptor each, and identification of the
// board the tool runs on.
#include <stdio.h>

#include "embedded_diag.h"

// Hooks in step order: IO card check, VPD memory test, I2C test, MMI test.
const board_function_t corvan_ops = {
    .model_id = 0x80, .extended_id = 13, .type = CORVAN_TYPE, .name = "Corvan",
    .vpd_size = {4096, 0, 0, 0, 0, 0},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = corvanPreVPDSetup, .vpd_test_func = embeddedVPDMemoryTest, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = corvanI2cTest, .post_i2c_setup = corvanPostI2cSetup,
    .pre_mmi_setup = NULL, .mmi_test_func = corvanMMI2CTest, .post_mmi_setup = NULL,
};

const board_function_t velmora_ops = {
    .model_id = 0x80, .extended_id = 24, .type = VELMORA_TYPE, .name = "Velmora",
    .vpd_size = {256, 0, 0, 0, 0, 0},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = velmoraPreVPDSetup, .vpd_test_func = embeddedVPDMemoryTest, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = velmoraI2cTest, .post_i2c_setup = NULL,
    .pre_mmi_setup = NULL, .mmi_test_func = velmoraMMITest, .post_mmi_setup = velmoraPostMMISetup,
};

const board_function_t quendel_ops = {
    .model_id = 0x80, .extended_id = 20, .type = QUENDEL_TYPE, .name = "Quendel",
    .vpd_size = {32768, 32768, 256, 256, 256, 256},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = NULL, .vpd_test_func = quendelVPDMemoryTest, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = NULL, .post_i2c_setup = NULL,
    .pre_mmi_setup = NULL, .mmi_test_func = quendelMMITest, .post_mmi_setup = NULL,
};

const board_function_t corvan2_ops = {
    .model_id = 0x80, .extended_id = 27, .type = CORVAN2_TYPE, .name = "Corvan2",
    .vpd_size = {4096, 0, 0, 0, 0, 0},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = corvanPreVPDSetup, .vpd_test_func = embeddedVPDMemoryTest, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = corvanI2cTest, .post_i2c_setup = corvanPostI2cSetup,
    .pre_mmi_setup = NULL, .mmi_test_func = corvanMMI2CTest, .post_mmi_setup = NULL,
};

const board_function_t velmora2_ops = {
    .model_id = 0x80, .extended_id = 30, .type = VELMORA2_TYPE, .name = "Velmora2",
    .vpd_size = {256, 0, 0, 0, 0, 0},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = velmoraPreVPDSetup, .vpd_test_func = embeddedVPDMemoryTest, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = velmoraI2cTest, .post_i2c_setup = NULL,
    .pre_mmi_setup = NULL, .mmi_test_func = velmoraMMITest, .post_mmi_setup = velmoraPostMMISetup,
};

const board_function_t quendel2_ops = {
    .model_id = 0x80, .extended_id = 28, .type = QUENDEL2_TYPE, .name = "Quendel2",
    .vpd_size = {4096, 0, 0, 0, 0, 0},
    .pre_iocard_setup = NULL, .iocard_check = embeddedIOCardCheck, .post_iocard_setup = NULL,
    .pre_vpd_setup = NULL, .vpd_test_func = NULL, .post_vpd_setup = NULL,
    .pre_i2c_setup = NULL, .ic2_test_func = NULL, .post_i2c_setup = NULL,
    .pre_mmi_setup = NULL, .mmi_test_func = NULL, .post_mmi_setup = NULL,
};

// Indexed by board type; entry i has type i.
const board_function_t *const all_types[LAST_TYPE] = {
    NULL, &corvan_ops, &velmora_ops, &quendel_ops, &corvan2_ops, &velmora2_ops, &quendel2_ops,
};

int embeddedBoardTypeCheck(sysModHandle_t *handle)
{
    static const char fn[] = "embeddedBoardTypeCheck";
    unsigned char idBuf = 0;
    unsigned char extIdBuf = 0;

    if (hilGetIOXinfo(handle, 1, 1, HIL_IOX_BOARD_ID, &idBuf) != 0) {
        printf("%s: get board ID failed.\n", fn);
        return 1;
    }
    idBuf &= 0xE0;  // the low bits carry no board type
    if (hilGetIOXinfo(handle, 1, 1, HIL_IOX_EXT_BOARD_ID, &extIdBuf) != 0) {
        printf("%s: get Ext board ID failed.\n", fn);
        return 1;
    }
    if (dbg > 2)
        // "extId (" here but "ExtID(" below: the board tool's established wording.
        printf("%s: ID(0x%x), extId (0x%x)\n", fn, idBuf, extIdBuf);

    for (const board_function_t *ops : all_types) {
        if (ops == NULL)
            continue;
        if (ops->model_id == idBuf && ops->extended_id == extIdBuf) {
            opt_handle = ops;
            if (dbg > 2)
                printf("%s: %s Board Detected\n", fn, ops->name);
            return 0;
        }
    }
    printf("%s: This board type not supported\n", fn);
    printf("%s: ID(0x%x), ExtID(0x%x)\n", fn, idBuf, extIdBuf);
    return 1;
}
