// corvanEnetSel: switches a Corvan board's Ethernet port selection.
#include <stdio.h>

#include "embedded_diag.h"

int corvanEnetSel_help(void)
{
    // The usage names embeddedEnetSel, not the link: the board tool's established wording.
    printf("embeddedEnetSel: USAGE embeddedEnetSel 0 | 1\n");
    printf("  Example: embeddedEnetSel 0\n");
    return 0;
}

// Runs with the connection open; the caller closes it. The result is 0
// only when the selection is now as requested, so that a script switching
// ports sees every path where it was not made.
static int corvanEnetSwitch(sysModHandle_t *handle, int enetSel)
{
    static const char fn[] = "cmdCorvanEnetSel";
    unsigned char rdata = 0;

    embeddedBoardTypeCheck(handle);
    if (opt_handle == NULL) {
        printf("%s: opt_handle is NULL.\n", fn);
        return 1;
    }
    if (opt_handle->type != CORVAN_TYPE) {
        printf("%s: Board type not supported.\n", fn);
        return 1;
    }
    if (doEmbeddedOperation(handle, opt_handle->pre_iocard_setup, opt_handle->iocard_check,
                            opt_handle->post_iocard_setup) != 0)
        return 1;

    int rc = sysctrl_get_mmi(handle, MMI_GET_ENET_SELECT, &rdata, 1);
    if (rc != 0) {
        printf("%s: sysctrl_get_mmi failed: %d\n", fn, rc);
        return 1;
    }
    if (rdata == enetSel) {
        printf("%s: Enet already set to %d\n", fn, enetSel);
        return 0;
    }
    rc = sysctrl_set_mmi(handle, enetSel == 0 ? MMI_SET_ENET0_SELECT : MMI_SET_ENET1_SELECT,
                         &rdata, 1);
    if (rc != 0) {
        // No blank after the colon: the board tool's established wording.
        printf("%s:Error: sysctrl_set_mmi failed: %d\n", fn, rc);
        return 1;
    }
    printf("%s: %d was successful\n", fn, enetSel);
    return 0;
}

int cmdCorvanEnetSel(help_fn_t help, int argc, char **argv)
{
    sysModHandle_t *handle = NULL;

    if (argc != 2)
        return help();
    // A word without a number ("--help", "-h", "--") is no request for port
    // 0: it gets the usage, and nothing is switched.
    if (!embeddedHasHexDigit(argv[1]))
        return help();
    int enetSel = embeddedParseHex(argv[1]);
    if (enetSel != 0 && enetSel != 1)
        return help();

    if (sysModInit(&handle) != 0 || handle == NULL) {
        printf("%s: sysModInit() failed.\n", "cmdCorvanEnetSel");
        return 1;
    }
    int retn = corvanEnetSwitch(handle, enetSel);
    sysModClose(&handle);
    return retn;
}
