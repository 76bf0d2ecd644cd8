// Checks that serve several board families: the IO card check and the VPD
// memory test.
#include <stdio.h>
#include <string.h>

#include "embedded_vpd.h"

// The memory test reports under the pattern pass's name.
static const char pat_fn[] = "embeddedVPDPatternTest";

enum {
    VPD_DUMP_BYTES = 120,
    VPD_DUMP_LINE = 10,
};

int embeddedIOCardCheck(sysModHandle_t *handle)
{
    static const char fn[] = "embeddedIOCardCheck";
    unsigned char fixture = 0;

    int rc = sysctrl_get_mmi(handle, MMI_GET_TEST_FIXTURE, &fixture, 1);
    if (rc != 0) {
        printf("%s: sysctrl_get_mmi failed: %d\n", fn, rc);
        return 1;
    }
    if (fixture == 0) {
        printf("%s: No IO card present\n", fn);
        return 1;
    }
    return 0;
}

// Only the head of a buffer is shown: enough to see a pattern or a stuck bus.
static void dumpVpdHead(const unsigned char *buf, unsigned int size)
{
    for (unsigned int a = 0; a + VPD_DUMP_LINE <= VPD_DUMP_BYTES && a + VPD_DUMP_LINE <= size;
         a += VPD_DUMP_LINE) {
        const unsigned char *b = buf + a;
        printf("%s: Addr %u: %x %x %x %x %x %x %x %x %x %x\n", pat_fn, a, b[0], b[1], b[2], b[3],
               b[4], b[5], b[6], b[7], b[8], b[9]);
    }
}

int embeddedVPDPatternTest(sysModHandle_t *handle, unsigned int vpdslot, unsigned int vpdsize,
                           unsigned int testPat)
{
    std::unique_ptr<unsigned char[]> written = embeddedVpdBuffer(vpdsize);
    std::unique_ptr<unsigned char[]> readback = embeddedVpdBuffer(vpdsize);
    if (!written || !readback) {
        printf("%s: Malloc failed\n", pat_fn);
        return 1;
    }
    memset(written.get(), testPat & 0xFF, vpdsize);
    if (embeddedHilSetVpdData(handle, SYS_HW_MMI, 1, written.get(), (int)vpdslot, 0,
                              (int)vpdsize) != 0) {
        printf("%s: Failed to write VPD data\n", pat_fn);
        return 1;
    }
    if (embeddedHilGetVpdData(handle, SYS_HW_MMI, 1, readback.get(), (int)vpdslot, 0,
                              (int)vpdsize) != 0) {
        // The blank before the line end is the board tool's established wording.
        printf("%s: Failed to read VPD \n", pat_fn);
        return 1;
    }
    if (dbg > 1) {
        dumpVpdHead(written.get(), vpdsize);
        dumpVpdHead(readback.get(), vpdsize);
    }
    // Bytes beyond what the board's transfers reach were never read back.
    if (memcmp(written.get(), readback.get(), embeddedVpdReach((int)vpdsize)) != 0) {
        printf("%s: Failed compare. Pat = 0x%x\n", pat_fn, testPat);
        return 1;
    }
    return 0;
}

// Puts the saved content back, or with -vpdinit the initialisation byte.
// When that write fails the board holds a test pattern: the saved content
// is shown so that it can be written back.
static int restoreVpd(sysModHandle_t *handle, unsigned char vpdslot, const unsigned char *saved,
                      unsigned char *fill, unsigned int vpdsize)
{
    const unsigned char *restore = saved;
    if (vpdInit) {
        memset(fill, vpdInitChar, vpdsize);
        restore = fill;
    }
    if (dbg > 1)
        dumpVpdHead(restore, vpdsize);
    if (embeddedHilSetVpdData(handle, SYS_HW_MMI, 1, (unsigned char *)restore, vpdslot, 0,
                              (int)vpdsize) != 0) {
        printf("%s: Failed to restore VPD data\n", pat_fn);
        embeddedShowSavedVpd(saved, (uint32_t)embeddedVpdReach((int)vpdsize),
                             "vpdWrite -tfile FILE");
        return 1;
    }
    return 0;
}

int embeddedVPDMemoryTest(sysModHandle_t *handle)
{
    unsigned int pattern = testPattern;
    unsigned int vpdsize = (unsigned int)opt_handle->vpd_size[0];
    unsigned char vpdslot = 0;

    if (embeddedGetVpdSlot(handle, pat_fn, &vpdslot) != 0)
        return 1;
    if (dbg > 2)
        // The slot shown as an "i2c offset": the board tool's established wording.
        printf("%s: vpd i2c offset (%d)\n", pat_fn, vpdslot);
    // The fill of -vpdinit gets a buffer of its own: the saved content is
    // still wanted if that write fails.
    std::unique_ptr<unsigned char[]> saved = embeddedVpdBuffer(vpdsize);
    std::unique_ptr<unsigned char[]> fill = embeddedVpdBuffer(vpdInit ? vpdsize : 0);
    if (!saved || !fill) {
        printf("%s: Malloc failed\n", pat_fn);
        return 1;
    }
    if (embeddedHilGetVpdData(handle, SYS_HW_MMI, 1, saved.get(), vpdslot, 0, (int)vpdsize) != 0) {
        // The blank before the line end is the board tool's established wording.
        printf("%s: Failed to access VPD \n", pat_fn);
        return 1;
    }
    // Both passes run whatever the first one found; either failing fails
    // the test, but only after the VPD has its content back.
    sigset_t mask;
    embeddedHoldSignals(&mask);
    int patterns = embeddedVPDPatternTest(handle, vpdslot, vpdsize, pattern);
    patterns |= embeddedVPDPatternTest(handle, vpdslot, vpdsize, ~pattern);
    int restored = restoreVpd(handle, vpdslot, saved.get(), fill.get(), vpdsize);
    embeddedReleaseSignals(&mask);
    if (restored != 0)
        return 1;
    return patterns != 0 ? 1 : 0;
}
