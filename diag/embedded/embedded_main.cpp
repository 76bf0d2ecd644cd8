// Entry point: the command is chosen by the name the executable was started
// under (its link name), never by an argument.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "embedded_diag.h"

typedef struct diagcmd_element {
    const char *commandname;
    command_fn_t command;
    help_fn_t help;
} diagcmd_element_t;

// Search order; a name is matched on the table name's length only.
static const diagcmd_element_t availCmds[] = {
    {"embeddedDiag", cmdEmbeddedDiag, embeddedDiag_help},
    {"corvanEnetSel", cmdCorvanEnetSel, corvanEnetSel_help},
    {"vpdWrite", cmdEmbeddedVpdWrite, embeddedVpdWrite_help},
    {"vpdRead", cmdEmbeddedVpdRead, embeddedVpdRead_help},
};

// The last path component; a name ending in '/' is kept whole.
static const char *commandName(const char *path)
{
    const char *name = path;
    for (size_t i = strlen(path); i > 0;) {
        --i;
        if (path[i] == '/')
            break;
        name = path + i;
    }
    return name;
}

int embeddedMain(int argc, char **argv)
{
    // A process started without any argv[0] is treated as an empty name.
    const char *name = commandName(argc > 0 && argv[0] != NULL ? argv[0] : "");
    for (const diagcmd_element_t &row : availCmds) {
        if (strncasecmp(name, row.commandname, strlen(row.commandname)) == 0)
            return row.command(row.help, argc, argv);
    }
    // The leading blank, and a list without corvanEnetSel, are the board
    // tool's established wording.
    printf(" %s Can not call directly, must call through links named:\n", name);
    printf("[embeddedDiag | vpdRead | vpdWrite]\n");
    return 1;
}

static const char *failed_allocation_name = "";

static void onFailedAllocation(void)
{
    // A second failure, in the exit handlers say, fails as it would have.
    std::set_new_handler(nullptr);
    printf("%s: Malloc failed\n", failed_allocation_name);
    // exit, not _exit: the exit handlers store the simulated board's run.
    exit(1);
}

void embeddedCatchFailedAllocation(const char *prog)
{
    failed_allocation_name = commandName(prog != NULL ? prog : "");
    std::set_new_handler(onFailedAllocation);
}

int embeddedFinishOutput(const char *prog, int status)
{
    // A dump that did not reach its file is no backup: a full disk must
    // not pass for success.
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return status;
    const char *why = errno != 0 ? strerror(errno) : "write error";
    fprintf(stderr, "%s: cannot write standard output: %s\n",
            commandName(prog != NULL ? prog : ""), why);
    return 1;
}
