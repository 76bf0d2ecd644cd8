// Every VPD transfer of a non-Quendel board goes through here: the
// second-generation boards need their chunked path, the others take the
// platform operations as they are.
#include <stddef.h>

#include "embedded_vpd.h"

typedef struct vpd_route {
    int type;
    vpd_xfer_fn_t get;
    vpd_xfer_fn_t set;
    const int *capacity;  // bytes from offset 0 that the path reaches
} vpd_route_t;

static const vpd_route_t vpd_routes[] = {
    {CORVAN2_TYPE, corvan2HilGetVpdData, corvan2HilSetVpdData, &corvan2_vpd_capacity},
    {VELMORA2_TYPE, velmora2HilGetVpdData, velmora2HilSetVpdData, &velmora2_vpd_capacity},
    {QUENDEL2_TYPE, quendel2HilGetVpdData, quendel2HilSetVpdData, &quendel2_vpd_capacity},
};

// Null for a board whose transfers go straight to the platform.
static const vpd_route_t *currentRoute(void)
{
    for (const vpd_route_t &route : vpd_routes)
        if (route.type == opt_handle->type)
            return &route;
    return NULL;
}

int embeddedHilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    const vpd_route_t *route = currentRoute();
    vpd_xfer_fn_t get = route != NULL ? route->get : hilGetVpdData;
    return get(handle, obj, unit, vpd, sel, offset, size);
}

int embeddedHilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size)
{
    const vpd_route_t *route = currentRoute();
    vpd_xfer_fn_t set = route != NULL ? route->set : hilSetVpdData;
    return set(handle, obj, unit, vpd, sel, offset, size);
}

int embeddedVpdReach(int size)
{
    const vpd_route_t *route = currentRoute();
    if (route == NULL || size <= *route->capacity)
        return size;
    return *route->capacity;
}
