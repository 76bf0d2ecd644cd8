// Placeholders until the VPD services land.
#include "embedded_diag.h"

unsigned char vpdInitChar = 0x20;
unsigned int testPattern = 0xAA;
int embeddedVPDMemoryTest(sysModHandle_t *) { return 0; }
int cmdEmbeddedVpdRead(help_fn_t help, int, char **) { return help(); }
int embeddedVpdRead_help(void) { return 0; }
int cmdEmbeddedVpdWrite(help_fn_t help, int, char **) { return help(); }
int embeddedVpdWrite_help(void) { return 0; }
