// boardsim: creates, shows and changes the simulated boards that the
// diagnostic tool runs on.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/boardsim/cli.h"

namespace {

struct Command {
    const char *name;
    int (*run)(const boardsim_cli::Args &);
};

const Command commands[] = {
    {"create", boardsim_cli::cmdCreate}, {"show", boardsim_cli::cmdShow},
    {"set", boardsim_cli::cmdSet},       {"fault", boardsim_cli::cmdFault},
    {"clear", boardsim_cli::cmdClear},   {"trace", boardsim_cli::cmdTrace},
    {"import", boardsim_cli::cmdImport}, {"defects", boardsim_cli::cmdDefects},
    {"defect", boardsim_cli::cmdDefect},   {"coverage", boardsim_cli::cmdCoverage},
    {"diagnose", boardsim_cli::cmdDiagnose},
};

void usage(FILE *out)
{
    fputs("usage: boardsim create DIR --type T [--id 0xNN] [--ext-id N] [--force]\n"
          "       boardsim create DIR --id 0xNN --ext-id N [--force]\n"
          "       boardsim show DIR\n"
          "       boardsim set DIR NAME=VALUE...\n"
          "       boardsim fault DIR OP [--match NAME=VALUE]... [--nth N] [--result R]\n"
          "       boardsim clear DIR\n"
          "       boardsim trace DIR\n"
          "       boardsim import DIR [--dev N] FILE\n"
          "       boardsim defects --type T\n"
          "       boardsim defect DIR NAME...\n"
          "       boardsim coverage [--type T]... [--dbg N]... [--next] [--json FILE] [--jobs J]\n"
          "       boardsim diagnose [--type T] [--dbg N] [--pairs [--pool N]] [--enet-sel]\n"
          "                         [--json FILE] [--jobs J] LOG...\n"
          "types: corvan velmora quendel corvan2 velmora2 quendel2\n",
          out);
}

int run(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("boardsim %s\n", BOARDSIM_VERSION);
        return 0;
    }
    for (const Command &c : commands) {
        if (argc < 2 || strcmp(argv[1], c.name) != 0)
            continue;
        int rc = c.run(boardsim_cli::Args(argv + 2, argv + argc));
        if (rc == boardsim_cli::BAD_USAGE)
            usage(stderr);
        return rc == boardsim_cli::OK ? 0 : 1;
    }
    usage(stderr);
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
