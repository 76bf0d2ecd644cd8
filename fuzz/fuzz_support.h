// What the fuzz targets share: the one data file they control, the
// in-memory boards the commands run on, and a run of one command line.
//
// A command-line input is text: its first line names the board (corvan,
// velmora, quendel, corvan2, velmora2, quendel2 or unknown; any other line
// picks one by its first byte), each further line is one word of the
// command line, and a NUL byte ends the words: what follows it is the
// content of the VPD data file.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace fuzz {

// The data file lives in memory and is made on first use; its path is the
// same for the whole process, and nothing on disk is read or written.
const char *dataFilePath();
// A path below the data file, which is no folder: it never opens.
const char *missingPath();
void setDataFile(const uint8_t *data, size_t size);

struct CommandInput {
    size_t board = 0;                // index into boards()
    std::vector<std::string> words;  // argv, as the lines gave them
    bool has_file = false;           // a NUL byte was met
};
// Also puts the data file's content, where the input has one, in place.
CommandInput parseCommandInput(const uint8_t *data, size_t size);

// The healthy boards of the six types, then one that identifies as none.
const std::vector<boardsim::Board> &boards();

// Runs embeddedMain on a fresh copy of the input's board, with the tool's
// settings reset and standard output discarded. Every word that follows a
// -tfile word is replaced by the data file's path when the input carries a
// data file, else by missingPath(). Aborts when the command returns other
// than 0 or 1, or leaves a connection that it opened unclosed.
int runCommand(const CommandInput &in);
// The board as the last run left it.
const boardsim::Board &lastBoard();

// Aborts with a message on standard error: a finding.
[[noreturn]] void fail(const char *what);

}  // namespace fuzz

#endif
