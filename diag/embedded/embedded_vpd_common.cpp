// What the VPD functions share: their buffers and the VPD slot, the
// options vpdRead and vpdWrite both take, and the run of a command on the
// board from opening the platform to closing it.
#include <stdio.h>
#include <string.h>

#include <new>

#include "embedded_vpd.h"

std::unique_ptr<unsigned char[]> embeddedVpdBuffer(uint32_t size)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]());
}

void embeddedShowSavedVpd(const unsigned char *saved, uint32_t size, const char *how)
{
    // Comment lines of the data file, so copying from the first to the
    // last is safe; the last marks the end, as other messages may follow.
    printf("; The VPD held this before the test; to put it back, save the lines from here "
           "to the end line below to FILE and run %s\n", how);
    embeddedVpdDump(saved, 0, size);
    printf("; End of the VPD held before the test\n");
}

// The signals that end the process by default and that someone at the
// board or a closed pipe may send.
static const int held_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void embeddedHoldSignals(sigset_t *old)
{
    sigset_t held;
    sigemptyset(&held);
    for (int sig : held_signals)
        sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, old);
}

void embeddedReleaseSignals(const sigset_t *old)
{
    // A signal that came meanwhile acts as soon as the mask goes back and
    // ends the process without flushing: what was printed (the saved
    // content after a failed restore) goes out first.
    sigset_t pending;
    bool coming = false;
    if (sigpending(&pending) == 0)
        for (int sig : held_signals)
            coming = coming || sigismember(&pending, sig) == 1;
    if (coming)
        fflush(stdout);
    sigprocmask(SIG_SETMASK, old, NULL);
}

int embeddedGetVpdSlot(sysModHandle_t *handle, const char *prefix, unsigned char *vpdslot)
{
    if (sysctrl_get_mmi(handle, MMI_GET_SLOTID, vpdslot, 1) != 0) {
        printf("%s: sysctrl_get_mmi(GET_SLOTID) failed\n", prefix);
        return 1;
    }
    return 0;
}

const char *embeddedOptionValue(int argc, char **argv, int *i)
{
    return *i + 1 < argc ? argv[++*i] : NULL;
}

int embeddedVpdCommonOption(int argc, char **argv, int *i, int *devid)
{
    if (strncmp(argv[*i], "-dbg", 4) == 0) {
        embeddedParseDbg(argc, argv, i);
        return 1;
    }
    if (strncmp(argv[*i], "-dev", 4) != 0)
        return 0;
    const char *value = embeddedOptionValue(argc, argv, i);
    if (value == NULL)
        return -1;
    *devid = embeddedParseDec(value);
    return 1;
}

int embeddedVpdOnBoard(const char *prefix, const std::function<int(sysModHandle_t *)> &work)
{
    sysModHandle_t *handle = NULL;
    // A connection that did not open is not closed.
    if (sysModInit(&handle) != 0 || handle == NULL) {
        printf("%s: sysModInit() failed.\n", prefix);
        return 1;
    }
    int retn = 0;
    if (embeddedBoardTypeCheck(handle) != 0) {
        printf("%s: Board type not supported.\n", prefix);
        retn = 1;
    } else {
        retn = work(handle);
    }
    sysModClose(&handle);
    return retn;
}
