// boardsim's command table, read from boardsim_commands.def, and what it
// prints of it: the usage and `boardsim help`.
#include <cstring>

#include "platform/sim/operations.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

namespace {

const Command commands[] = {
#define BOARDSIM_COMMAND(name, function, needs, usage, about) \
    {#name, function, Needs::needs, usage, about},
#include "tools/boardsim/boardsim_commands.def"
#undef BOARDSIM_COMMAND
};

constexpr size_t LINE_WIDTH = 79;

// One form of a command, wrapped at the blanks before the line's width,
// the lines after the first indented to stand under the command's words.
void printForm(FILE *out, const char *lead, const char *form, size_t len)
{
    std::string line = std::string(lead) + "boardsim " + std::string(form, len);
    size_t indent = strlen(lead) + strlen("boardsim ") + strcspn(form, " ") + 1;
    while (line.size() > LINE_WIDTH) {
        size_t cut = line.rfind(" [", LINE_WIDTH);
        if (cut == std::string::npos || cut <= indent)
            break;
        fprintf(out, "%s\n", line.substr(0, cut).c_str());
        line = std::string(indent, ' ') + line.substr(cut + 1);
    }
    fprintf(out, "%s\n", line.c_str());
}

void printForms(FILE *out, const Command &c, bool &first)
{
    for (const char *form = c.usage; *form != '\0';) {
        size_t len = strcspn(form, "\n");
        printForm(out, first ? "usage: " : "       ", form, len);
        first = false;
        form += len;
        if (*form == '\n')
            ++form;
    }
}

}  // namespace

const Command *findCommand(const std::string &name)
{
    for (const Command &c : commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string unknownCommand(const std::string &name)
{
    return "no command " + name + " (boardsim help lists them)";
}

// The platform operations a fault rule names, wrapped at the line's width.
static void printOperations(FILE *out)
{
    std::string line = "operations:";
    for (const boardsim::OpDef &d : boardsim::op_defs) {
        if (line.size() + 1 + strlen(d.name) > LINE_WIDTH) {
            fprintf(out, "%s\n", line.c_str());
            line = std::string(strlen("operations:"), ' ');
        }
        line += std::string(" ") + d.name;
    }
    fprintf(out, "%s\n", line.c_str());
}

void printUsage(FILE *out, const Command *only)
{
    bool first = true;
    for (const Command &c : commands)
        if (only == nullptr || only == &c)
            printForms(out, c, first);
    if (only != nullptr && strstr(only->usage, " OP") != nullptr)
        printOperations(out);
    if (only != nullptr && strstr(only->usage, "--type") == nullptr)
        return;
    fprintf(out, "types: %s\n", typeList().c_str());
}

int cmdHelp(const Args &args)
{
    if (args.empty()) {
        printUsage(stdout);
        printf("boardsim help COMMAND says what a command does\n");
        return OK;
    }
    if (args.size() > 1)
        return noMoreWords("help", args, 1);
    const Command *c = findCommand(args[0]);
    if (c == nullptr)
        return fail(unknownCommand(args[0]));
    printUsage(stdout, c);
    printf("%s: %s\n", c->name, c->about);
    return OK;
}

}  // namespace boardsim_cli
