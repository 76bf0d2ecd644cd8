// The boardsim tool on board folders, and real runs of the diagnostic tool
// on the boards it makes.
#include "diag_test.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sim/store/folder.h"

namespace fs = std::filesystem;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {


TEST(BoardsimCli, CreateRefusesWhatItWouldOverwrite)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string image = readFile(dir + "/vpd.bin");
    ASSERT_EQ(runBoardsim({"set", dir, "slot=2"}).status, 0);

    diagtest::RunResult again = runBoardsim({"create", dir, "--type", "velmora"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(dir), std::string::npos) << again.err;
    EXPECT_NE(diagtest::showBoard(dir).find("slot=2\n"), std::string::npos) << "a refused create changes nothing";

    ASSERT_EQ(runBoardsim({"create", dir, "--type", "corvan", "--force"}).status, 0);
    EXPECT_NE(diagtest::showBoard(dir).find("slot=1\n"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/vpd.bin"), image);

    // An empty folder holds nothing to lose: it takes the board.
    std::string empty = diagtest::tempDir();
    diagtest::RunResult taken = runBoardsim({"create", empty, "--type", "quendel"});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(diagtest::showBoard(empty).rfind("type=quendel\n", 0), 0u);
    EXPECT_EQ(runBoardsim({"create", empty, "--type", "quendel"}).status, 1) << "no longer empty";

    std::string other = diagtest::tempDir();
    std::ofstream(other + "/notes.txt") << "keep me";
    EXPECT_EQ(runBoardsim({"create", other, "--type", "corvan", "--force"}).status, 1);
    EXPECT_EQ(readFile(other + "/notes.txt"), "keep me");
    EXPECT_FALSE(fs::exists(other + "/board.json"));
}

// The first line of standard error names what is wrong; a usage error then
// shows the usage of that command alone (of every command when none is known).
TEST(BoardsimCli, BadArgumentsAreNamed)
{
    std::string board = diagtest::makeBoardDir("corvan");
    std::string before = diagtest::showBoard(board);
    std::string dir = diagtest::tempDir() + "/b";
    const std::string types = " (types: corvan velmora quendel corvan2 velmora2 quendel2)";
    const struct {
        std::vector<std::string> args;
        std::string message;  // after "boardsim: "
        const char *usage;    // the command whose usage follows; "" every command's; null none
    } bad[] = {
        {{}, "a command is missing", ""},
        {{"frobnicate", dir}, "no command frobnicate (boardsim help lists them)", ""},
        {{"help", "frobnicate"}, "no command frobnicate (boardsim help lists them)", nullptr},
        {{"help", "create", "show"}, "help takes no show", "help"},
        {{"create"}, "create: DIR is missing", "create"},
        {{"create", "--"}, "create: DIR is missing", "create"},
        {{"create", "--help", "--type", "velmora"},
         "create: the board folder comes first, not --help (write ./--help for a folder of that "
         "name)",
         "create"},
        // An empty name would put the folder's lock at the root.
        {{"create", "", "--type", "corvan"}, "create: DIR is empty, which names no folder",
         "create"},
        {{"create", dir}, "create needs --type, or both --id and --ext-id", "create"},
        {{"create", dir, "--id", "0x80"}, "create needs --type, or both --id and --ext-id",
         "create"},
        {{"create", dir, "--type"}, "--type needs a value", "create"},
        {{"create", dir, "--type", "corvan", "--ext-id", "256"},
         "--ext-id takes a byte 0..255, not 256", "create"},
        {{"create", dir, "--type", "corvan", "--id"}, "--id needs a value", "create"},
        {{"create", dir, "--type", "corvan", "--size", "4"}, "create takes no --size", "create"},
        {{"create", dir, "--type", "corvan", "--", "x"},
         "create takes nothing after its options, not x", "create"},
        {{"create", dir, "--type", "tractor"}, "no board type tractor" + types, nullptr},
        {{"show"}, "show: DIR is missing", "show"},
        {{"show", board, board}, "show takes no " + board, "show"},
        {{"clear", board, board}, "clear takes no " + board, "clear"},
        {{"trace", board, "-x"}, "trace takes no -x", "trace"},
        {{"set", board}, "set: NAME=VALUE is missing", "set"},
        {{"set", board, "slot=2", "iocard=abc"}, "set: iocard=abc: abc is not a number", "set"},
        {{"set", board, "iocard=0x1g"}, "set: iocard=0x1g: 0x1g is not a number", "set"},
        {{"set", board, "iocard="}, "set: iocard=: the value is missing", "set"},
        {{"set", board, "iox1=-"}, "set: iox1=-: - is not a number", "set"},
        {{"set", board, "iox1=0x"}, "set: iox1=0x: 0x is not a number", "set"},
        {{"set", board, "iocard"}, "set: iocard: not NAME=VALUE", "set"},
        {{"set", board, "=1"}, "set: =1: not NAME=VALUE", "set"},
        {{"fault", board}, "fault: OP is missing", "fault"},
        {{"import", board}, "import: FILE is missing", "import"},
        {{"import", board, "-dump.txt"}, "import takes no -dump.txt", "import"},
        {{"defect", board}, "defect: NAME is missing", "defect"},
        {{"defects"}, "defects: --type T is missing", "defects"},
        {{"defects", "--type", "corvan", "--type", "velmora"}, "defects takes one --type T",
         "defects"},
        {{"defects", "--type", "corvan", "extra"}, "defects takes no extra", "defects"},
        {{"defects", "--type", "tractor"}, "no board type tractor" + types, nullptr},
        {{"coverage", "--type", "tractor"}, "no board type tractor" + types, nullptr},
        {{"coverage", "--dbg", "5"}, "--dbg takes a number 0..4, not 5", nullptr},
        {{"coverage", "--jobs"}, "--jobs needs a number 1..1024", nullptr},
        {{"coverage", "--jobs", "0"}, "--jobs takes a number 1..1024, not 0", nullptr},
        {{"diagnose", "--jobs", "0", "x.log"}, "--jobs takes a number 1..1024, not 0", nullptr},
        {{"diagnose", "--dbg", "4", "x.log"}, "--dbg takes a number 0..3, not 4", nullptr},
        {{"diagnose", "--pool", "401", "x.log"}, "--pool takes a number 2..400, not 401", nullptr},
        {{"coverage", "--fast"}, "coverage takes no --fast", "coverage"},
        {{"coverage", "--rates"}, "--rates needs a FILE", "coverage"},
        {{"coverage", "--calibrate", "0"}, "--calibrate takes a number 1..1000000, not 0", nullptr},
        {{"diagnose", "--type", "tractor", "x.log"}, "no board type tractor" + types, nullptr},
        {{"diagnose"}, "diagnose: LOG is missing", "diagnose"},
        {{"diagnose", "--json"}, "--json needs a FILE", "diagnose"},
        {{"diagnose", "x.log", "--rates"}, "--rates needs a FILE", "diagnose"},
        {{"diagnose", "--fast", "x.log"}, "diagnose takes no --fast", "diagnose"},
    };
    bool root_lock = fs::exists("/.lock");
    std::string cwd = diagtest::tempDir();
    diagtest::StartIo io;
    io.cwd = cwd;
    for (const auto &c : bad) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        diagtest::RunResult r = diagtest::runBinWith("boardsim", c.args, {}, io);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> err = diagtest::lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err[0], "boardsim: " + c.message);
        if (c.usage == nullptr) {
            EXPECT_EQ(err.size(), 1u) << r.err;
        } else {
            ASSERT_GE(err.size(), 2u);
            std::string usage = *c.usage == '\0' ? "create" : c.usage;
            EXPECT_EQ(err[1].rfind("usage: boardsim " + usage, 0), 0u) << r.err;
            // One command's usage names no other command.
            bool all = *c.usage == '\0';
            EXPECT_EQ(r.err.find("boardsim diagnose") != std::string::npos,
                      all || usage == "diagnose")
                << r.err;
        }
    }
    EXPECT_TRUE(fs::is_empty(cwd)) << "a refused command made a folder";
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(fs::exists("/.lock"), root_lock);
    EXPECT_EQ(diagtest::showBoard(board), before);
}

// Every command that works on a board says the same of a folder that holds
// none, and writes nothing into it.
TEST(BoardsimCli, AFolderWithoutABoardIsRefusedAlike)
{
    std::string empty = diagtest::tempDir();
    std::string missing = diagtest::tempDir() + "/none";
    std::string dump = diagtest::tempDir() + "/dump.txt";
    diagtest::writeFile(dump, "0000: 00\n");
    const std::vector<std::vector<std::string>> commands = {
        {"show"}, {"set", "slot=1"}, {"fault", "hilGetVpdData"}, {"clear"}, {"trace"},
        {"import", dump}, {"defect", "absent.vpd"},
    };
    // board.json that cannot be looked at is no missing one: the reason is given.
    std::string looped = diagtest::tempDir();
    ASSERT_EQ(symlink("board.json", (looped + "/board.json").c_str()), 0);
    // board.json there but no file: looked at fine, it is still no board.
    std::string folder_json = diagtest::tempDir();
    fs::create_directory(folder_json + "/board.json");
    // Nothing there, or a file, is said as it is, with the path as given.
    const struct {
        std::string dir;
        std::string why;
    } folders[] = {
        {empty, "not a board folder (no board.json)"},
        {"/etc", "not a board folder (no board.json)"},
        {missing, "No such file or directory"},
        {missing + "/../none", "No such file or directory"},
        {dump, "not a folder"},
        {dump + "/x", "Not a directory"},
        {looped, "board.json: Too many levels of symbolic links"},
        {folder_json, "not a board folder (no board.json)"},
    };
    for (const auto &f : folders) {
        for (const std::vector<std::string> &words : commands) {
            std::vector<std::string> args = words;
            args.insert(args.begin() + 1, f.dir);
            diagtest::RunResult r = runBoardsim(args);
            EXPECT_EQ(r.status, 1) << words[0];
            std::string sep = f.why.rfind("board.json", 0) == 0 ? "/" : ": ";
            EXPECT_EQ(r.err, "boardsim: " + f.dir + sep + f.why + "\n") << words[0];
        }
    }
    EXPECT_TRUE(fs::is_empty(empty));
    EXPECT_FALSE(fs::exists(missing));
}

// "--" ends the options: a folder or a file whose name begins with "-" is
// taken after it, and only there.
TEST(BoardsimCli, DoubleDashEndsTheOptions)
{
    std::string cwd = diagtest::tempDir();
    diagtest::StartIo io;
    io.cwd = cwd;
    auto boardsimIn = [&](const std::vector<std::string> &args) {
        return diagtest::runBinWith("boardsim", args, {}, io);
    };
    ASSERT_EQ(boardsimIn({"create", "--", "-b", "--type", "velmora"}).status, 0);
    EXPECT_TRUE(fs::exists(cwd + "/-b/board.json"));
    EXPECT_EQ(boardsimIn({"show", "--", "-b"}).out.rfind("type=velmora\n", 0), 0u);
    EXPECT_EQ(boardsimIn({"show", "./-b"}).out.rfind("type=velmora\n", 0), 0u);
    ASSERT_EQ(boardsimIn({"set", "--", "-b", "iocard=0"}).status, 0);
    EXPECT_EQ(diagtest::shownValue(cwd + "/-b", "iocard"), "0");

    diagtest::RunResult dump = runLink("vpdRead", {"-size", "10"}, cwd + "/-b");
    diagtest::writeFile(cwd + "/-dump.txt", dump.out);
    EXPECT_EQ(boardsimIn({"import", "-b", "-dump.txt"}).status, 1);
    EXPECT_EQ(boardsimIn({"import", "--", "-b", "--", "-dump.txt"}).status, 0);

    ASSERT_EQ(dump.status, 0);
    std::string refused = boardsimIn({"diagnose", "-none.log"}).err;
    EXPECT_EQ(refused.rfind("boardsim: diagnose takes no -none.log\n", 0), 0u) << refused;
    // After "--" it is a log, which the command then looks for.
    diagtest::RunResult d = boardsimIn({"diagnose", "--", "-none.log"});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err.rfind("boardsim: -none.log: ", 0), 0u) << d.err;
}

