// vpdWrite run through its link: what vpd.bin holds afterwards, what is
// printed and the exit status.
#include "vpd_e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace {

// Printed last by a run that succeeds, even after parse reports. Failure cases compare the whole
// output, so they also prove that it is absent.
const std::string SUCCESS = "cmdEmbeddedVpdWrite: Successfully Done.\n";

TEST(VpdWriteEndToEnd, UpdateChangesOnlyTheNamedBytes)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    std::vector<uint8_t> expect = vpde2e::vpdOf(dir);
    // Bytes after an address go to consecutive offsets, so "10: 41 42" sets 0x10 and 0x11, and
    // 0xff is the last of the 256 bytes. The file also holds a line starting with a semicolon and
    // a CRLF ending, neither of which may cause a report.
    expect[0x10] = 0x41, expect[0x11] = 0x42, expect[0xff] = 0x0a;
    std::string file = diagtest::dataFile("; test\n10: 41 42\r\nff: 0a\n");
    // Both spellings of the option run on the same board. The second run stores the same bytes
    // again, so one expected image serves for both.
    for (const char *opt : {"-tfile", "-tfilename"}) {
        diagtest::RunResult r = diagtest::runLink("vpdWrite", {"-dev", "1", opt, file}, dir);
        EXPECT_EQ(r.out, SUCCESS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(vpde2e::vpdOf(dir), expect);
    }
    // Two runs were made but one run's calls are expected, so each run's trace replaces the last.
    // Changing three bytes still reads all 256 and writes all 256 back, which is how the other
    // bytes survive.
    EXPECT_EQ(diagtest::readFile(dir + "/trace.txt"),
              "sysModInit -> 0\n"
              "hilGetIOXinfo reg=17 data=0x80 -> 0\n"
              "hilGetIOXinfo reg=16 data=0x18 -> 0\n"
              "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0\n"
              "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0\n"
              "hilSetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0\n"
              "sysModClose -> 0\n");
}

TEST(VpdWriteEndToEnd, InitFillsTheDevice)
{
    // The shown text is the fill value padded to two places with a blank, hence " 0" for Quendel2.
    // The longer spelling -initvpdX is accepted as well.
    const struct {
        const char *type;
        const char *opt;
        uint8_t fill;
        size_t reach;
        const char *shown;
    } cases[] = {
        {"corvan", "-initvpd", 0x20, 4096, "20"},
        {"velmora2", "-initvpdX", 0x20, 256, "20"},
        {"corvan2", "-initvpd", 0x20, 2728, "20"},
        {"quendel2", "-initvpd", 0x00, 4096, " 0"},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<uint8_t> expect = vpde2e::vpdOf(dir);
        // Bytes past the reach keep their old content: on Corvan2 the fill stops after 2728 bytes
        // and the rest must match the image read before the run.
        std::fill(expect.begin(), expect.begin() + c.reach, c.fill);
        // The data file does not exist, yet the run succeeds: with an init option the file is not
        // needed, and its absence must not fail the command.
        diagtest::RunResult r =
            diagtest::runLink("vpdWrite", {c.opt, "-tfile", "/nonexistent"}, dir);
        EXPECT_EQ(r.out, std::string("embeddedVpdWrite: VPD initialzed with 0x") + c.shown +
                             ".\n"
                             "embeddedVpdWrite: Done.\n" +
                             SUCCESS)
            << c.type;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(vpde2e::vpdOf(dir), expect) << c.type;
    }
}

// What the parser reports does not fail the command; the image is written
// back with the bytes it did store. Corvan2 transfers reach 2728 bytes, so
// its file may name no byte past them.
TEST(VpdWriteEndToEnd, DataFileReportsStillWriteBack)
{
    const struct {
        const char *type;
        std::string text;
        std::map<int, uint8_t> bytes;  // the bytes that change
        std::string out;
    } cases[] = {
        {"corvan", "AA BB\n\nzz\n", {},
         "cmdEmbeddedVpdUpdate: parse error on line 1\n"
         "cmdEmbeddedVpdUpdate: parse error on line 1\n"
         "cmdEmbeddedVpdUpdate: parse error on line 3\n"},
        {"corvan2", "aa7: 01 02 03\nf00: 04\n", {{0xaa7, 0x01}},
         "cmdEmbeddedVpdUpdate: address 0xaa8 out of range on line 1\n"
         "cmdEmbeddedVpdUpdate: address 0xf00 out of range on line 2\n"},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        std::vector<uint8_t> expect = vpde2e::vpdOf(dir);
        for (const auto &[at, v] : c.bytes)
            expect[at] = v;
        diagtest::RunResult r =
            diagtest::runLink("vpdWrite", {"-tfile", diagtest::dataFile(c.text)}, dir);
        EXPECT_EQ(r.out, c.out + SUCCESS) << c.type;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(vpde2e::vpdOf(dir), expect) << c.type;
    }
}

