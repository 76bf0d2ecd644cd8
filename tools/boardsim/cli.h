// The boardsim tool's commands and the argument helpers they share.
#ifndef TOOLS_BOARDSIM_CLI_H
#define TOOLS_BOARDSIM_CLI_H

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim_cli {

using Args = std::vector<std::string>;  // the words after the command name

// Exit statuses of a command.
constexpr int OK = 0;
constexpr int FAILED = 1;
constexpr int BAD_USAGE = 2;  // main prints the usage and exits with 1

int cmdCreate(const Args &args);
int cmdShow(const Args &args);
int cmdSet(const Args &args);
int cmdFault(const Args &args);
int cmdClear(const Args &args);
int cmdTrace(const Args &args);
int cmdImport(const Args &args);
int cmdDefects(const Args &args);
int cmdDefect(const Args &args);
int cmdCoverage(const Args &args);
int cmdDiagnose(const Args &args);

// "--type T" at args[i]: checks T, adds it to types and steps past it.
// The number after option args[i], lo..hi, stepping past it; or false
// with a message naming the option.
bool intOption(const Args &args, size_t &i, int lo, int hi, int &out, std::string &err);
// A progress line on standard error for a command's runs.
std::function<void(size_t done, size_t total)> progressLine(const char *what);
bool typeOption(const Args &args, size_t &i, std::vector<std::string> &types, std::string &err);

// Decimal or 0x hexadecimal, with an optional sign; the whole word.
bool parseNumber(const std::string &word, long long &out);
// NAME=VALUE with a number as the value.
bool parseAssignment(const std::string &word, std::string &name, long long &value);

int fail(const std::string &message);  // prints it on stderr, returns FAILED
bool isBoardDir(const std::string &dir);
// Loads the board, applies `change` and stores the result, all under the
// board's lock; `change` returns false with a message to change nothing.
int editBoard(const std::string &dir,
              const std::function<bool(boardsim::Board &, std::string &)> &change);

}  // namespace boardsim_cli

#endif