// help and --help print on standard output and succeed; help COMMAND gives
// that command's usage and what it does.
TEST(BoardsimCli, HelpNamesEveryCommandOrOne)
{
    diagtest::RunResult all = runBoardsim({"help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(runBoardsim({"--help"}).out, all.out);
    EXPECT_EQ(runBoardsim({"-h"}).out, all.out);
    for (const char *command : {"create", "show", "set", "fault", "clear", "trace", "import",
                                "defects", "defect", "coverage", "diagnose", "help"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(all.out.find(std::string("boardsim ") + command + " "), std::string::npos);
        diagtest::RunResult one = runBoardsim({"help", command});
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.err, "");
        std::vector<std::string> out = diagtest::lines(one.out);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0].rfind(std::string("usage: boardsim ") + command + " ", 0), 0u);
        EXPECT_EQ(out.back().rfind(std::string(command) + ": ", 0), 0u) << one.out;
        // Its usage is the one a usage error of that command shows.
        EXPECT_NE(all.out.find(out[0].substr(strlen("usage: "))), std::string::npos);
        // COMMAND --help asks for the same, also where a folder comes first.
        for (const char *ask : {"--help", "-h"}) {
            diagtest::RunResult asked = runBoardsim({command, ask});
            EXPECT_EQ(asked.status, 0) << ask;
            EXPECT_EQ(asked.out, one.out) << ask;
            EXPECT_EQ(asked.err, "") << ask;
        }
    }
    for (const std::string &line : diagtest::lines(all.out))
        EXPECT_LE(line.size(), 79u) << line;
}

