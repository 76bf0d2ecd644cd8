// boardsim defects, defect, coverage and diagnose as a user runs them, and
// the built commands on boards with defects.
#include "diag_test.h"

#include <filesystem>

namespace fs = std::filesystem;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// Every file of a board folder, to show that a refused command wrote nothing.
std::vector<std::pair<std::string, std::string>> folderFiles(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            out.emplace_back(e.path().filename().string(), readFile(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BoardsimDefects, ListNamesEachDefectWithItsDescription)
{
    diagtest::RunResult r = runBoardsim({"defects", "--type", "quendel"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line :
         {"iox1.b3=0                    iox1 bit 3 stuck at 0\n",
          "wire.reset=open              reset line (IOX 0 bit 3) open",
          "absent.seeprom2              SEEPROM 2 at I2C address 0x53 does not acknowledge\n",
          "seeprom4.checksum=bad        SEEPROM 4's VPD area fails its checksum\n",
          // The memory test reads the first 128 bytes of each device.
          "cell.seeprom0.0x07f.b7=1     seeprom0 byte 0x07f bit 7 stuck at 1\n",
          "cell.seeprom0.0x7fff.b0=0    seeprom0 byte 0x7fff bit 0 stuck at 0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(r.out.find("cut_"), std::string::npos);
    EXPECT_EQ(r.out.find("bad_checksum"), std::string::npos);
    r = runBoardsim({"defects", "--type", "velmora2"});
    // The chunks of Velmora2's transfers end at 111, 223 and 255.
    for (const char *cell : {"cell.vpd.0x06f.b0=0", "cell.vpd.0x070.b0=0", "cell.vpd.0x0df.b0=0",
                             "cell.vpd.0x0e0.b0=0", "cell.vpd.0x0ff.b0=0"})
        EXPECT_NE(r.out.find(cell), std::string::npos) << cell;
}

// A defect acts on every command, stays in board.json, and is cleared with
// the fault rules.
TEST(BoardsimDefects, DefectReachesEveryCommandUntilCleared)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runBoardsim({"defect", dir, "cell.vpd.0x010.b0=1", "absent.mm_status"}).status, 0);
    EXPECT_NE(readFile(dir + "/board.json").find("\"cell.vpd.0x010.b0=1\""), std::string::npos);
    std::string shown = runBoardsim({"show", dir}).out;
    EXPECT_NE(shown.find("defect cell.vpd.0x010.b0=1\ndefect absent.mm_status\n"), std::string::npos)
        << shown;

    diagtest::RunResult read = runLink("vpdRead", {"-offset", "10", "-size", "10"}, dir);
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out.substr(0, 9), "0010: 53 ") << read.out;  // 'S' of the serial, bit 0 stuck
    diagtest::RunResult diag = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(diag.status, 1);
    EXPECT_NE(diag.out.find("corvanMMI2CTest: I2C A device read failed.\n"), std::string::npos)
        << diag.out;
    EXPECT_NE(diag.out.find("embeddedVPDPatternTest: Failed compare. Pat = 0xaa\n"),
              std::string::npos);

    ASSERT_EQ(runBoardsim({"clear", dir}).status, 0);
    EXPECT_EQ(runBoardsim({"show", dir}).out.find("defect "), std::string::npos);
    diag = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(diag.status, 0) << diag.out;
}

TEST(BoardsimDefects, BadInputIsRefusedWithNothingWritten)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    auto before = folderFiles(dir);
    std::string binary = diagtest::tempDir() + "/log.bin";
    diagtest::writeFile(binary, std::string("Embedded IO Card Check Passed\n\0\x01\x02", 33));
    std::string notrun = diagtest::tempDir() + "/notes.txt";
    diagtest::writeFile(notrun, "# uptime\n 10:02:11 up 3 days\n# ");
    std::string empty = diagtest::tempDir() + "/empty.txt";
    diagtest::writeFile(empty, "");
    const struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"defect", dir, "iox9.b0=1"}, "a velmora board has no defect iox9.b0=1"},
        {{"defect", dir, "absent.seeprom2"},
         "absent.seeprom2 is a defect of a quendel board, not of a velmora board"},
        {{"defect", dir, "fc_pre_n.b0=1", "wire.nowhere=open"}, "wire.nowhere=open"},
        {{"diagnose", "--type", "velmora", binary}, "a binary file"},
        {{"diagnose", "--type", "velmora", notrun}, "not the output of embeddedDiag -dbg 1 on a velmora board"},
        {{"diagnose", "--type", "velmora", empty}, "the log is empty"},
        {{"diagnose", "--type", "velmora", dir + "/missing.txt"}, "cannot read"},
        {{"diagnose", "--type", "tractor", empty}, "no board type tractor"},
        {{"defects", "--type", "tractor"}, "no board type tractor"},
        {{"coverage", "--dbg", "7"}, "--dbg takes a number 0..4"},
    };
    for (const auto &c : bad) {
        diagtest::RunResult r = runBoardsim(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    EXPECT_EQ(folderFiles(dir), before);
    // A board.json naming a defect its type lacks is refused when loaded.
    std::string text = readFile(dir + "/board.json");
    diagtest::writeFile(dir + "/board.json",
                        text.substr(0, 2) + "\"defects\": [\"wire.reset=open\"],\n" + text.substr(2));
    diagtest::RunResult r = runBoardsim({"show", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wire.reset=open is a defect of a quendel board"), std::string::npos)
        << r.err;
}

// A board's output saved with the shell around it is diagnosed from the file.
TEST(BoardsimDefects, DiagnoseNamesTheDefectBehindAFieldLog)
{
    std::string dir = diagtest::makeBoardDir("quendel");
    ASSERT_EQ(runBoardsim({"defect", dir, "absent.iox2"}).status, 0);
    diagtest::RunResult diag = runLink("embeddedDiag", {"-dbg", "1"}, dir);
    ASSERT_EQ(diag.status, 1);
    std::string log = diagtest::tempDir() + "/field.log";
    diagtest::writeFile(log, "# embeddedDiag -dbg 1\n" + diag.out + "# echo $?\n1\n# ");
    diagtest::RunResult r = runBoardsim({"diagnose", "--type", "quendel", log});
    ASSERT_EQ(r.status, 0) << r.err;
    // The MMI test's failure line does not say which expander failed to
    // answer: all four print the same.
    std::vector<std::string> out = diagtest::lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    EXPECT_EQ(out[0], "quendel: 4 candidates print exactly this log at -dbg 1, most likely first:");
    for (int unit = 0; unit < 4; ++unit)
        EXPECT_EQ(out[1 + unit].substr(0, 15), "  absent.iox" + std::to_string(unit) + "  ");

    diag = runLink("embeddedDiag", {}, diagtest::makeBoardDir("quendel"));
    diagtest::writeFile(log, diag.out);
    r = runBoardsim({"diagnose", "--type", "quendel", "--dbg", "0", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the log is a healthy board's output at -dbg 0"), std::string::npos)
        << r.out;
}

// The figures of a small model, the same on the host and on the target.
TEST(BoardsimDefects, CoverageFiguresAreStable)
{
    std::string json = diagtest::tempDir() + "/dictionary.json";
    diagtest::RunResult r =
        runBoardsim({"coverage", "--type", "velmora", "--type", "quendel2", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "embeddedDiag -dbg 1, one run per single defect on a fresh board\n"
              "\n"
              "type      defects detected  identical  differs  damage classes largest  detected largest\n"
              "                             (passes) (passes)                   class   classes of them\n"
              "velmora       202       90        111        1       0      51     111        49      16\n"
              "quendel2       97       12         85        0       0      12      85        11       2\n"
              "\n"
              "first failing step of the detected defects:\n"
              "  velmora   board identification 10, IO Card Check 1, VPD Memory Test 34, I2C Test 9, MMI Test 36\n"
              "  quendel2  board identification 8, IO Card Check 1, VPD Memory Test 3\n"
              "\n"
              "what the runs left changed, by register or image (defects):\n"
              "  velmora   nothing\n"
              "  quendel2  nothing\n");
    EXPECT_NE(r.err.find("boardsim coverage: 301 runs"), std::string::npos) << r.err;
    std::string dict = readFile(json);
    EXPECT_NE(dict.find("{\"name\": \"fc_pre_n.b0=1\", \"about\": \"fc_pre_n bit 0 stuck at 1\", "
                        "\"class\": "),
              std::string::npos);
    EXPECT_NE(dict.find("\"status\": 1, \"first_failed_step\": \"VPD Memory Test\",\n"
                        "         \"differs\": [\"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\", "
                        "\"+Embedded VPD Memory Test Failed\", \"-Embedded VPD Memory Test Passed\"]"),
              std::string::npos);
}

}  // namespace
