// The first process of the PowerPC test guest (scripts/guest.sh): mounts
// proc, sys, devtmpfs and a tmpfs, runs the commands of /etc/guest/commands
// one after the other on the console, reports each one's status and time,
// and powers the guest off.
//
// A command is a line of words separated by blanks ('#' starts a comment
// line). Each runs in /tmp with the environment of /etc/guest/environment
// (NAME=VALUE lines) and its output on the console, between the lines
//   guest-init: run N: WORDS
//   guest-init: done N: status S in T.TTTs     (or: signal SIG in ...)
// and the run ends with
//   guest-init: N commands, F failed
//   guest-init: power off
// The host reads these lines; a guest that never prints the last one lost
// its output.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char *const COMMANDS = "/etc/guest/commands";
const char *const ENVIRONMENT = "/etc/guest/environment";

void say(const char *fmt, const char *a = "", const char *b = "")
{
    printf("guest-init: ");
    printf(fmt, a, b);
    printf("\n");
    fflush(stdout);
}

// A mount that fails is said and the run goes on: the commands that need
// it fail on their own, with their own message.
void mountOne(const char *type, const char *where, const char *options)
{
    mkdir(where, 0755);
    if (mount(type, where, type, MS_NOSUID, options) != 0)
        printf("guest-init: cannot mount %s on %s: %s\n", type, where, strerror(errno));
}

std::vector<std::string> readLines(const char *path)
{
    std::vector<std::string> out;
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return out;
    char line[4096];
    while (fgets(line, sizeof line, f) != nullptr) {
        size_t n = strcspn(line, "\r\n");
        line[n] = '\0';
        if (n != 0 && line[0] != '#')
            out.emplace_back(line);
    }
    fclose(f);
    return out;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = line.find_first_of(" \t", at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return out;
}

double seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Runs one command to its end; true when it exits 0.
bool runOne(int n, const std::string &line, const std::vector<std::string> &env)
{
    std::vector<std::string> argv = words(line);
    if (argv.empty())
        return true;
    printf("guest-init: run %d: %s\n", n, line.c_str());
    fflush(stdout);
    std::vector<char *> args, envp;
    for (std::string &w : argv)
        args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (std::string &e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    double start = seconds();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("/tmp") != 0)
            perror("guest-init: chdir /tmp");
        execve(args[0], args.data(), envp.data());
        fprintf(stdout, "guest-init: cannot run %s: %s\n", args[0], strerror(errno));
        fflush(stdout);
        _exit(127);
    }
    int ws = 0;
    if (pid < 0) {
        perror("guest-init: fork");
        ws = 127 << 8;
    } else {
        // Orphans of the command are reaped here too.
        pid_t got;
        while ((got = wait(&ws)) != pid)
            if (got < 0 && errno != EINTR)
                break;
    }
    double took = seconds() - start;
    if (WIFSIGNALED(ws))
        printf("guest-init: done %d: signal %d in %.3fs\n", n, WTERMSIG(ws), took);
    else
        printf("guest-init: done %d: status %d in %.3fs\n", n, WEXITSTATUS(ws), took);
    fflush(stdout);
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

}  // namespace

int main()
{
    // The console is what the kernel handed the first process, or, when the
    // initramfs had no /dev/console for it, devtmpfs's once it is mounted.
    mountOne("proc", "/proc", nullptr);
    mountOne("sysfs", "/sys", nullptr);
    mountOne("devtmpfs", "/dev", nullptr);
    mountOne("tmpfs", "/tmp", "mode=1777");
    if (fcntl(1, F_GETFD) < 0) {
        int console = open("/dev/console", O_RDWR);
        if (console >= 0) {
            dup2(console, 0);
            dup2(console, 1);
            dup2(console, 2);
            if (console > 2)
                close(console);
        }
    }
    say("up");
    std::vector<std::string> env = readLines(ENVIRONMENT);
    std::vector<std::string> commands = readLines(COMMANDS);
    if (commands.empty())
        say("no command in %s", COMMANDS);
    int n = 0, failed = 0;
    for (const std::string &line : commands)
        failed += runOne(++n, line, env) ? 0 : 1;
    printf("guest-init: %d commands, %d failed\n", n, failed);
    say("power off");
    sync();
    reboot(RB_POWER_OFF);
    // Still here: the kernel could not power off. Ending the first process
    // panics the kernel, which the guest's panic=-1 turns into a reset.
    perror("guest-init: reboot");
    return 1;
}