// help fault lists the platform operations, all of them in the table's
// order, each line filled as far as the width allows.
TEST(BoardsimCli, HelpFaultNamesEveryOperation)
{
    diagtest::RunResult r = runBoardsim({"help", "fault"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = diagtest::lines(r.out);
    size_t first = 0;
    while (first < out.size() && out[first].rfind("operations:", 0) != 0)
        ++first;
    ASSERT_LT(first, out.size()) << r.out;
    std::vector<std::string> names;
    size_t last = first;
    for (; last < out.size() && (last == first || out[last].rfind(" ", 0) == 0); ++last) {
        const std::string &line = out[last];
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.rfind(last == first ? "operations: " : "            ", 0), 0u) << line;
        std::istringstream words(line.substr(strlen("operations:")));
        for (std::string w; words >> w;)
            names.push_back(w);
        // The next line's first name would not have fitted on this one.
        if (last + 1 < out.size() && out[last + 1].rfind(" ", 0) == 0) {
            std::istringstream next(out[last + 1]);
            std::string w;
            next >> w;
            EXPECT_GT(line.size() + 1 + w.size(), 79u) << line;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sysModInit", "sysModClose", "sysctrl_get_mmi",
                                               "sysctrl_set_mmi", "sysctrl_reqt_i2csvc",
                                               "hilGetVpdData", "hilSetVpdData", "hilGetMMIData",
                                               "hilSetMMIData", "hilGetIOXinfo"}));
    EXPECT_GT(last - first, 1u) << "the names take more than one line";
    EXPECT_EQ(out.back(), "fault: makes the matching calls of OP (only the Nth of each run) return R");
    // Only the command that takes an OP lists them.
    EXPECT_EQ(runBoardsim({"help", "show"}).out.find("operations:"), std::string::npos);
    EXPECT_EQ(runBoardsim({"help"}).out.find("operations:"), std::string::npos);
}

