// Board types, board descriptors, verbosity levels and the functions that
// the units of the diagnostic tool share.
#ifndef EMBEDDED_DIAG_H
#define EMBEDDED_DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "platform/hil.h"
#include "platform/sysmod.h"

typedef enum verbosity_e {
    STOP_FAIL_V = 0,      // a test stops at its first failing check
    PASS_FAIL_V = 1,      // failures reported, the test goes on
    TEST_DATA_V = 2,      // passed checks and data dumps too
    ACTIVITY_DATA_V = 3,  // every access too
    MAX_VERBOSITY = 4,    // -dbg without a value
} verbosity_t;

typedef enum board_type_e {
    FIRST_TYPE = 0,
    CORVAN_TYPE = 1,
    VELMORA_TYPE = 2,
    QUENDEL_TYPE = 3,
    CORVAN2_TYPE = 4,
    VELMORA2_TYPE = 5,
    QUENDEL2_TYPE = 6,
    LAST_TYPE = 7,
} board_type;

enum { VPD_DEVICES = 6 };

// A hook returns 0 for pass; a null hook means nothing to do.
typedef int (*board_hook_t)(sysModHandle_t *handle);

typedef struct board_function {
    int32_t model_id;     // board ID byte AND 0xE0
    int32_t extended_id;  // extended ID byte
    int32_t type;         // board_type_e, also the index in all_types
    const char *name;
    int32_t vpd_size[VPD_DEVICES];
    board_hook_t pre_iocard_setup;
    board_hook_t iocard_check;
    board_hook_t post_iocard_setup;
    board_hook_t pre_vpd_setup;
    board_hook_t vpd_test_func;
    board_hook_t post_vpd_setup;
    board_hook_t pre_i2c_setup;
    board_hook_t ic2_test_func;
    board_hook_t post_i2c_setup;
    board_hook_t pre_mmi_setup;
    board_hook_t mmi_test_func;
    board_hook_t post_mmi_setup;
} board_function_t;

typedef int (*help_fn_t)(void);
typedef int (*command_fn_t)(help_fn_t help, int argc, char **argv);

// ---- shared state (embedded_settings.cpp) --------------------------------
extern int dbg;
extern int vpdInit;
extern unsigned char vpdInitChar;
extern unsigned int testPattern;
extern const board_function_t *opt_handle;
extern const board_function_t *const all_types[LAST_TYPE];
extern const board_function_t corvan_ops, velmora_ops, quendel_ops, corvan2_ops, velmora2_ops,
    quendel2_ops;
// Puts every setting above and each family's saved bytes back to their
// start-of-process values.
void embeddedResetSettings(void);

// ---- entry and dispatch -------------------------------------------------
int embeddedMain(int argc, char **argv);
// From then on an allocation that fails (one not made with nothrow, whose
// caller reports it) prints "<command>: Malloc failed" with the name `prog`
// was started under and exits with 1, instead of aborting.
void embeddedCatchFailedAllocation(const char *prog);
// Flushes standard output before the process exits: the status, or 1 with
// a line on standard error when the output could not all be written.
int embeddedFinishOutput(const char *prog, int status);

// ---- self-test sequencer ------------------------------------------------
int cmdEmbeddedDiag(help_fn_t help, int argc, char **argv);
int embeddedDiag_help(void);
int doEmbeddedOperation(sysModHandle_t *handle, board_hook_t preop, board_hook_t opt,
                        board_hook_t postop);
void check_retn(int retn, const char *tst_name, int *status);

// ---- option values ------------------------------------------------------
// strtol-style conversions: leading blanks and a sign allowed, stop at the
// first non-digit, no digits give 0, no error; a value outside the int
// range is pinned at its nearest end.
int embeddedParseDec(const char *text);
int embeddedParseHex(const char *text);
// 1 when a hexadecimal digit follows the blanks, the sign and the 0x that
// embeddedParseHex skips, 0 when the text holds no number at all ("0x",
// "--help", ""): embeddedParseHex would read such text as 0.
int embeddedHasHexDigit(const char *text);
// The -dbg option at argv[*i]: the last word sets MAX_VERBOSITY, otherwise
// the next word is its decimal value and is consumed.
void embeddedParseDbg(int argc, char **argv, int *i);

// ---- board identification -----------------------------------------------
int embeddedBoardTypeCheck(sysModHandle_t *handle);

// ---- VPD routing and chunked transfers ----------------------------------
int embeddedHilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int embeddedHilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int corvan2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                         unsigned char *vpd, int sel, int offset, int size);
int corvan2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                         unsigned char *vpd, int sel, int offset, int size);
int velmora2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int velmora2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int quendel2HilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);
int quendel2HilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit,
                          unsigned char *vpd, int sel, int offset, int size);

// ---- generic board checks -----------------------------------------------
int embeddedIOCardCheck(sysModHandle_t *handle);
int embeddedVPDMemoryTest(sysModHandle_t *handle);
int embeddedVPDPatternTest(sysModHandle_t *handle, unsigned int vpdslot, unsigned int vpdsize,
                           unsigned int testPat);

// ---- VPD data file, vpdRead, vpdWrite -----------------------------------
int cmdEmbeddedVpdUpdate(unsigned char *rdata, unsigned int size, const char *tfile);
// A data-file token's value, the n characters at tok: what
// embeddedParseHex gives the token as a C string.
int embeddedVpdTokenValue(const char *tok, size_t n);
int cmdEmbeddedVpdRead(help_fn_t help, int argc, char **argv);
int embeddedVpdRead_help(void);
int embeddedVpdRead(sysModHandle_t *handle, uint32_t offset, uint32_t length);
int cmdEmbeddedVpdWrite(help_fn_t help, int argc, char **argv);
int embeddedVpdWrite_help(void);
int embeddedVpdWrite(sysModHandle_t *handle, const char *tfile, uint32_t vpdsize, int initvpd);
// Dump lines of length bytes whose first one is VPD byte `offset`; the
// caller prints its own Done line.
void embeddedVpdDump(const unsigned char *buf, uint32_t offset, uint32_t length);

// ---- Corvan -------------------------------------------------------------
int cmdCorvanEnetSel(help_fn_t help, int argc, char **argv);
int corvanEnetSel_help(void);
// The CPLD interrupt guard around the VPD memory and I2C tests.
int corvanPreVPDSetup(sysModHandle_t *handle);
int corvanPostI2cSetup(sysModHandle_t *handle);
// Puts the guard's saved register bytes back to their start-of-process
// values, as if no pre-VPD setup had run.
void corvanResetState(void);
int corvanI2cTest(sysModHandle_t *handle);
int corvanMMI2CTest(sysModHandle_t *handle);

// ---- Quendel ------------------------------------------------------------
int quendelVPDMemoryTest(sysModHandle_t *handle);
int quendelMMITest(sysModHandle_t *handle);
int quendelVpdRead(sysModHandle_t *handle, uint32_t offset, uint32_t length, unsigned int devid);
int quendelVpdWrite(sysModHandle_t *handle, const char *tfile, uint32_t vpdsize, int initvpd,
                    int devid);

// ---- Velmora ------------------------------------------------------------
int velmoraPreVPDSetup(sysModHandle_t *handle);
int velmoraI2cTest(sysModHandle_t *handle);
int velmoraMMITest(sysModHandle_t *handle);
int velmoraPostMMISetup(sysModHandle_t *handle);
// The test-control byte that the pre-VPD setup saved, back to 0.
void velmoraResetSettings(void);

#endif
