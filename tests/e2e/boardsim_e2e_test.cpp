// The boardsim tool on board folders, and real runs of the diagnostic tool
// on the boards it makes.
#include "diag_test.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

    std::string other = diagtest::tempDir();
    std::ofstream(other + "/notes.txt") << "keep me";
    EXPECT_EQ(runBoardsim({"create", other, "--type", "corvan", "--force"}).status, 1);
    EXPECT_EQ(readFile(other + "/notes.txt"), "keep me");
    EXPECT_FALSE(fs::exists(other + "/board.json"));
}

TEST(BoardsimCli, BadArgumentsGiveUsage)
{
    std::string dir = diagtest::tempDir() + "/b";
    const struct {
        std::vector<std::string> args;
        const char *names;  // the word the message names, if the usage alone is not enough
    } bad[] = {
        {{}, nullptr},
        {{"frobnicate", dir}, nullptr},
        {{"create", dir}, "--type"},
        {{"create", dir, "--id", "0x80"}, "--ext-id"},
        {{"create", dir, "--type"}, "--type"},
        {{"create", dir, "--type", "corvan", "--ext-id", "256"}, "256"},
        {{"create", dir, "--type", "corvan", "--id"}, "--id"},
        {{"create", dir, "--type", "corvan", "--id", "0x8g"}, "0x8g"},
        {{"create", dir, "--type", "corvan", "--size", "4"}, "--size"},
        // An empty name would put the folder's lock at the root.
        {{"create", "", "--type", "corvan"}, "folder"},
        {{"show"}, nullptr},
        {{"clear", dir, dir}, nullptr},
    };
    bool root_lock = fs::exists("/.lock");
    for (const auto &c : bad) {
        diagtest::RunResult r = runBoardsim(c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << testing::PrintToString(c.args);
        if (c.names != nullptr) {
            std::string message = r.err.substr(0, r.err.find("usage:"));
            EXPECT_NE(message.find(c.names), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(runBoardsim({"create", dir, "--type", "tractor"}).status, 1);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(fs::exists("/.lock"), root_lock);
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
    EXPECT_EQ(diagtest::showBoard(dir), "type=corvan\nboard_id=0x80\next_id=0x00\niocard=1\nslot=1\n"
                         "enet_select=0\ncpld_int_mask=18\ncpld_int_status=4\ni2c_select=0\n"
                         "special=202\niox1=53\niox2=160\nmm_control=33\nmm_ext_control=3\n"
                         "mm_status=10\nmm_diag_status=92\ncut_sp5_iox1b3=0\ncut_sp6_iox1b2=0\n"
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
    EXPECT_NE(diagtest::showBoard(dir).find("fault hilGetIOXinfo --match reg=16 --nth 0 --result -5\n"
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

TEST(BoardsimCli, RunsOnOneBoardTakeTurns)
{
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the run did not wait for the lock";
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
