// The boardsim tool's commands and the argument helpers they share.
#ifndef TOOLS_BOARDSIM_CLI_H
#define TOOLS_BOARDSIM_CLI_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace analysis {
struct LogText;
}

namespace boardsim_cli {

using Args = std::vector<std::string>;  // the words after the command name

// Exit statuses of a command.
constexpr int OK = 0;
constexpr int FAILED = 1;
constexpr int BAD_USAGE = 2;  // main prints the command's usage and exits with 1

#define BOARDSIM_COMMAND(name, function, needs, usage, about) int function(const Args &args);
#include "tools/boardsim/boardsim_commands.def"
#undef BOARDSIM_COMMAND

// What a command needs before it runs, checked the same way for all.
enum class Needs { NOTHING, NEW_DIR, BOARD_DIR };

struct Command {
    const char *name;
    int (*run)(const Args &);
    Needs needs;
    const char *usage;  // a line per form, without "boardsim "
    const char *about;
};

const Command *findCommand(const std::string &name);
std::string unknownCommand(const std::string &name);
// The usage of every command, or of one, with the types where it takes one.
void printUsage(FILE *out, const Command *only = nullptr);

// The number after option args[i], lo..hi, stepping past it; or false
// with a message naming the option and the word.
bool intOption(const Args &args, size_t &i, int lo, int hi, int &out, std::string &err);
// "--type T" at args[i]: checks T, adds it to types and steps past it.
bool typeOption(const Args &args, size_t &i, std::vector<std::string> &types, std::string &err);
// The board types, a blank between two.
std::string typeList();
// The message for a type that is no board type, listing the types.
std::string unknownType(const std::string &type);
// A progress line on standard error for a command's runs.
std::function<void(size_t done, size_t total)> progressLine(const char *what);

// Decimal or 0x hexadecimal, with an optional sign; the whole word.
bool parseNumber(const std::string &word, long long &out);
// NAME=VALUE with a number as the value; or false with a message naming
// what of the word is wrong.
bool parseAssignment(const std::string &word, std::string &name, long long &value,
                     std::string &err);

// A log: a file (or "-", standard input) of text up to 16 MiB, decoded; a
// folder, a binary file or a larger one is refused with a message.
bool readLog(const std::string &path, analysis::LogText &log, std::string &err);

// diagnose --batch: the logs named (files, or folders of them), each of
// one board; the self-test's types and level asked for, if any.
struct BatchRequest {
    std::vector<std::string> types;
    int dbg = -1;
    int jobs = 0;
    std::vector<std::string> logs;
    std::string report;  // the HTML report's file, if asked for
    std::string rates;   // a rates file over the built-in rates, if given
};
int diagnoseBatch(const BatchRequest &r);

int fail(const std::string &message);      // prints it on stderr, returns FAILED
int badUsage(const std::string &message);  // prints it on stderr, returns BAD_USAGE
// BAD_USAGE naming args[from], when the command takes no more words.
int noMoreWords(const char *command, const Args &args, size_t from);
bool isBoardDir(const std::string &dir);
// What every command says of a folder that holds no board: the system's
// reason when there is nothing there or it cannot be reached.
std::string notBoardFolder(const std::string &dir);
// A file whose writing failed with errno `error` (0 when no call said why).
std::string writeFailure(const std::string &path, int error);
// Loads the board, applies `change` and stores the result, all under the
// board's lock; `change` returns false with a message to change nothing.
int editBoard(const std::string &dir,
              const std::function<bool(boardsim::Board &, std::string &)> &change);

}  // namespace boardsim_cli

#endif
