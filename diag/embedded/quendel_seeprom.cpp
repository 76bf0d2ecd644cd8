// Quendel serial EEPROMs (SEEPROMs): one page of at most 256 bytes per I2C
// service request, and spans of any length moved as runs of pages.
#include <stdio.h>
#include <string.h>

#include "quendel_internal.h"

enum {
    SEEPROM_BAD_CHECKSUM = -5,  // the service's answer for a VPD area that fails its checksum
    SEEPROM_INLINE = 8,         // reads of at most this many bytes come back in u8data
    // What a read's bytes land on, to tell whether any came: the first
    // try, and the second when the first found its fill unchanged.
    SEEPROM_FILL_FIRST = 0xA5,
    SEEPROM_FILL_SECOND = 0x5A,
};

typedef struct seeprom_dev {
    uint16_t i2c_slaveaddr;
    uint16_t dev_parameter;
    bool checksummed;  // the service checks the VPD area on every read
} seeprom_dev_t;

// By dev_unit. Two devices share each I2C address; the service tells them
// apart by dev_unit.
static const seeprom_dev_t seeprom_map[QUENDEL_SEEPROMS] = {
    {.i2c_slaveaddr = 0x50, .dev_parameter = 0x0000, .checksummed = false},
    {.i2c_slaveaddr = 0x50, .dev_parameter = 0x0000, .checksummed = false},
    {.i2c_slaveaddr = 0x53, .dev_parameter = 0x8000, .checksummed = false},
    {.i2c_slaveaddr = 0x53, .dev_parameter = 0x8000, .checksummed = false},
    {.i2c_slaveaddr = 0x55, .dev_parameter = 0x8000, .checksummed = true},
    {.i2c_slaveaddr = 0x55, .dev_parameter = 0x8000, .checksummed = true},
};

static bool validSeeprom(const char *fn, int dev_unit)
{
    if (dev_unit < 0 || dev_unit >= QUENDEL_SEEPROMS) {
        printf("%s: Invalid ID seeprom dev_unit %d\n", fn, dev_unit);
        return false;
    }
    return true;
}

// A page request of `len` bytes at memory address `offset` through `rdata`.
static sysctrl_i2c_reqtcb_t seepromRequest(const sysctrl_i2c_reqtcb_t *tmpl, uint8_t opcode,
                                           int dev_unit, int len, int offset,
                                           unsigned char *rdata)
{
    const quendel_task_t task = {
        .dev_obj = QUENDEL_DEV_SEEPROM,
        .dev_unit = (uint8_t)dev_unit,
        .i2c_opcode = opcode,
        .i2c_slaveaddr = seeprom_map[dev_unit].i2c_slaveaddr,
        .dev_parameter = seeprom_map[dev_unit].dev_parameter,
        .memaddr = (uint16_t)offset,
        .num_data = (uint16_t)len,
    };
    sysctrl_i2c_reqtcb_t reqt = quendelRequest(tmpl, &task);
    reqt.taskcb[0].data.ptr = rdata;
    return reqt;
}

int quendelWriteSEEPROMPage(sysModHandle_t *handle, int dev_unit, int len, int offset,
                            unsigned char *rdata)
{
    static const char fn[] = "quendelWriteSEEPROMPage";
    if (!validSeeprom(fn, dev_unit))
        return 1;
    sysctrl_i2c_reqtcb_t reqt = seepromRequest(&quendel_seeprom_write_tmpl,
                                               QUENDEL_OP_SEEPROM_WRITE, dev_unit, len, offset,
                                               rdata);
    int rc = sysctrl_reqt_i2csvc(handle, &reqt);
    if (rc != 0)
        quendelReportI2cFailure(fn, rc);
    return rc;
}

// The page's first eight bytes; a shorter page shows 0 in their place.
static void showPage(int dev_unit, const unsigned char *rdata, int len)
{
    unsigned char b[SEEPROM_INLINE] = {0};
    memcpy(b, rdata, len < SEEPROM_INLINE ? (size_t)len : sizeof b);
    printf("seeprom %d\n", dev_unit);
    printf("0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
           b[7]);
}