TEST(VpdWriteEndToEnd, FailuresLeaveTheStatedContent)
{
    // F, D and L in the arguments stand for a good data file, a folder and a file with an overlong
    // line. In the first row no file is named, so the message has two blanks where the name would
    // be.
    const struct {
        std::vector<std::string> fault;  // after DIR; empty for none
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, {},
         "cmdEmbeddedVpdUpdate: Open file  failed\n"
         "embeddedVpdWrite: Failed to update VPD \n"},
        {{"hilGetVpdData"}, {"-tfile", "F"}, "embeddedVpdWrite: Failed to read VPD \n"},
        {{"hilSetVpdData"}, {"-tfile", "F"}, "embeddedVpdWrite: Failed to write VPD \n"},
        {{"hilSetVpdData"}, {"-initvpd"}, "embeddedVpdWrite: Failed to restore VPD data\n"},
        {{"sysctrl_get_mmi", "--match", "cmd=7"}, {"-initvpd"},
         "embeddedVpdWrite: sysctrl_get_mmi(GET_SLOTID) failed\n"},
        {{"sysModInit"}, {"-initvpd"}, "cmdEmbeddedVpdWrite: sysModInit() failed.\n"},
        // A file that cannot be read to its end is not half applied.
        {{}, {"-tfile", "D"},
         "cmdEmbeddedVpdUpdate: Read file D failed\n"
         "embeddedVpdWrite: Failed to update VPD \n"},
        {{}, {"-tfile", "L"},
         "cmdEmbeddedVpdUpdate: line 2 is longer than 1048576 characters\n"
         "embeddedVpdWrite: Failed to update VPD \n"},
    };
    std::string file = diagtest::dataFile("10: 01\n");
    std::string folder = diagtest::tempDir();
    std::string longLine = diagtest::dataFile("10: 01\n" + std::string(1024 * 1024 + 1, '2') + "\n");
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir("velmora");
        std::vector<uint8_t> before = vpde2e::vpdOf(dir);
        if (!c.fault.empty())
            diagtest::boardsimOn(dir, {"fault"}, c.fault);
        std::vector<std::string> args = c.args;
        // Only a word that is exactly one of the three letters is replaced; options pass through
        // as they are.
        for (std::string &a : args)
            a = a == "F" ? file : a == "D" ? folder : a == "L" ? longLine : a;
        diagtest::RunResult r = diagtest::runLink("vpdWrite", args, dir);
        std::string want = c.out;
        // The folder's path is known only at run time, so it is put into the expected message
        // here. "file " is five characters long, which places the D at offset 5 of the match.
        if (size_t at = want.find("file D "); at != std::string::npos)
            want.replace(at + 5, 1, folder);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.status, 1) << c.out;
        // The board must be unchanged in every row, including those where the write itself is the
        // call that fails.
        EXPECT_EQ(vpde2e::vpdOf(dir), before) << c.out;
    }
}

// An input past 64 MiB (a device that never ends, say) is refused and the
// board is released unchanged.
TEST(VpdWriteEndToEnd, InputPast64MiBIsRefused)
{
    std::string sparse = diagtest::dataFile("10: 01\n");
    // Growing the file by truncate gives it a size of 67108865 bytes, one over the limit, without
    // writing them out.
    ASSERT_EQ(truncate(sparse.c_str(), (64LL << 20) + 1), 0);
    for (bool endless : {true, false}) {
        std::string dir = diagtest::makeBoardDir("velmora");
        std::vector<uint8_t> before = vpde2e::vpdOf(dir);
        std::string path = sparse;
        pid_t feeder = endless ? diagtest::feedFifo("10: 01\n", -1, path) : -1;
        diagtest::RunResult r = diagtest::runLink("vpdWrite", {"-tfile", path}, dir);
        // The feeder is a child process and has to be reaped. In the plain file case its pid is
        // -1, which waitpid would take to mean any child.
        if (feeder > 0)
            waitpid(feeder, nullptr, 0);
        EXPECT_EQ(r.out, "cmdEmbeddedVpdUpdate: file " + path +
                             " is larger than 67108864 bytes\n"
                             "embeddedVpdWrite: Failed to update VPD \n");
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(vpde2e::vpdOf(dir), before) << path;
    }
}

TEST(VpdWriteEndToEnd, Usage)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    std::vector<uint8_t> before = vpde2e::vpdOf(dir);
    // The second row gives a valid -initvpd before a -tfile that lacks its value.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-init"}, {"-initvpd", "-tfile"}, {"-dev"}}) {
        diagtest::RunResult r = diagtest::runLink("vpdWrite", args, dir);
        EXPECT_EQ(r.out, vpde2e::WRITE_USAGE) << args[0];
        EXPECT_EQ(r.status, 0);
    }
    // The arguments must all be checked before the board is written, or that row would have filled
    // the device before printing the usage.
    EXPECT_EQ(vpde2e::vpdOf(dir), before);
}

}  // namespace
