// Placeholders until the Velmora tests land.
#include "embedded_diag.h"

int velmoraPreVPDSetup(sysModHandle_t *) { return 0; }
int velmoraI2cTest(sysModHandle_t *) { return 0; }
int velmoraMMITest(sysModHandle_t *) { return 0; }
int velmoraPostMMISetup(sysModHandle_t *) { return 0; }
