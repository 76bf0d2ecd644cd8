// Declarations private to the VPD services: the chunked transfers of the
// second-generation boards, how far a board's transfers reach, and what
// vpdRead and vpdWrite share.
#ifndef EMBEDDED_VPD_H
#define EMBEDDED_VPD_H

#include <signal.h>

#include <functional>
#include <memory>

#include "embedded_diag.h"

// The platform's VPD operations and the routed ones share this shape.
typedef int (*vpd_xfer_fn_t)(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                             unsigned char *vpd, int sel, int offset, int size);

// Second-generation boards: the range is cut at the board's capacity and
// moved in 224-byte reads or 112-byte writes.
int embeddedChunkedVpdGet(int capacity, sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int embeddedChunkedVpdSet(int capacity, sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
extern const int corvan2_vpd_capacity, velmora2_vpd_capacity, quendel2_vpd_capacity;
// How many of the bytes 0 to size - 1 the detected board's transfers reach.
int embeddedVpdReach(int size);

// A zeroed VPD buffer, null when the heap is out. Zeroed, so that bytes a
// cut transfer leaves alone hold no leftovers.
std::unique_ptr<unsigned char[]> embeddedVpdBuffer(uint32_t size);
// The VPD slot the management module reports; on failure prints
// "<prefix>: sysctrl_get_mmi(GET_SLOTID) failed" and returns 1.
int embeddedGetVpdSlot(sysModHandle_t *handle, const char *prefix, unsigned char *vpdslot);

// After a failed restore: the content from before the test, as vpdRead
// dumps it, between two comment lines, so that the lines from the first to
// the last are a data file that `how` ("vpdWrite -tfile FILE") writes back.
void embeddedShowSavedVpd(const unsigned char *saved, uint32_t size, const char *how);

// While a memory test has a pattern in the VPD, a Ctrl-C, a hangup, a
// kill or a closed pipe must not end the process before the content is
// back: those four signals are held off from the first pattern write to the
// end of the restore, and then the mask goes back as it was, so that one
// that came meanwhile acts then. No handler is installed.
void embeddedHoldSignals(sigset_t *old);
void embeddedReleaseSignals(const sigset_t *old);

// The word after the option at argv[*i], consumed; NULL when there is none.
const char *embeddedOptionValue(int argc, char **argv, int *i);
// -dbg or -dev at argv[*i], the options vpdRead and vpdWrite share: 1 when
// taken, 0 when it is neither, -1 for a -dev without its value.
int embeddedVpdCommonOption(int argc, char **argv, int *i, int *devid);
// Opens the platform, identifies the board and runs `work` on it, then
// closes; `prefix` opens the messages of the open and identification.
int embeddedVpdOnBoard(const char *prefix, const std::function<int(sysModHandle_t *)> &work);

#endif
