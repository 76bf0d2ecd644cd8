// System-module library of the board platform: the connection to the
// system-module service, the management-module register codes and the
// I2C service request block.
//
// Every operation returns 0 for success; any other value is a failure.
#ifndef PLATFORM_SYSMOD_H
#define PLATFORM_SYSMOD_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Opaque connection to the system-module service.
typedef struct sysModHandle sysModHandle_t;

// Object types of the hardware-access calls.
typedef enum sysCtrlObjType {
    SYS_HW_MMI = 8,
} sysCtrlObjType_e;

// Management-module register codes of sysctrl_get_mmi / sysctrl_set_mmi.
// A register that is read and written has one code for both directions.
typedef enum sys_mmi_cmd {
    MMI_GET_CONTROL = 0,
    MMI_GET_EXT_CONTROL = 1,
    MMI_GET_SPECIAL = 6,
    MMI_GET_SLOTID = 7,
    MMI_GET_TEST_FIXTURE = 20,
    MMI_GET_ENET_SELECT = 21,
    MMI_SET_STATUS = 24,
    MMI_SET_DIAG_STATUS = 26,
    MMI_SET_ENET0_SELECT = 42,
    MMI_SET_ENET1_SELECT = 43,
    MMI_CPLD_INT_MASK = 44,
    MMI_CPLD_INT_STATUS = 45,
    MMI_SET_I2C_A_SELECT = 48,
    MMI_CLEAR_I2C_A_SELECT = 49,
    MMI_SET_I2C_B_SELECT = 50,
    MMI_CLEAR_I2C_B_SELECT = 51,
} sys_mmi_cmd_t;

// One I2C transaction of the I2C service.
typedef struct sysctrl_i2c_taskcb {
    uint8_t obj;
    uint8_t pad[3];
    int32_t unit;
    uint8_t dev_obj;
    uint8_t dev_unit;
    uint8_t i2c_opcode;
    uint8_t post_opcode;
    int32_t exit_status;
    uint16_t i2c_slaveaddr;
    uint16_t dev_parameter;
    uint8_t dev_memaddr[2];  // high byte first
    uint16_t num_data;
    union {
        uint8_t u8data[8];   // transfers of at most 8 bytes
        uint8_t *ptr;        // longer transfers
    } data;
} sysctrl_i2c_taskcb_t;

// The header opcodes of every request block: the service takes this
// request opcode and this exit opcode for all of its transactions.
enum {
    SYSCTRL_I2C_REQT_OPCODE = 0x11,
    SYSCTRL_I2C_EXIT_OPCODE = 0x12,
};

// Request block handed to sysctrl_reqt_i2csvc: a header and one task block.
typedef struct sysctrl_i2c_reqtcb {
    uint8_t rev_control;
    uint8_t reqt_flags;
    uint8_t reqt_opcode;
    uint8_t exit_opcode;
    int32_t exit_status;
    int32_t user_pid;
    uint16_t function_id;
    uint8_t temp;
    uint8_t num_taskcb;
    uint8_t *io_buf_ptr;
    uint8_t *tmp_buf_ptr;
    sysctrl_i2c_taskcb_t taskcb[1];
} sysctrl_i2c_reqtcb_t;

int sysModInit(sysModHandle_t **handle);
int sysModClose(sysModHandle_t **handle);
int sysctrl_get_mmi(sysModHandle_t *handle, sys_mmi_cmd_t cmd, unsigned char *buf, int len);
int sysctrl_set_mmi(sysModHandle_t *handle, sys_mmi_cmd_t cmd, unsigned char *buf, int len);
// Runs the block's one transaction; 0 or a negative error number.
int sysctrl_reqt_i2csvc(sysModHandle_t *handle, sysctrl_i2c_reqtcb_t *reqt);

}  // extern "C"

// The service reads the block as the board's 32-bit processor lays it out.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(sysctrl_i2c_taskcb_t) == 32, "task block is 32 bytes");
static_assert(offsetof(sysctrl_i2c_taskcb_t, unit) == 4);
static_assert(offsetof(sysctrl_i2c_taskcb_t, dev_obj) == 8);
static_assert(offsetof(sysctrl_i2c_taskcb_t, dev_unit) == 9);
static_assert(offsetof(sysctrl_i2c_taskcb_t, i2c_opcode) == 10);
static_assert(offsetof(sysctrl_i2c_taskcb_t, post_opcode) == 11);
static_assert(offsetof(sysctrl_i2c_taskcb_t, exit_status) == 12);
static_assert(offsetof(sysctrl_i2c_taskcb_t, i2c_slaveaddr) == 16);
static_assert(offsetof(sysctrl_i2c_taskcb_t, dev_parameter) == 18);
static_assert(offsetof(sysctrl_i2c_taskcb_t, dev_memaddr) == 20);
static_assert(offsetof(sysctrl_i2c_taskcb_t, num_data) == 22);
static_assert(offsetof(sysctrl_i2c_taskcb_t, data) == 24);
static_assert(sizeof(sysctrl_i2c_reqtcb_t) == 56, "request block is 56 bytes");
static_assert(offsetof(sysctrl_i2c_reqtcb_t, reqt_opcode) == 2);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, exit_opcode) == 3);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, exit_status) == 4);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, user_pid) == 8);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, function_id) == 12);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, temp) == 14);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, num_taskcb) == 15);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, io_buf_ptr) == 16);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, tmp_buf_ptr) == 20);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, taskcb) == 24);
#endif

#endif
