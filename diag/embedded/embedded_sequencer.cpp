// embeddedDiag: the board's self-test, four steps of three hooks each.
#include <stdio.h>
#include <string.h>

#include "embedded_diag.h"

int embeddedDiag_help(void)
{
    // "-initvpd" although the option is -vpdinit: the board tool's established wording.
    printf("embeddedDiag: USAGE embeddedDiag [-initvpd]\n");
    printf("  Example: embeddedDiag -initvpd\n");
    return 0;
}

int doEmbeddedOperation(sysModHandle_t *handle, board_hook_t preop, board_hook_t opt,
                        board_hook_t postop)
{
    if (preop != NULL && preop(handle) != 0)
        return 1;
    int result = -1;
    if (opt != NULL) {
        if (opt(handle) != 0)
            return 1;
        result = 0;
    }
    if (postop != NULL && postop(handle) != 0)
        return 1;
    return result;
}

void check_retn(int retn, const char *tst_name, int *status)
{
    if (retn == -1) {
        printf("Embedded %s Skipped\n", tst_name);
    } else if (retn == 0) {
        printf("Embedded %s Passed\n", tst_name);
    } else {
        printf("Embedded %s Failed\n", tst_name);
        *status = 1;
    }
}

struct diag_step {
    const char *name;
    board_hook_t board_function_t::*pre;
    board_hook_t board_function_t::*test;
    board_hook_t board_function_t::*post;
};

static const diag_step diag_steps[] = {
    {"IO Card Check", &board_function_t::pre_iocard_setup, &board_function_t::iocard_check,
     &board_function_t::post_iocard_setup},
    {"VPD Memory Test", &board_function_t::pre_vpd_setup, &board_function_t::vpd_test_func,
     &board_function_t::post_vpd_setup},
    {"I2C Test", &board_function_t::pre_i2c_setup, &board_function_t::ic2_test_func,
     &board_function_t::post_i2c_setup},
    {"MMI Test", &board_function_t::pre_mmi_setup, &board_function_t::mmi_test_func,
     &board_function_t::post_mmi_setup},
};

static void runStep(sysModHandle_t *handle, const diag_step &step, int *status)
{
    const board_function_t &ops = *opt_handle;
    check_retn(doEmbeddedOperation(handle, ops.*step.pre, ops.*step.test, ops.*step.post),
               step.name, status);
}

// -vpdinit is matched over seven characters, -dbg over four.
static bool parseDiagOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "-vpdinit", 7) == 0)
            vpdInit = 1;
        else if (strncmp(argv[i], "-dbg", 4) == 0)
            embeddedParseDbg(argc, argv, &i);
        else
            return false;
    }
    return true;
}

int cmdEmbeddedDiag(help_fn_t help, int argc, char **argv)
{
    int status = 0;
    sysModHandle_t *handle = NULL;

    if (argc > 3 || !parseDiagOptions(argc, argv))
        return help();

    if (sysModInit(&handle) != 0 || handle == NULL) {
        printf("%s: sysModInit() failed.\n", "cmdEmbeddedDiag");
        status = 1;
    } else if (embeddedBoardTypeCheck(handle) != 0) {
        printf("%s: Board type not supported.\n", "cmdEmbeddedDiag");
        status = 1;
    } else {
        runStep(handle, diag_steps[0], &status);
        // Without an IO card nothing else can be tested.
        if (status == 0) {
            for (size_t s = 1; s < sizeof diag_steps / sizeof diag_steps[0]; ++s)
                runStep(handle, diag_steps[s], &status);
        }
    }
    sysModClose(&handle);
    return status;
}
