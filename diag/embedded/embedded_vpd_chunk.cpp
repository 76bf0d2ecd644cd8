// Chunked VPD transfers of the second-generation boards. Their VPD path
// moves at most 224 bytes per read and 112 per write and reaches only the
// first `capacity` bytes of the device, so a range is cut there and moved
// chunk by chunk.
#include "embedded_vpd.h"

enum {
    VPD_READ_CHUNK = 224,
    VPD_WRITE_CHUNK = 112,
};

// Stops at the first failing chunk; the chunks before it stay done.
static int chunkedVpdTransfer(vpd_xfer_fn_t xfer, int chunk, int capacity,
                              sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                              unsigned char *vpd, int sel, int offset, int size)
{
    // Widened so that no offset near the int range can wrap past the cut.
    if ((long long)offset + size > capacity)
        size = capacity - offset;
    for (int moved = 0; moved < size;) {
        int blocksize = size - moved <= chunk ? size - moved : chunk;
        int rc = xfer(handle, obj, unit, vpd + moved, sel, offset + moved, blocksize);
        if (rc != 0)
            return rc;
        moved += blocksize;
    }
    return 0;
}

int embeddedChunkedVpdGet(int capacity, sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return chunkedVpdTransfer(hilGetVpdData, VPD_READ_CHUNK, capacity, handle, obj, unit, vpd,
                              sel, offset, size);
}

int embeddedChunkedVpdSet(int capacity, sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    return chunkedVpdTransfer(hilSetVpdData, VPD_WRITE_CHUNK, capacity, handle, obj, unit, vpd,
                              sel, offset, size);
}