TEST(BoardsimCli, VersionIsTheProjectVersion)
{
    diagtest::RunResult r = runBoardsim({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("boardsim ") + DIAG_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    // Only alone: with a board folder after it, it is no command.
    EXPECT_EQ(runBoardsim({"--version", diagtest::tempDir()}).status, 1);
}

TEST(BoardsimCli, IdBytesChooseOrOverrideTheType)
{
    std::string dir = diagtest::tempDir() + "/b";
    ASSERT_EQ(runBoardsim({"create", dir, "--id", "0x9f", "--ext-id", "24"}).status, 0);
    std::string out = diagtest::showBoard(dir);
    EXPECT_EQ(out.rfind("type=velmora\nboard_id=0x9f\next_id=0x18\niocard=1\nslot=1\n", 0), 0u)
        << out;

    ASSERT_EQ(runBoardsim({"create", dir, "--force", "--type", "corvan", "--ext-id", "0"}).status,
              0);
    // The bytes of bits in hexadecimal, counts and switches in decimal.
    EXPECT_EQ(diagtest::showBoard(dir),
              "type=corvan\nboard_id=0x80\next_id=0x00\niocard=1\nslot=1\n"
              "enet_select=0\ncpld_int_mask=0x12\ncpld_int_status=0x04\ni2c_select=0x00\n"
              "special=0xca\niox1=0x35\niox2=0xa0\nmm_control=0x21\nmm_ext_control=0x03\n"
              "mm_status=0x0a\nmm_diag_status=0x5c\ncut_sp5_iox1b3=0\ncut_sp6_iox1b2=0\n"
              "cut_iox1b1_sp2=0\ncut_iox1b0_sp3=0\n");
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ExtID(0x0)"), std::string::npos) << r.out;
}

TEST(BoardsimCli, SetChangesAllOrNothing)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    EXPECT_EQ(runBoardsim({"set", dir, "enet_select=1", "iocard=0x0"}).status, 0);
    std::string before = diagtest::showBoard(dir);
    EXPECT_NE(before.find("enet_select=1\n"), std::string::npos);
    EXPECT_NE(before.find("iocard=0\n"), std::string::npos);
    for (const char *bad : {"fc_pre_n=1", "enet_select=2", "slot=-1", "slot=", "slot"}) {
        diagtest::RunResult r = runBoardsim({"set", dir, "slot=5", bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
    EXPECT_EQ(diagtest::showBoard(dir), before);
}

TEST(BoardsimCli, FaultRulesReachRunsUntilCleared)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    ASSERT_EQ(runBoardsim({"fault", dir, "hilGetIOXinfo", "--match", "reg=16", "--result", "-5"})
                  .status,
              0);
    ASSERT_EQ(runBoardsim({"fault", dir, "hilSetVpdData", "--nth", "2"}).status, 0);
    EXPECT_NE(diagtest::showBoard(dir).find("fault hilGetIOXinfo --match reg=16 --result -5\n"
                             "fault hilSetVpdData --nth 2 --result -1\n"),
              std::string::npos);
    const struct {
        std::vector<std::string> words;
        const char *names;  // what the message must name
    } bad[] = {
        {{"hilPoke"}, "hilPoke"},
        {{"hilGetIOXinfo", "--match", "size=1"}, "size"},
        {{"hilGetIOXinfo", "--match"}, "--match"},
        {{"hilGetIOXinfo", "--match", "reg=0x1z"}, "reg=0x1z"},
        {{"hilGetIOXinfo", "--nth", "-1"}, "-1"},
        // A rule without --nth fails every matching call; the first call is the 1st.
        {{"hilGetIOXinfo", "--nth", "0"}, "--nth takes a count 1..2147483647, not 0"},
        {{"hilGetIOXinfo", "--nth", "two"}, "two"},
        {{"hilGetIOXinfo", "--result"}, "--result"},
        {{"hilGetIOXinfo", "--result", "4294967296"}, "4294967296"},
        {{"hilGetIOXinfo", "--count", "1"}, "--count"},
    };
    for (const auto &c : bad) {
        std::vector<std::string> args = {"fault", dir};
        args.insert(args.end(), c.words.begin(), c.words.end());
        diagtest::RunResult r = runBoardsim(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.words);
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }

    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("get Ext board ID failed"), std::string::npos) << r.out;
    EXPECT_EQ(runBoardsim({"trace", dir}).out,
              "sysModInit -> 0\n"
              "hilGetIOXinfo reg=17 data=0x80 -> 0\n"
              "hilGetIOXinfo reg=16 -> -5\n"
              "sysModClose -> 0\n");

    ASSERT_EQ(runBoardsim({"clear", dir}).status, 0);
    EXPECT_EQ(diagtest::showBoard(dir).find("fault"), std::string::npos);
    EXPECT_EQ(runLink("embeddedDiag", {}, dir).status, 0);
}

TEST(BoardsimCli, TraceShowsTheLastRealRun)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    diagtest::RunResult t = runBoardsim({"trace", dir});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "") << "a board that never ran has no trace";
    std::string image = readFile(dir + "/vpd.bin");

    ASSERT_EQ(runLink("vpdRead", {"-offset", "ff0", "-size", "10"}, dir).status, 0);
    ASSERT_EQ(runLink("embeddedDiag", {}, dir).status, 0);
    std::vector<std::string> trace = diagtest::lines(runBoardsim({"trace", dir}).out);
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace.front(), "sysModInit -> 0");
    EXPECT_EQ(trace[3], "sysctrl_get_mmi cmd=20 len=1 data=0x01 -> 0");
    EXPECT_EQ(trace.back(), "sysModClose -> 0");
    EXPECT_EQ(readFile(dir + "/vpd.bin"), image) << "the memory test puts the VPD back";

    ASSERT_EQ(runBoardsim({"fault", dir, "sysModInit", "--result", "-3"}).status, 0);
    EXPECT_EQ(runLink("embeddedDiag", {}, dir).status, 1);
    EXPECT_EQ(runBoardsim({"trace", dir}).out, "sysModInit -> -3\nsysModClose -> 0\n");
}

