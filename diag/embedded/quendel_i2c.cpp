// Quendel requests to the platform's I2C service, and register access to
// the four I/O expanders (IOX) of the management interface.
#include <stdio.h>

#include "quendel_internal.h"

// The service takes one request opcode and one exit opcode for every I2C
// transaction of this tool, and one task block per request.
static constexpr sysctrl_i2c_reqtcb_t requestTemplate(uint8_t opcode)
{
    sysctrl_i2c_reqtcb_t reqt = {
        .rev_control = 0,
        .reqt_flags = 0,
        .reqt_opcode = SYSCTRL_I2C_REQT_OPCODE,
        .exit_opcode = SYSCTRL_I2C_EXIT_OPCODE,
        .exit_status = 0,
        .user_pid = 0,
        .function_id = 0,
        .temp = 0,
        .num_taskcb = 1,
        .io_buf_ptr = NULL,
        .tmp_buf_ptr = NULL,
        .taskcb = {},
    };
    reqt.taskcb[0].i2c_opcode = opcode;
    return reqt;
}

const sysctrl_i2c_reqtcb_t quendel_iox_read_tmpl = requestTemplate(QUENDEL_OP_IOX_READ);
const sysctrl_i2c_reqtcb_t quendel_iox_write_tmpl = requestTemplate(QUENDEL_OP_IOX_WRITE);
// The SEEPROM write template carries no opcode; the page write sets it.
const sysctrl_i2c_reqtcb_t quendel_seeprom_write_tmpl = requestTemplate(0);
const sysctrl_i2c_reqtcb_t quendel_seeprom_read_tmpl = requestTemplate(QUENDEL_OP_SEEPROM_READ);

// I2C address of each IOX by dev_unit; the wiring does not follow the
// unit numbers.
static const uint16_t iox_slaveaddr[QUENDEL_IOX_UNITS] = {0x25, 0x27, 0x24, 0x26};

sysctrl_i2c_reqtcb_t quendelRequest(const sysctrl_i2c_reqtcb_t *tmpl, const quendel_task_t *task)
{
    sysctrl_i2c_reqtcb_t reqt = *tmpl;
    sysctrl_i2c_taskcb_t *t = &reqt.taskcb[0];
    t->obj = 1;
    t->unit = 0;
    t->dev_obj = task->dev_obj;
    t->dev_unit = task->dev_unit;
    t->i2c_opcode = task->i2c_opcode;
    t->i2c_slaveaddr = task->i2c_slaveaddr;
    t->dev_parameter = task->dev_parameter;
    t->dev_memaddr[0] = (uint8_t)((task->memaddr >> 8) & 0xFF);
    t->dev_memaddr[1] = (uint8_t)(task->memaddr & 0xFF);
    t->num_data = task->num_data;
    return reqt;
}

void quendelReportI2cFailure(const char *fn, int rc)
{
    printf("%s: sysctrl_reqt_i2csvc failed: %d (0x%x)\n", fn, rc, (unsigned int)rc);
}

// The one-byte register transaction of `dev_unit`; false for a unit the
// board does not have.
static bool ioxTask(const char *fn, int dev_unit, uint8_t opcode, quendel_task_t *task)
{
    if (dev_unit < 0 || dev_unit >= QUENDEL_IOX_UNITS) {
        printf("%s: Invalid IOX dev_unit %d\n", fn, dev_unit);
        return false;
    }
    *task = quendel_task_t{
        .dev_obj = QUENDEL_DEV_IOX,
        .dev_unit = (uint8_t)dev_unit,
        .i2c_opcode = opcode,
        .i2c_slaveaddr = iox_slaveaddr[dev_unit],
        .dev_parameter = 0,
        .memaddr = 0,
        .num_data = 1,
    };
    return true;
}

int quendelReadMMI(sysModHandle_t *handle, int dev_unit, unsigned char *rdata)
{
    static const char fn[] = "quendelReadMMI";
    quendel_task_t task;
    if (!ioxTask(fn, dev_unit, QUENDEL_OP_IOX_READ, &task))
        return 1;
    sysctrl_i2c_reqtcb_t reqt = quendelRequest(&quendel_iox_read_tmpl, &task);
    int rc = sysctrl_reqt_i2csvc(handle, &reqt);
    if (rc != 0)
        quendelReportI2cFailure(fn, rc);
    // Handed back on failure too: the caller goes by the result.
    *rdata = reqt.taskcb[0].data.u8data[0];
    if (dbg > 2)
        printf("%s: dev_unit = %d, data = 0x%x\n", fn, dev_unit, *rdata);
    return rc;
}

int quendelWriteMMI(sysModHandle_t *handle, int dev_unit, unsigned char rdata)
{
    static const char fn[] = "quendelWriteMMI";
    quendel_task_t task;
    if (!ioxTask(fn, dev_unit, QUENDEL_OP_IOX_WRITE, &task))
        return 1;
    sysctrl_i2c_reqtcb_t reqt = quendelRequest(&quendel_iox_write_tmpl, &task);
    reqt.taskcb[0].data.u8data[0] = rdata;
    int rc = sysctrl_reqt_i2csvc(handle, &reqt);
    if (rc != 0)
        quendelReportI2cFailure(fn, rc);
    return rc;
}
