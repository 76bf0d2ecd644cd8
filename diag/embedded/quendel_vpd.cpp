// Quendel VPD: the memory test of the six SEEPROMs, and the vpdRead and
// vpdWrite work on the one SEEPROM that -dev chooses.
#include <stdio.h>
#include <string.h>

#include "embedded_vpd.h"
#include "quendel_internal.h"

// The memory test reports under its pattern pass's name.
static const char pat_fn[] = "quendelVPDPatternTest";
static const char read_fn[] = "quendelVpdRead";
static const char write_fn[] = "quendelVpdWrite";

enum {
    SEEPROM_TEST_SIZE = 128,     // only the head of each device is tested
    SEEPROM_TEST_PATTERN = 0xAA,
};

// The three buffers of the memory test, reused from device to device.
typedef struct seeprom_test_bufs {
    std::unique_ptr<unsigned char[]> odata;  // the device's content, put back after the test
    std::unique_ptr<unsigned char[]> wdata;  // the pattern
    std::unique_ptr<unsigned char[]> rdata;  // what the device gave back
} seeprom_test_bufs_t;

static void showHead(const char *name, const unsigned char *b)
{
    printf("%s: 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n", name, b[0], b[1], b[2], b[3], b[4],
           b[5], b[6], b[7]);
}

// Puts the saved bytes back. A failure is told by the SEEPROM layer's
// lines; it fails the test, as the device may now hold the pattern, and
// the saved bytes are shown so that they can be written back.
static int restoreDevice(sysModHandle_t *handle, int dev, seeprom_test_bufs_t *bufs)
{
    if (quendelWriteSEEPROM(handle, dev, SEEPROM_TEST_SIZE, bufs->odata.get()) == 0)
        return 0;
    char how[48];
    snprintf(how, sizeof how, "vpdWrite -dev %d -tfile FILE", dev);
    embeddedShowSavedVpd(bufs->odata.get(), SEEPROM_TEST_SIZE, how);
    return 1;
}

// Writes the pattern over the device's head and reads it back, after the
// caller saved the head. 0 when it read back as written, 1 when the device
// could not be tested, -1 for a mismatch.
static int patternDevice(sysModHandle_t *handle, int dev, seeprom_test_bufs_t *bufs)
{
    if (quendelWriteSEEPROM(handle, dev, SEEPROM_TEST_SIZE, bufs->wdata.get()) != 0)
        return 1;
    if (dbg > 2)
        showHead("wdata", bufs->wdata.get());
    if (quendelReadSEEPROMPage(handle, dev, SEEPROM_TEST_SIZE, 0, bufs->rdata.get()) != 0)
        return 1;
    if (dbg > 2)
        showHead("rdata", bufs->rdata.get());
    if (memcmp(bufs->wdata.get(), bufs->rdata.get(), SEEPROM_TEST_SIZE) != 0) {
        printf("%s: Failed compare.\n", pat_fn);
        return -1;
    }
    return 0;
}

// One device: save, pattern, restore. 0 when it passed, -1 for a mismatch,
// 1 when it could not be saved, tested or restored.
static int testDevice(sysModHandle_t *handle, int dev, seeprom_test_bufs_t *bufs)
{
    memset(bufs->odata.get(), 0, SEEPROM_TEST_SIZE);
    memset(bufs->rdata.get(), 0, SEEPROM_TEST_SIZE);
    memset(bufs->wdata.get(), SEEPROM_TEST_PATTERN, SEEPROM_TEST_SIZE);
    // Nothing is written to a device whose content could not be saved.
    if (quendelReadSEEPROMPage(handle, dev, SEEPROM_TEST_SIZE, 0, bufs->odata.get()) != 0)
        return 1;
    if (dbg > 2)
        showHead("odata", bufs->odata.get());
    sigset_t mask;
    embeddedHoldSignals(&mask);
    int result = patternDevice(handle, dev, bufs);
    // Restored on every path that wrote or tried to write the pattern.
    if (restoreDevice(handle, dev, bufs) != 0 && result == 0)
        result = 1;
    embeddedReleaseSignals(&mask);
    return result;
}

// A device that could not be tested or restored fails the test, and the
// test goes on with the next; a mismatch ends it.
int quendelVPDMemoryTest(sysModHandle_t *handle)
{
    seeprom_test_bufs_t bufs;
    bufs.odata = embeddedVpdBuffer(SEEPROM_TEST_SIZE);
    if (bufs.odata)
        bufs.wdata = embeddedVpdBuffer(SEEPROM_TEST_SIZE);
    if (bufs.wdata)
        bufs.rdata = embeddedVpdBuffer(SEEPROM_TEST_SIZE);
    if (!bufs.rdata) {
        printf("%s: Malloc failed\n", pat_fn);
        return 1;
    }
    int result = 0;
    for (int dev = 0; dev < QUENDEL_SEEPROMS; ++dev) {
        int rc = testDevice(handle, dev, &bufs);
        if (rc < 0)
            return 1;
        result |= rc;
    }
    return result;
}

int quendelVpdRead(sysModHandle_t *handle, uint32_t offset, uint32_t length, unsigned int devid)
{
    std::unique_ptr<unsigned char[]> buf = embeddedVpdBuffer(length);
    if (!buf) {
        printf("%s: Malloc failed\n", read_fn);
        return 1;
    }
    // The SEEPROM layer tells why a read failed.
    int rc = quendelReadSEEPROM(handle, offset, length, devid, buf.get());
    if (rc != 0)
        return rc;
    embeddedVpdDump(buf.get(), offset, length);
    printf("%s: Done.\n", read_fn);
    return 0;
}

static int initSeeprom(sysModHandle_t *handle, int devid, unsigned char *image, uint32_t vpdsize)
{
    // A blank SEEPROM holds zero bytes, whatever the initialisation byte of
    // the other boards is.
    memset(image, 0, vpdsize);
    if (quendelWriteSEEPROM(handle, devid, (int)vpdsize, image) != 0) {
        printf("%s: Failed to write VPD data\n", write_fn);
        return 1;
    }
    // "initialzed": the board tool's established wording.
    printf("%s: VPD initialzed with 0x0.\n", write_fn);
    printf("%s: Done.\n", write_fn);
    return 0;
}

// Only the bytes the file names change: the rest is written back as read.
static int updateSeeprom(sysModHandle_t *handle, int devid, unsigned char *image,
                         uint32_t vpdsize, const char *tfile)
{
    // The SEEPROM layer tells why a read failed.
    if (quendelReadSEEPROM(handle, 0, vpdsize, (unsigned int)devid, image) != 0)
        return 1;
    if (cmdEmbeddedVpdUpdate(image, vpdsize, tfile) != 0) {
        printf("%s: Failed to update VPD \n", write_fn);
        return 1;
    }
    if (quendelWriteSEEPROM(handle, devid, (int)vpdsize, image) != 0) {
        printf("%s: Failed to write VPD data\n", write_fn);
        return 1;
    }
    return 0;
}

int quendelVpdWrite(sysModHandle_t *handle, const char *tfile, uint32_t vpdsize, int initvpd,
                    int devid)
{
    std::unique_ptr<unsigned char[]> image = embeddedVpdBuffer(vpdsize);
    if (!image) {
        printf("%s: Malloc failed\n", write_fn);
        return 1;
    }
    if (initvpd)
        return initSeeprom(handle, devid, image.get(), vpdsize);
    return updateSeeprom(handle, devid, image.get(), vpdsize, tfile);
}
