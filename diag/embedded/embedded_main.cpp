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
static constexpr diagcmd_element_t availCmds[] = {
#define DIAG_COMMAND(link, command, help, refusal_place) {#link, command, help},
#include "embedded_commands.def"
#undef DIAG_COMMAND
};

// Each row's place in the refusal list, 0 for a name the list leaves out.
static constexpr int refusalPlace[] = {
#define DIAG_COMMAND(link, command, help, refusal_place) refusal_place,
#include "embedded_commands.def"
#undef DIAG_COMMAND
};

static constexpr char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

static constexpr bool startsWithIgnoringCase(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (lowerCase(*text) != lowerCase(*prefix))
            return false;
    }
    return true;
}

// A name that began with two table names would run whichever comes first.
static constexpr bool noNameIsAPrefixOfAnother()
{
    for (const diagcmd_element_t &a : availCmds)
        for (const diagcmd_element_t &b : availCmds)
            if (&a != &b && startsWithIgnoringCase(b.commandname, a.commandname))
                return false;
    return true;
}
static_assert(noNameIsAPrefixOfAnother(), "a command's link name begins with another's");

// The listed places are 1, 2, ... each taken once.
static constexpr bool refusalPlacesAreARun()
{
    int listed = 0;
    for (int place : refusalPlace)
        listed += place > 0;
    for (int want = 1; want <= listed; ++want) {
        int taken = 0;
        for (int place : refusalPlace)
            taken += place == want;
        if (taken != 1)
            return false;
    }
    return true;
}
static_assert(refusalPlacesAreARun(), "refusal places must be 1, 2, ... each once");

static constexpr size_t COMMANDS = sizeof availCmds / sizeof availCmds[0];

static void printRefusalList(void)
{
    const char *separator = "";
    printf("[");
    for (size_t place = 1; place <= COMMANDS; ++place) {
        for (size_t row = 0; row < COMMANDS; ++row) {
            if (refusalPlace[row] == int(place)) {
                printf("%s%s", separator, availCmds[row].commandname);
                separator = " | ";
            }
        }
    }
    printf("]\n");
}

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
    printRefusalList();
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