// One read request. The bytes land in the block's u8data for a short read,
// else in rdata, and end in rdata either way. *delivered tells whether the
// place they land on changed: before the call it is filled with a byte of
// the try, except on a first short read, whose block keeps naming the
// caller's buffer in the place u8data shares.
static int readRequest(sysModHandle_t *handle, int dev_unit, int len, int offset,
                       unsigned char *rdata, bool retry, bool *delivered)
{
    sysctrl_i2c_reqtcb_t reqt = seepromRequest(&quendel_seeprom_read_tmpl,
                                               QUENDEL_OP_SEEPROM_READ, dev_unit, len, offset,
                                               rdata);
    bool short_read = len > 0 && len <= SEEPROM_INLINE;
    unsigned char *lands = short_read ? reqt.taskcb[0].data.u8data : rdata;
    unsigned char fill = retry ? SEEPROM_FILL_SECOND : SEEPROM_FILL_FIRST;
    if (len > 0 && (retry || !short_read))
        memset(lands, fill, (size_t)len);
    unsigned char before[SEEPROM_INLINE] = {0};
    if (short_read)
        memcpy(before, lands, (size_t)len);
    int rc = sysctrl_reqt_i2csvc(handle, &reqt);
    *delivered = false;
    for (int i = 0; i < len && !*delivered; ++i)
        *delivered = lands[i] != (short_read ? before[i] : fill);
    // Short reads come back in the block, in place of the pointer; taken
    // whatever the result, as the service may have delivered them anyway.
    if (short_read)
        memcpy(rdata, reqt.taskcb[0].data.u8data, (size_t)len);
    return rc;
}

int quendelReadSEEPROMPage(sysModHandle_t *handle, int dev_unit, int len, int offset,
                           unsigned char *rdata)
{
    static const char fn[] = "quendelReadSEEPROMPage";
    if (!validSeeprom(fn, dev_unit))
        return 1;
    bool delivered = false;
    int rc = readRequest(handle, dev_unit, len, offset, rdata, false, &delivered);
    bool checksum = rc == SEEPROM_BAD_CHECKSUM && seeprom_map[dev_unit].checksummed;
    // -5 is also the service's I/O error: a bad checksum delivers the bytes,
    // an I/O error none. Bytes that happen to equal the first fill cannot
    // equal the second as well.
    if (checksum && !delivered) {
        rc = readRequest(handle, dev_unit, len, offset, rdata, true, &delivered);
        checksum = rc == SEEPROM_BAD_CHECKSUM && delivered;
    }
    if (checksum) {
        // A device whose checksum is off can still be read, tested and
        // rewritten.
        printf("%s: VPD area has invalid checksum -\n", fn);
        printf("  validity of original VPD contents is questionable\n");
        return 0;
    }
    if (rc != 0) {
        quendelReportI2cFailure(fn, rc);
        return rc;
    }
    if (dbg > 2 && len > 0)
        showPage(dev_unit, rdata, len);
    return 0;
}

typedef int (*seeprom_page_fn_t)(sysModHandle_t *handle, int dev_unit, int len, int offset,
                                 unsigned char *rdata);

// Pieces of QUENDEL_PAGE bytes from memory address `offset` on, the last
// one holding the rest; piece x moves buffer bytes from QUENDEL_PAGE * x on.
static int seepromSpan(sysModHandle_t *handle, const char *fn, seeprom_page_fn_t page,
                       int dev_unit, uint32_t offset, uint32_t length, unsigned char *rdata)
{
    for (uint32_t done = 0; done < length;) {
        uint32_t size = length - done > QUENDEL_PAGE - 1 ? (uint32_t)QUENDEL_PAGE : length - done;
        uint32_t address = offset + done;
        if (dbg > 2)
            printf("%s:idx = 0x%x, offset = 0x%x, size = 0x%x\n", fn, done / QUENDEL_PAGE,
                   address, size);
        if (page(handle, dev_unit, (int)size, (int)address, rdata + done) != 0) {
            // The write span reports with the read's wording: the board
            // tool's established text.
            printf("%s: Failed to read VPD \n", fn);
            return 1;
        }
        done += size;
    }
    return 0;
}

int quendelWriteSEEPROM(sysModHandle_t *handle, int devid, int length, unsigned char *rdata)
{
    if (length <= 0)
        return 0;
    // Always from the device's first byte, so every piece starts on a page.
    return seepromSpan(handle, "quendelWriteSEEPROM", quendelWriteSEEPROMPage, devid, 0,
                       (uint32_t)length, rdata);
}

int quendelReadSEEPROM(sysModHandle_t *handle, uint32_t offset, uint32_t length,
                       unsigned int devid, unsigned char *rdata)
{
    // Pieces count from `offset`, so one may cross a page of the device.
    return seepromSpan(handle, "quendelReadSEEPROM", quendelReadSEEPROMPage, (int)devid, offset,
                       length, rdata);
}
