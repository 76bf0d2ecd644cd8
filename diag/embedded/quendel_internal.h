// Private declarations of the Quendel unit: requests to the platform's I2C
// service, register access to the four I/O expanders (IOX) of the
// management interface, and page and span access to the six serial EEPROMs
// (SEEPROMs) that hold the board's VPD.
#ifndef QUENDEL_INTERNAL_H
#define QUENDEL_INTERNAL_H

#include "embedded_diag.h"

enum {
    QUENDEL_IOX_UNITS = 4,           // IOX dev_unit 0 to 3
    QUENDEL_SEEPROMS = VPD_DEVICES,  // SEEPROM dev_unit 0 to 5
    QUENDEL_PAGE = 256,              // most bytes one SEEPROM request moves
};

// Device kinds (dev_obj) and transactions (i2c_opcode) of a task block.
enum {
    QUENDEL_DEV_SEEPROM = 7,
    QUENDEL_DEV_IOX = 12,
    QUENDEL_OP_IOX_READ = 0x01,
    QUENDEL_OP_IOX_WRITE = 0x02,
    QUENDEL_OP_SEEPROM_READ = 0x11,
    QUENDEL_OP_SEEPROM_WRITE = 0x21,
};

// Where one transaction goes and what it moves; the rest of the task block
// keeps the template's values.
typedef struct quendel_task {
    uint8_t dev_obj;
    uint8_t dev_unit;
    uint8_t i2c_opcode;
    uint16_t i2c_slaveaddr;
    uint16_t dev_parameter;
    uint16_t memaddr;  // sent high byte first
    uint16_t num_data;
} quendel_task_t;

// Request templates: the header every request carries, zeros elsewhere.
extern const sysctrl_i2c_reqtcb_t quendel_iox_read_tmpl;
extern const sysctrl_i2c_reqtcb_t quendel_iox_write_tmpl;
extern const sysctrl_i2c_reqtcb_t quendel_seeprom_write_tmpl;
extern const sysctrl_i2c_reqtcb_t quendel_seeprom_read_tmpl;

// A fresh request from `tmpl` carrying `task` in its one task block.
sysctrl_i2c_reqtcb_t quendelRequest(const sysctrl_i2c_reqtcb_t *tmpl, const quendel_task_t *task);
// "<fn>: sysctrl_reqt_i2csvc failed: <rc> (<rc in hex>)"
void quendelReportI2cFailure(const char *fn, int rc);

// One IOX register byte. Return the service's result, or 1 for a unit
// outside 0 to 3. A failed read still stores whatever the block held.
int quendelReadMMI(sysModHandle_t *handle, int dev_unit, unsigned char *rdata);
int quendelWriteMMI(sysModHandle_t *handle, int dev_unit, unsigned char rdata);

// One SEEPROM request of 1 to QUENDEL_PAGE bytes at memory address
// `offset`. Return the service's result, or 1 for a unit outside 0 to 5;
// a read of device 4 or 5 whose VPD area fails its checksum counts as 0,
// when the bytes came with that answer (-5, which is the I/O error too: a
// -5 that seems to bring nothing is asked once more to be sure).
int quendelWriteSEEPROMPage(sysModHandle_t *handle, int dev_unit, int len, int offset,
                            unsigned char *rdata);
int quendelReadSEEPROMPage(sysModHandle_t *handle, int dev_unit, int len, int offset,
                           unsigned char *rdata);
// Runs of pages; 0 or 1. The write always starts at memory address 0, the
// read at `offset`. A length of 0 or less moves nothing and gives 0.
int quendelWriteSEEPROM(sysModHandle_t *handle, int devid, int length, unsigned char *rdata);
int quendelReadSEEPROM(sysModHandle_t *handle, uint32_t offset, uint32_t length,
                       unsigned int devid, unsigned char *rdata);

#endif