// What is printed into a full disk is lost, and the command says so.
TEST(BoardsimCli, OutputThatCannotBeWrittenFails)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runLink("vpdRead", {"-size", "10"}, dir).status, 0);  // a trace to show
    for (std::vector<std::string> args :
         {std::vector<std::string>{"show", dir}, {"trace", dir}, {"--help"}}) {
        diagtest::RunResult r = diagtest::runBinToFullDisk("boardsim", args, {});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "boardsim: cannot write standard output: No space left on device\n")
            << args[0];
    }
}

// boardsim under strace with its `options` (an injected fault), through the
// emulator if there is one; standard output dropped, standard error into
// `errors`. The wait status.
int boardsimUnderStrace(const std::string &options, const std::string &args,
                        const std::string &errors)
{
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" /usr/bin/strace -qq "
                          "-o /dev/null " + options;
    for (const std::string &w : diagtest::emulatorWords())
        command += " " + w;
    command += std::string(" ") + DIAG_BIN_DIR + "/boardsim " + args + " >/dev/null 2>" + errors;
    return std::system(command.c_str());
}

// A JSON file that cannot be written whole gives the system's reason.
TEST(BoardsimCli, AJsonFileThatCannotBeWrittenSaysWhy)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::string log = diagtest::tempDir() + "/run.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {}, diagtest::makeBoardDir("corvan")).out);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"diagnose", "--json", "/dev/full", log},
          {"coverage", "--type", "corvan", "--dbg", "0", "--json", "/dev/full"}}) {
        diagtest::RunResult r = runBoardsim(args);
        EXPECT_EQ(r.status, 1) << args[0];
        std::vector<std::string> err = diagtest::lines(r.err);
        ASSERT_FALSE(err.empty()) << args[0];
        EXPECT_EQ(err.back(), "boardsim: /dev/full: No space left on device") << r.err;
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file";

    // A link is written through, not replaced by a file.
    std::string linked = diagtest::tempDir();
    std::string target = linked + "/target.json";
    std::string link = linked + "/link.json";
    ASSERT_EQ(symlink("target.json", link.c_str()), 0);
    diagtest::RunResult r = runBoardsim({"diagnose", "--json", link, log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(readFile(target).find("\"verdict\": \"healthy\""), std::string::npos) << readFile(target);

    // Each reason as the system gave it: putting the file in place fails with EPERM
    // (only the JSON's temporary is renamed into place).
    if (access("/usr/bin/strace", X_OK) != 0 || access("/bin/sh", X_OK) != 0)
        GTEST_SKIP() << "no strace, or no shell to run it from";
    std::string dir = diagtest::tempDir();
    std::string json = dir + "/verdict.json";
    std::string errors = dir + "/stderr";
    int ws = boardsimUnderStrace("-e inject=rename,renameat,renameat2:error=EPERM",
                                 "diagnose --json " + json + " " + log, errors);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << ws;
    EXPECT_EQ(readFile(errors), "boardsim: " + json + ": Operation not permitted\n");
    // Neither the file nor its temporary is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);

}

// A JSON file whose new content does not all go out keeps what it held,
// and no temporary is left beside it; one written keeps its mode, and a
// new one is made readable by all (its temporary is not). (A
// diagnosis runs the tool on boards whose files a size limit would cut
// short; the rename refused above shows its JSON left as it was.)
TEST(BoardsimCli, AJsonFileThatCannotBeWrittenWholeKeepsWhatItHeld)
{
    std::string dir = diagtest::tempDir();
    std::string json = dir + "/out.json";
    diagtest::writeFile(json, "what it held\n");
    ASSERT_EQ(chmod(json.c_str(), 0640), 0);
    const std::vector<std::string> coverage = {"coverage", "--type", "velmora", "--dbg", "0",
                                               "--json", json};
    diagtest::StartIo io;
    io.limits = {{RLIMIT_FSIZE, 16384}};  // room for what it prints, not for the dictionary
    io.ignored = {SIGXFSZ};
    diagtest::RunResult r = diagtest::runBinWith("boardsim", coverage, {}, io);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = diagtest::lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "boardsim: " + json + ": File too large") << r.err;
    EXPECT_TRUE(readFile(json) == "what it held\n") << "the file was written over";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    std::string log = diagtest::tempDir() + "/run.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {}, diagtest::makeBoardDir("corvan")).out);
    for (const std::vector<std::string> &args :
         {coverage, std::vector<std::string>{"diagnose", log, "--json", json}}) {
        r = runBoardsim(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(json).rfind("{\n", 0), 0u) << args[0];
        struct stat st {};
        ASSERT_EQ(stat(json.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << args[0];
    }
    std::string fresh = dir + "/new.json";
    r = runBoardsim({"diagnose", log, "--json", fresh});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A JSON file that cannot be made says why: a folder in its place, or a
// name too long for its temporary beside it.
TEST(BoardsimCli, AJsonFileThatCannotBeMadeSaysWhy)
{
    std::string dir = diagtest::tempDir();
    std::string log = dir + "/run.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {}, diagtest::makeBoardDir("corvan")).out);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {dir + "/folder", "Is a directory"},
        {dir + "/" + std::string(250, 'j'), "File name too long"},
    };
    for (const auto &c : cases) {
        diagtest::RunResult r = runBoardsim({"diagnose", log, "--json", c.path});
        EXPECT_EQ(r.status, 1) << c.why;
        std::vector<std::string> err = diagtest::lines(r.err);
        ASSERT_FALSE(err.empty()) << c.why;
        EXPECT_EQ(err.back(), "boardsim: " + c.path + ": cannot write: " + c.why);
    }
}

// A board file that ends before the size it had when it was opened (cut
// short meanwhile, outside the lock) is an input error, said as one.
TEST(BoardsimCli, ABoardFileThatEndsEarlyIsAnInputError)
{
    if (access("/usr/bin/strace", X_OK) != 0 || access("/bin/sh", X_OK) != 0)
        GTEST_SKIP() << "no strace, or no shell to run it from";
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string errors = diagtest::tempDir() + "/stderr";
    // Every read of board.json finds its end.
    int ws = boardsimUnderStrace("-P " + dir + "/board.json -e trace=read -e inject=read:retval=0",
                                 "show " + dir, errors);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << ws;
    EXPECT_EQ(readFile(errors), "boardsim: " + dir + "/board.json: cannot read: Input/output error\n");
}

// The words boardsim takes that look close to ones it refuses.
TEST(BoardsimCli, ArgumentRulesTakeWhatTheySay)
{
    std::string board = diagtest::makeBoardDir("corvan");
    diagtest::RunResult set = runBoardsim({"set", board, "iox1=0X10"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(diagtest::shownNumber(board, "iox1"), 16);

    std::string text = runLink("embeddedDiag", {"-dbg", "3"}, board).out;
    std::string log = diagtest::tempDir() + "/dbg3.log";
    diagtest::writeFile(log, text);
    diagtest::RunResult file = runBoardsim({"diagnose", "--dbg", "3", log});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("embeddedDiag -dbg 3 on a corvan board"), std::string::npos)
        << file.out;

    // "-" is standard input, named as such.
    FILE *in = fopen(log.c_str(), "r");
    ASSERT_NE(in, nullptr);
    diagtest::StartIo io;
    io.in_fd = fileno(in);
    diagtest::RunResult piped = diagtest::runBinWith("boardsim", {"diagnose", "-"}, {}, io);
    fclose(in);
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string expect = file.out;
    for (size_t at; (at = expect.find(log)) != std::string::npos;)
        expect.replace(at, log.size(), "(standard input)");
    EXPECT_EQ(piped.out, expect);
}

TEST(BoardsimCli, RunsOnOneBoardTakeTurns)
{
    // The waiting run is seen in /proc/locks; without it the wait below
    // would never see it.
    ASSERT_TRUE(std::ifstream("/proc/locks").is_open())
        << "no /proc/locks: is proc mounted, with file locking in the kernel?";
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string image = readFile(dir + "/vpd.bin");

    // A run waits while the board is held, and finishes once it is let go.
    std::string err;
    int lock = boardsim::lockBoardDir(dir, err);
    ASSERT_GE(lock, 0) << err;
    std::atomic<bool> done = false;
    diagtest::RunResult held;
    std::thread waiting([&] {
        held = runLink("embeddedDiag", {}, dir);
        done = true;
    });
    // Waiting is seen, not guessed from a delay: the kernel lists the run's
    // blocked request on the lock file until the lock is let go.
    EXPECT_TRUE(diagtest::seeLockWaiter(dir + "/.lock", done)) << "the run did not wait for the lock";
    EXPECT_FALSE(done) << "the run finished while the board was held";
    boardsim::unlockBoardDir(lock);
    waiting.join();
    EXPECT_EQ(held.status, 0) << held.out << held.err;

    diagtest::RunResult a, b;
    std::thread first([&] { a = runLink("embeddedDiag", {}, dir); });
    std::thread second([&] { b = runLink("embeddedDiag", {}, dir); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_EQ(readFile(dir + "/vpd.bin"), image);
}

}  // namespace
