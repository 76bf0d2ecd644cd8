/*
 * Lets tests run the diagnostics in two ways: in process on an attached simulated board, and as
 * separate programs on board folders. For the first, useBoard builds and attaches a board and
 * opens the handle; run and runCommand then capture stdout and leave the result in rc. For the
 * second, runBin and its variants go through startBin, which forks and executes, and the output
 * lands in files that are read back once the child has ended. The board helpers run boardsim this
 * way and parse its text. Temporary folders share one root, which the process that made it removes
 * at exit.
 */
#include "diag_test.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/tool_run.h"
#include "platform/sim/model/model.h"
#include "platform/sim/session/session.h"

// POSIX leaves this declaration to the program. startBin copies from it to build the child's
// environment.
extern char **environ;

namespace diagtest {

std::string captureStdout(const std::function<void()> &fn)
{
    return analysis::captureOutput(fn);
}

void resetGlobals()
{
    embeddedResetSettings();
}

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

void BoardTest::SetUp()
{
    resetGlobals();
    useBoard("velmora");
}

void BoardTest::TearDown()
{
    // The handle was opened on the attached board, so it is closed before the board is detached.
    if (handle != nullptr)
        sysModClose(&handle);
    boardsim::detach();
    resetGlobals();
}

// Replaces the current board, so a test may call it again midway. The order matters: the old
// handle closes while its board is still attached, and the new board is attached before sysModInit
// opens a handle on it. A failed ASSERT returns from this function only, not from the test that
// called it.
void BoardTest::useBoard(const std::string &type)
{
    if (handle != nullptr)
        sysModClose(&handle);
    boardsim::detach();
    resetGlobals();
    ASSERT_TRUE(boardsim::makeBoard(type, board)) << type;
    hooks = boardsim::TestHooks{};
    boardsim::attach(&board, &hooks);
    ASSERT_EQ(sysModInit(&handle), 0);
    ASSERT_NE(handle, nullptr);
    int id = -1;
    // Captured only to keep the check's printing out of the test's output; the result comes back
    // through id.
    captureStdout([&] { id = embeddedBoardTypeCheck(handle); });
    ASSERT_EQ(id, 0) << type;
    // Drops the calls made while opening and identifying the board, so a trace starts with the
    // test's own.
    board.calls.clear();
}

// Returns what fn prints; what fn returns is left in rc.
std::string BoardTest::run(const std::function<int(sysModHandle_t *)> &fn)
{
    return captureStdout([&] { rc = fn(handle); });
}

std::string BoardTest::runCommand(const std::vector<std::string> &argv)
{
    // The command opens its own connection and starts from the settings
    // of a fresh process.
    if (handle != nullptr)
        sysModClose(&handle);
    board.calls.clear();
    return captureStdout([&] { rc = runMain(argv); });
}

int runMain(const std::vector<std::string> &argv)
{
    return analysis::runEntry(argv);
}

// Builds a request with a single task. Fields not set here stay zero through the value
// initialisation.
sysctrl_i2c_reqtcb_t i2cRequest(uint8_t dev_obj, uint8_t dev_unit, uint8_t opcode,
                                uint16_t slaveaddr, uint16_t parameter, unsigned memaddr,
                                uint16_t num_data)
{
    sysctrl_i2c_reqtcb_t r{};
    r.reqt_opcode = 0x11;
    r.exit_opcode = 0x12;
    r.num_taskcb = 1;
    sysctrl_i2c_taskcb_t &t = r.taskcb[0];
    t.obj = 1;
    t.dev_obj = dev_obj;
    t.dev_unit = dev_unit;
    t.i2c_opcode = opcode;
    t.i2c_slaveaddr = slaveaddr;
    t.dev_parameter = parameter;
    // The address goes high byte first: 0x1234 is stored as 0x12, 0x34. Bits above the lowest 16
    // are dropped.
    t.dev_memaddr[0] = (uint8_t)(memaddr >> 8);
    t.dev_memaddr[1] = (uint8_t)memaddr;
    t.num_data = num_data;
    return r;
}

// ---- end to end --------------------------------------------------------

std::vector<std::string> emulatorWords()
{
    // Read once, before any test thread asks. The build's list is split at
    // ';', the environment's at blanks too.
    static const std::vector<std::string> words = [] {
        // A variable that is set but empty still replaces the build's list, and so turns the
        // emulator off.
        const char *set = getenv("DIAG_EMULATOR");
        std::string text = set != nullptr ? set : DIAG_EMULATOR;
        std::vector<std::string> out;
        std::string w;
        // The added ';' ends the last word, so no flush is needed after the loop. "emu -L;/lib"
        // gives "emu", "-L" and "/lib"; runs of separators yield no empty words.
        for (char c : text + ";") {
            if (c == ';' || c == ' ' || c == '\t') {
                if (!w.empty())
                    out.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        return out;
    }();
    return words;
}

std::string emulatorName()
{
    std::vector<std::string> words = emulatorWords();
    return words.empty() ? std::string() : words[0];
}

static std::string tempRoot()
{
    // Made once, before any test thread can ask for a folder.
    static const std::string root = [] {
        // mkdtemp overwrites the X's in place, hence the writable, null-terminated copy below.
        std::string base = std::filesystem::temp_directory_path().string() + "/diagtest.XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            abort();
        return std::string(buf.data());
    }();
    static const pid_t owner = getpid();
    // The static initialiser registers the handler once. It is registered after root is
    // constructed, so it runs before root is destroyed and can still read the path.
    static const bool cleanup = atexit([] {
        // A forked child that exits must not remove its parent's folders.
        std::error_code ec;
        if (getpid() == owner)
            std::filesystem::remove_all(root, ec);
    }) == 0;
    (void)cleanup;
    return root;
}

std::string tempDir()
{
    // The atomic counter gives threads that ask at the same time different folders.
    static std::atomic<int> n = 0;
    std::string dir = tempRoot() + "/d" + std::to_string(++n);
    std::filesystem::create_directories(dir);
    return dir;
}

// Returns the child's pid, which the caller must wait for, or -1 when fork fails. A child that
// cannot be set up exits with 124 (cwd), 125 (limit), 126 (user change) or 127 (execve).
pid_t startBin(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env, const StartIo &io)
{
    std::vector<std::string> words = emulatorWords();
    words.push_back(std::string(DIAG_BIN_DIR) + "/" + program);
    words.insert(words.end(), args.begin(), args.end());

    // getenv takes the first of duplicate names, so an inherited value
    // would shadow the one the test asked for. A bare NAME unsets it.
    std::vector<std::string> dropped = {"BOARDSIM_DIR="};
    // Both "A=1" and a bare "A" drop the prefix "A=". The '=' keeps a variable named "AB" from
    // being dropped along with it.
    for (const std::string &kv : env)
        dropped.push_back(kv.find('=') != std::string::npos ? kv.substr(0, kv.find('=') + 1)
                                                            : kv + "=");
    std::vector<std::string> envs;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        bool keep = true;
        for (const std::string &name : dropped)
            if (kv.rfind(name, 0) == 0)
                keep = false;
        if (keep)
            envs.push_back(kv);
    }
    // Bare names are not added back, which is what unsets them.
    for (const std::string &kv : env)
        if (kv.find('=') != std::string::npos)
            envs.push_back(kv);

    // These arrays point into words and envs, so neither may change from here on. They are built
    // before the fork, which leaves the child nothing to allocate for them.
    std::vector<char *> argv, envp;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // -2 asks for an empty input from /dev/null; another negative descriptor leaves that stream
    // closed in the child.
    int in = io.in_fd == -2 ? open("/dev/null", O_RDONLY) : io.in_fd;
    int fds[3] = {in, io.out_fd, io.err_fd};
    // dup2 clears close-on-exec on the copy, so files opened with O_CLOEXEC survive execve as
    // streams 0 to 2 while their original descriptors close.
    for (int i = 0; i < 3; ++i) {
        if (fds[i] < 0)
            close(i);
        else if (fds[i] != i)
            dup2(fds[i], i);
    }
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (io.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    if (!io.cwd.empty() && chdir(io.cwd.c_str()) != 0)
        _exit(124);
    // An ignored signal stays ignored across execve, so the program starts with it that way.
    for (int sig : io.ignored)
        signal(sig, SIG_IGN);
    // Soft and hard limits are set alike, so an unprivileged program cannot raise its own again.
    for (const auto &[resource, value] : io.limits) {
        struct rlimit l = {(rlim_t)value, (rlim_t)value};
        if (setrlimit(resource, &l) != 0)
            _exit(125);
    }
    // execve searches no PATH, so the first word, the emulator's if there is one, must be a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits for the child and fills in how it ended.
static void waitFor(pid_t pid, RunResult &r)
{
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Exactly one of the two tells the story: exit code 3 gives status 3 and signal 0, death by
    // SIGKILL gives status -1 and signal 9.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
}

// Runs the program to its end. A non-negative out_fd or err_fd in how only says that the stream is
// wanted: it is replaced by a capture file. A negative one stays closed in the child, and its text
// reads back as empty because no file was made.
RunResult runBinWith(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &env, const StartIo &how)
{
    // Output goes to files so a large dump cannot fill a pipe.
    std::string dir = tempDir();
    std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    StartIo io = how;
    if (io.out_fd >= 0)
        io.out_fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (io.err_fd >= 0)
        io.err_fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunResult r;
    pid_t pid = startBin(program, args, env, io);
    // The child has its own copies; the parent's would otherwise leak with each run.
    for (int fd : {io.out_fd, io.err_fd})
        if (fd >= 0)
            close(fd);
    if (pid < 0) {
        r.err = "spawn failed: " + program;
        return r;
    }
    waitFor(pid, r);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

RunResult runBin(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env, bool as_nobody)
{
    StartIo io;
    io.as_nobody = as_nobody;
    return runBinWith(program, args, env, io);
}

// Writes to /dev/full fail with ENOSPC, so out stays empty; stderr is still captured, for the
// program's complaint.
RunResult runBinToFullDisk(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &env)
{
    std::string errPath = tempDir() + "/stderr";
    StartIo io;
    io.out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    io.err_fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunResult r;
    pid_t pid = startBin(program, args, env, io);
    close(io.out_fd);
    close(io.err_fd);
    if (pid >= 0)
        waitFor(pid, r);
    r.err = readFile(errPath);
    return r;
}

bool underEmulator()
{
    return !emulatorWords().empty();
}

// An empty result means that a limit can be used; otherwise the text says why not.
std::string noAddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the sanitizers' allocator has its own way of running out";
#endif
    // A user-mode emulator keeps the limit for itself: it reserves the
    // target's whole address space at its start and ignores the program's
    // own setrlimit.
    if (underEmulator())
        return "no address-space limit reaches a program under " + emulatorName();
    return "";
}

// A static program names no interpreter, so no dynamic loader runs that could honour a preload.
bool takesPreload(const std::string &program)
{
    // ELF: the class (32 or 64 bits) and byte order of the header, then the
    // program headers, one of which is PT_INTERP in a dynamic program.
    std::string elf = readFile(std::string(DIAG_BIN_DIR) + "/" + program);
    // 52 bytes is the size of a 32-bit ELF header, the smaller of the two.
    if (elf.size() < 52 || elf.compare(0, 4, "\x7f" "ELF") != 0)
        return false;
    bool wide = elf[4] == 2, big = elf[5] == 2;
    // Reads an unsigned field in the file's own byte order, most significant byte first: the bytes
    // 34 12 give 0x1234 in a little-endian file and 0x3412 in a big-endian one.
    auto number = [&](size_t at, size_t bytes) {
        unsigned long long v = 0;
        if (at + bytes > elf.size())
            return ~0ull;
        for (size_t i = 0; i < bytes; ++i) {
            unsigned char b = (unsigned char)elf[big ? at + i : at + bytes - 1 - i];
            v = v << 8 | b;
        }
        return v;
    };
    // Addresses and offsets are 8 bytes wide in the 64-bit class and 4 in the other, which shifts
    // the fields behind them.
    unsigned long long phoff = wide ? number(32, 8) : number(28, 4);
    unsigned long long phentsize = number(wide ? 54 : 42, 2), phnum = number(wide ? 56 : 44, 2);
    const unsigned long long PT_INTERP_TYPE = 3;
    // The type is the first 4 bytes of a program header in both classes.
    for (unsigned long long i = 0; i < phnum; ++i)
        if (number(phoff + i * phentsize, 4) == PT_INTERP_TYPE)
            return true;
    return false;
}

RunResult runLink(const std::string &link, const std::vector<std::string> &args,
                  const std::string &boardDir)
{
    return runBin(link, args, {"BOARDSIM_DIR=" + boardDir});
}

RunResult runBoardsim(const std::vector<std::string> &args)
{
    return runBin("boardsim", args, {});
}

// Puts the folder behind the subcommand: words {"a", "b"} with more {"c"} run "boardsim a DIR b
// c". words must hold at least the subcommand.
void boardsimOn(const std::string &dir, std::vector<std::string> words,
                const std::vector<std::string> &more)
{
    words.insert(words.begin() + 1, dir);
    words.insert(words.end(), more.begin(), more.end());
    RunResult r = runBoardsim(words);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

std::string showBoard(const std::string &dir)
{
    RunResult r = runBoardsim({"show", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The '=' in the prefix keeps a name from matching a longer one. A name that is not shown and one
// with an empty value both give "".
std::string shownValue(const std::string &dir, const std::string &name)
{
    for (const std::string &line : lines(showBoard(dir)))
        if (line.rfind(name + "=", 0) == 0)
            return line.substr(name.size() + 1);
    return "";
}

long long shownNumber(const std::string &dir, const std::string &name)
{
    std::string v = shownValue(dir, name);
    EXPECT_FALSE(v.empty()) << name << " not shown";
    // Base 0 lets the prefix decide: "0x9f" gives 159, "12" gives 12.
    return v.empty() ? -1 : std::stoll(v, nullptr, 0);
}

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::string bytes = readFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string makeBoardDir(const std::string &type)
{
    // Only the parent folder exists at this point; "board" itself is left for the create command.
    std::string dir = tempDir() + "/board";
    RunResult r = runBoardsim({"create", dir, "--type", type});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return dir;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.good()) << path;
}

std::string dataFile(const std::string &text)
{
    std::string path = tempDir() + "/vpddata.txt";
    writeFile(path, text);
    return path;
}

// Starts a child that writes head and then filler lines into a new FIFO, total bytes in sum, or
// without end when total is negative. Returns the child's pid, for the caller to reap, or -1 when
// the FIFO or the fork fails.
pid_t feedFifo(const std::string &head, long long total, std::string &path)
{
    path = tempDir() + "/vpddata.fifo";
    if (mkfifo(path.c_str(), 0600) != 0)
        return -1;
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // With the signal ignored, a reader that closes early makes write fail, and the loop ends
    // normally.
    signal(SIGPIPE, SIG_IGN);
    // Blocks until a reader opens the FIFO, which is why this happens in a child.
    int fd = open(path.c_str(), O_WRONLY);
    std::string block = head;
    for (long long sent = 0; total < 0 || sent < total;) {
        while (block.size() < 65536)
            block += "; x\n";
        // The last block is cut to fit: with an empty head and a total of 100000, full writes send
        // 65536 bytes and then 34464.
        size_t n = block.size();
        if (total >= 0 && (long long)n > total - sent)
            n = (size_t)(total - sent);
        ssize_t w = write(fd, block.data(), n);
        if (w <= 0)
            break;
        sent += w;
        // Only what was written is removed, so after a short write the text goes on where it
        // stopped.
        block.erase(0, (size_t)w);
    }
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(0);
}

// cmd holds the program and then its arguments, so it must not be empty. With no stop given, the
// bare name makes startBin unset any inherited value.
RunResult runOnBoard(const std::string &dir, const std::vector<std::string> &cmd,
                     const std::string &stop)
{
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    std::vector<std::string> env = {stop.empty() ? "BOARDSIM_TEST_STOP" : "BOARDSIM_TEST_STOP=" + stop};
    if (cmd[0] != "boardsim")
        env.push_back("BOARDSIM_DIR=" + dir);
    return runBin(cmd[0], args, env);
}

std::vector<std::string> healthyTrace(const std::string &type, const std::vector<std::string> &cmd)
{
    std::string dir = makeBoardDir(type);
    EXPECT_EQ(runOnBoard(dir, cmd).status, 0);
    return lines(runBoardsim({"trace", dir}).out);
}

// In /proc/locks a blocked request is marked "->", and the file appears as major:minor:inode. The
// colon and blank around the inode keep 123 from matching 4123 or 1234.
bool lockHasWaiter(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    // Appended, not "x" + a temporary: GCC 12 at -O3 reports a false overlap there.
    std::string inode = ":";
    inode += std::to_string((unsigned long long)st.st_ino);
    inode += ' ';
    while (std::getline(locks, line))
        if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

// Polls until a waiter shows up. Returns false once done is set, so a test whose other thread has
// already finished does not sit out the whole bound.
bool seeLockWaiter(const std::string &path, const std::atomic<bool> &done)
{
    // The bound only ends a wait on a kernel that never lists the waiter
    // (an emulated one may be slow to); it decides nothing else.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < give_up) {
        if (lockHasWaiter(path))
            return true;
        // The table is read again at once; the pause only spares the processor.
        usleep(1000);
    }
    return false;
}

}  // namespace diagtest
