#include "diag_test.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace diagtest {

std::string captureStdout(const std::function<void()> &fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void resetGlobals()
{
    dbg = STOP_FAIL_V;
    vpdInit = 0;
    vpdInitChar = 0x20;
    opt_handle = nullptr;
}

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
    if (handle != nullptr)
        sysModClose(&handle);
    boardsim::detach();
    resetGlobals();
}

void BoardTest::useBoard(const std::string &type)
{
    if (handle != nullptr)
        sysModClose(&handle);
    boardsim::detach();
    resetGlobals();
    ASSERT_TRUE(boardsim::makeBoard(type, board)) << type;
    boardsim::attach(&board);
    ASSERT_EQ(sysModInit(&handle), 0);
    ASSERT_NE(handle, nullptr);
    int id = -1;
    captureStdout([&] { id = embeddedBoardTypeCheck(handle); });
    ASSERT_EQ(id, 0) << type;
    board.calls.clear();
}

std::string BoardTest::run(const std::function<int(sysModHandle_t *)> &fn)
{
    return captureStdout([&] { rc = fn(handle); });
}

std::string BoardTest::runCommand(const std::vector<std::string> &argv)
{
    // The command opens its own connection, as in a fresh process.
    if (handle != nullptr)
        sysModClose(&handle);
    opt_handle = nullptr;
    board.calls.clear();
    std::vector<std::string> words = argv;
    std::vector<char *> ptrs;
    for (std::string &w : words)
        ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    return captureStdout([&] { rc = embeddedMain((int)words.size(), ptrs.data()); });
}

// ---- end to end --------------------------------------------------------

static std::vector<std::string> emulatorWords()
{
    std::vector<std::string> out;
    std::stringstream in(DIAG_EMULATOR);
    for (std::string w; std::getline(in, w, ';');)
        if (!w.empty())
            out.push_back(w);
    return out;
}

static std::string tempRoot()
{
    // Made once, before any test thread can ask for a folder.
    static const std::string root = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/diagtest.XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            abort();
        return std::string(buf.data());
    }();
    static const pid_t owner = getpid();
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
    static std::atomic<int> n = 0;
    std::string dir = tempRoot() + "/d" + std::to_string(++n);
    std::filesystem::create_directories(dir);
    return dir;
}

RunResult runBin(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env)
{
    std::vector<std::string> words = emulatorWords();
    words.push_back(std::string(DIAG_BIN_DIR) + "/" + program);
    words.insert(words.end(), args.begin(), args.end());

    // getenv takes the first of duplicate names, so an inherited value
    // would shadow the one the test asked for.
    std::vector<std::string> dropped = {"BOARDSIM_DIR="};
    for (const std::string &kv : env)
        dropped.push_back(kv.substr(0, kv.find('=') + 1));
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
    envs.insert(envs.end(), env.begin(), env.end());

    std::vector<char *> argv, envp;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Output goes to files so a large dump cannot fill a pipe.
    std::string dir = tempDir();
    std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RunResult r;
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) {
        r.err = "spawn failed: " + words[0];
        return r;
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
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

std::string makeBoardDir(const std::string &type)
{
    std::string dir = tempDir() + "/board";
    RunResult r = runBoardsim({"create", dir, "--type", type});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return dir;
}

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

}  // namespace diagtest
