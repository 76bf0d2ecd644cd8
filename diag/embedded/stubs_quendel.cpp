// Placeholders until the Quendel SEEPROM path lands.
#include <stdio.h>

#include "embedded_diag.h"

int quendelVpdRead(sysModHandle_t *, uint32_t, uint32_t, unsigned int)
{
    printf("%s: SEEPROM access not available\n", "quendelVpdRead");
    return 1;
}

int quendelVpdWrite(sysModHandle_t *, const char *, uint32_t, int, int)
{
    printf("%s: SEEPROM access not available\n", "quendelVpdWrite");
    return 1;
}
