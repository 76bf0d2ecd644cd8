// boardsim: creates, shows and changes the simulated boards that the
// diagnostic tool runs on.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/boardsim/cli.h"

namespace {

using boardsim_cli::Args;
using boardsim_cli::Needs;

// The folder a command needs comes first: "--" before it lets it begin
// with "-"; without, such a word is an option put first, or a name that
// reads as one.
int checkFolder(const boardsim_cli::Command &c, Args &args)
{
    std::string name = c.name;
    if (!args.empty() && args[0] == "--")
        args.erase(args.begin());
    else if (!args.empty() && args[0].compare(0, 1, "-") == 0)
        return boardsim_cli::badUsage(name + ": the board folder comes first, not " + args[0] +
                                      " (write ./" + args[0] + " for a folder of that name)");
    if (args.empty())
        return boardsim_cli::badUsage(name + ": DIR is missing");
    // An empty name would stand for the root's board.json.
    if (args[0].empty())
        return boardsim_cli::badUsage(name + ": DIR is empty, which names no folder");
    if (c.needs == Needs::BOARD_DIR && !boardsim_cli::isBoardDir(args[0]))
        return boardsim_cli::fail(boardsim_cli::notBoardFolder(args[0]));
    return boardsim_cli::OK;
}

int runCommand(const boardsim_cli::Command &c, Args args)
{
    // "boardsim show --help" asks for help, not for a folder named --help.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
        return boardsim_cli::cmdHelp({c.name});
    int rc = c.needs == Needs::NOTHING ? boardsim_cli::OK : checkFolder(c, args);
    if (rc == boardsim_cli::OK)
        rc = c.run(args);
    if (rc == boardsim_cli::BAD_USAGE)
        boardsim_cli::printUsage(stderr, &c);
    return rc == boardsim_cli::OK ? 0 : 1;
}

int run(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        return boardsim_cli::cmdHelp({});
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("boardsim %s\n", BOARDSIM_VERSION);
        return 0;
    }
    const boardsim_cli::Command *c = argc < 2 ? nullptr : boardsim_cli::findCommand(argv[1]);
    if (c != nullptr)
        return runCommand(*c, Args(argv + 2, argv + argc));
    boardsim_cli::fail(argc < 2 ? "a command is missing" : boardsim_cli::unknownCommand(argv[1]));
    boardsim_cli::printUsage(stderr);
    return 1;
}

// What show or trace printed into a full disk is lost: that is a failure.
int finishOutput(int status)
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return status;
    const char *why = errno != 0 ? strerror(errno) : "write error";
    fprintf(stderr, "boardsim: cannot write standard output: %s\n", why);
    return 1;
}

// A file or a run too large for memory is a failure with a message, as in
// the tool, not an abort.
void onFailedAllocation()
{
    std::set_new_handler(nullptr);
    fputs("boardsim: out of memory\n", stderr);
    exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    std::set_new_handler(onFailedAllocation);
    return finishOutput(run(argc, argv));
}
