// Checks that serve several board families: the IO card check and the VPD
// memory test.
#include <stdio.h>

#include "embedded_diag.h"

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
