// boardsim defects and defect as a user runs them, the built commands on
// boards with defects, and bad input refused with nothing written
// (diagnose's and coverage's among it).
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

TEST(BoardsimDefects, ListNamesEachDefectWithItsDescriptionAndUnit)
{
    diagtest::RunResult r = runBoardsim({"defects", "--type", "quendel"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line :
         {"iox1.b3=0                    iox1 bit 3 stuck at 0 [iox1]\n",
          "control.b4=1                 control bit 4 stuck at 1 [mm_registers]\n",
          "wire.reset=open              reset line (IOX 0 bit 3) open",
          "absent.seeprom2              SEEPROM 2 at I2C address 0x53 does not acknowledge [seeprom2]\n",
          "seeprom4.checksum=bad        SEEPROM 4's VPD area fails its checksum [seeprom4]\n",
          // Every bit of every byte of every device, a line per device.
          "cell.seeprom0.0xNNN.bB=V     any bit B of any byte 0x000-0x7fff of seeprom0 stuck at V: "
          "524288 cells [seeprom0]\n",
          "cell.seeprom5.0xNNN.bB=V     any bit B of any byte 0x000-0x0ff of seeprom5 stuck at V: "
          "4096 cells [seeprom5]\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(r.out.find("cut_"), std::string::npos);
    EXPECT_EQ(r.out.find("bad_checksum"), std::string::npos);
    r = runBoardsim({"defects", "--type", "corvan"});
    // The slot pins of the bus B expander belong to it; the other slot
    // bits are the management module's.
    for (const char *line : {"slot.b2=1                    slot bit 2 stuck at 1 [iox2]\n",
                             "slot.b3=1                    slot bit 3 stuck at 1 [mm_registers]\n",
                             "ext_id.b0=1                  ext_id bit 0 stuck at 1 [id_straps]\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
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

// boardsim defect forces the stored byte where the stuck bit differs from
// it, and what the bit drives at the far end of its wire.
TEST(BoardsimDefects, DefectChangesTheStoredByteWhereTheBitDiffers)
{
    const struct {
        const char *defect, *reg;
        long long value;  // special 0xCA and iox1 0x35 as shipped
    } cases[] = {
        {"special.b0=1", "special", 0xCB},
        {"special.b1=1", "special", 0xCA},  // the bit already reads 1
        {"special.b3=0", "special", 0xC2},
        {"special.b5=1", "iox1", 0x3D},     // special bit 5 drives IOX1 bit 3
        {"wire.iox1b0_sp3=open", "special", 0xC2},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(runBoardsim({"defect", dir, c.defect}).status, 0) << c.defect;
        EXPECT_EQ(diagtest::shownNumber(dir, c.reg), c.value) << c.defect;
        // The self-test reads both ends of the loopback and puts back what
        // it read: it leaves them as the defect left them.
        long long iox1 = diagtest::shownNumber(dir, "iox1");
        long long special = diagtest::shownNumber(dir, "special");
        runLink("embeddedDiag", {"-dbg", "1"}, dir);
        EXPECT_EQ(diagtest::shownNumber(dir, "iox1"), iox1) << c.defect;
        EXPECT_EQ(diagtest::shownNumber(dir, "special"), special) << c.defect;
    }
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
        {{"diagnose", "--type", "velmora", notrun}, "not the output of the tool on a velmora board"},
        {{"diagnose", dir}, "a folder, not a log"},
        {{"diagnose", "/dev/zero"}, "larger than any run's output"},
        {{"diagnose", "--json", dir + "/no/verdict.json", notrun}, "cannot write"},
        {{"coverage", "--json", dir + "/no/dictionary.json"}, "cannot write"},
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
        EXPECT_EQ(r.err.find(" runs"), std::string::npos) << r.err;  // refused before the runs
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

}  // namespace
