// The Quendel board through the embeddedDiag, vpdRead and vpdWrite links,
// on boards in folders: the SEEPROM images seeprom0.bin to seeprom5.bin
// are compared byte for byte after every run.
#include "vpd_e2e_support.h"

#include <string>
#include <vector>

using diagtest::makeBoardDir;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// Each test runs the links on a board folder and checks the printed text, the exit status and the
// bytes of the images. The expectation lives in memory: imagesOf reads the six images, the test
// applies to that copy the changes the command should make, and sameImages compares the copy with
// the files. The copy has to be read before the command runs, or damage done by the command would
// become part of the expectation. Runs within a test share the folder, so each starts from what
// the one before left.
const char healthy[] =
    "Embedded IO Card Check Passed\n"
    "Embedded VPD Memory Test Passed\n"
    "Embedded I2C Test Skipped\n"
    "Embedded MMI Test Passed\n";
const char done[] = "quendelVpdRead: Done.\n";
const char written[] = "cmdEmbeddedVpdWrite: Successfully Done.\n";
// Bytes in devices 0 to 5, indexed by the -dev value. The last address is the size less one:
// 0x7fff on devices 0 and 1, 0xff on devices 2 to 5.
const unsigned sizes[] = {32768, 32768, 256, 256, 256, 256};

using Images = std::vector<std::vector<uint8_t>>;

std::string imagePath(const std::string &dir, int d)
{
    return dir + "/seeprom" + std::to_string(d) + ".bin";
}

// Element d holds the bytes of device d. The result is a copy, so later runs change the files but
// not an expectation already taken.
Images imagesOf(const std::string &dir)
{
    Images out;
    for (int d = 0; d < 6; ++d)
        out.push_back(diagtest::fileBytes(imagePath(dir, d)));
    return out;
}

// As cmp reports it: the first image and byte that differ.
testing::AssertionResult sameImages(const std::string &dir, const Images &want)
{
    Images got = imagesOf(dir);
    for (int d = 0; d < 6; ++d) {
        // Sizes are compared first because the byte loop indexes want by the length of got.
        if (got[d].size() != want[d].size())
            return testing::AssertionFailure() << "seeprom" << d << ".bin: " << got[d].size()
                                               << " bytes, not " << want[d].size();
        // The position is printed as i + 1, counting from 1 as cmp does: a difference at offset
        // 0x10 is reported as byte 17. std::hex comes after the position, which therefore stays
        // decimal while the two values are hex. The casts to int print the bytes as numbers, not
        // as characters.
        for (size_t i = 0; i < got[d].size(); ++i)
            if (got[d][i] != want[d][i])
                return testing::AssertionFailure()
                       << "seeprom" << d << ".bin differs: byte " << i + 1 << " is 0x" << std::hex
                       << (int)got[d][i] << ", not 0x" << (int)want[d][i];
    }
    return testing::AssertionSuccess();
}


TEST(QuendelEndToEnd, HealthyBoardPassesRunAfterRunAndKeepsItsVpd)
{
    std::string dir = makeBoardDir("quendel");
    const Images before = imagesOf(dir);
    // Taken before the first run, so each later run is measured against the untouched board and
    // not against its predecessor.
    const std::string board_json = readFile(dir + "/board.json");
    // -vpdinit is for the other boards' VPD test; it changes nothing here.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-dbg", "1"}, {"-vpdinit"}}) {
        diagtest::RunResult r = runLink("embeddedDiag", args, dir);
        // The same text is expected with -dbg 1: on a healthy board that level adds no line.
        EXPECT_EQ(r.out, healthy) << r.err;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(sameImages(dir, before));
    }
    EXPECT_EQ(readFile(dir + "/board.json"), board_json) << "IOX 0 and control put back";
}

// vpdRead takes the images as they are in the folder, edited or not.
TEST(QuendelEndToEnd, VpdReadDumpsEveryDevice)
{
    std::string dir = makeBoardDir("quendel");
    std::string edited = readFile(imagePath(dir, 2));
    // Offset 0x81 lies inside the short read at 0x80 below, where this byte must appear second, as
    // 5c.
    edited[0x81] = '\x5c';
    diagtest::writeFile(imagePath(dir, 2), edited);
    // Read after the edit, so the edited byte belongs to the expected dump of device 2.
    Images images = imagesOf(dir);
    for (int d = 0; d < 6; ++d) {
        // Without -offset and -size the whole device is dumped: 32768 bytes make 2048 lines of 16
        // on devices 0 and 1, and 256 bytes make 16 lines on the others.
        diagtest::RunResult r = runLink("vpdRead", {"-dev", std::to_string(d)}, dir);
        EXPECT_EQ(r.out, vpde2e::dumpOf(images[d], 0, sizes[d]) + done) << d;
        EXPECT_EQ(r.status, 0);
    }
    // The option values are hex: 80 means 0x80. The expected line is written out here, so the
    // format is also checked without dumpOf.
    diagtest::RunResult r = runLink("vpdRead", {"-dev", "2", "-offset", "80", "-size", "8"}, dir);
    EXPECT_EQ(r.out, std::string("0080: ff 5c ff ff ff ff ff ff \n") + done);
    // 0x7ff0 plus 0x10 is 0x8000, the size of device 1, so this read ends exactly on the last
    // byte.
    r = runLink("vpdRead", {"-dev", "1", "-offset", "7ff0", "-size", "10"}, dir);
    EXPECT_EQ(r.out, vpde2e::dumpOf(images[1], 0x7ff0, 0x10) + done);
    EXPECT_TRUE(sameImages(dir, images));
}

TEST(QuendelEndToEnd, VpdWriteChangesOnlyTheChosenDevice)
{
    std::string dir = makeBoardDir("quendel");
    // Kept across the loop, so the edits add up: after device d is written, devices below d must
    // still hold their new bytes and devices above d their original ones.
    Images want = imagesOf(dir);
    for (int d = 0; d < 6; ++d) {
        SCOPED_TRACE(d);
        char last[16];
        // The address of the device's last byte, giving the line "7fff: 77" for the large devices
        // and "ff: 77" for the small ones.
        snprintf(last, sizeof last, "%x: 77\n", sizes[d] - 1);
        // Two data lines: two bytes at 0x10 with a remark after the semicolon, and one byte at the
        // end of the device. The remark must not reach the image.
        std::string file = diagtest::dataFile(std::string("10: 5a a5 ; serial\n") + last);
        diagtest::RunResult r = runLink("vpdWrite", {"-tfile", file, "-dev", std::to_string(d)}, dir);
        EXPECT_EQ(r.out, written) << r.err;
        EXPECT_EQ(r.status, 0);
        want[d][0x10] = 0x5a;
        want[d][0x11] = 0xa5;
        want[d][sizes[d] - 1] = 0x77;
        EXPECT_TRUE(sameImages(dir, want));
        // A second run reads the bytes back, so the write is seen through vpdRead as well as in
        // the file.
        r = runLink("vpdRead", {"-dev", std::to_string(d), "-offset", "10", "-size", "2"}, dir);
        EXPECT_EQ(r.out, std::string("0010: 5a a5 \n") + done);
    }
    diagtest::RunResult r = runLink("vpdWrite", {"-initvpd", "-dev", "3"}, dir);
    EXPECT_EQ(r.out, std::string("quendelVpdWrite: VPD initialzed with 0x0.\n"
                                 "quendelVpdWrite: Done.\n") + written);
    // All 256 bytes become zero, including the three written to device 3 in the loop.
    want[3].assign(256, 0);
    EXPECT_TRUE(sameImages(dir, want));
    // The written board still passes its self-test and keeps what was written.
    r = runLink("embeddedDiag", {}, dir);
    // This text has no checksum warning, so the zeroed device 3 must not cause one.
    EXPECT_EQ(r.out, healthy);
    EXPECT_TRUE(sameImages(dir, want));
}

// A SEEPROM left holding the pattern gets its content back from the lines
// the failed run printed.
TEST(QuendelEndToEnd, FailedRestoreShowsTheContentToWriteBack)
{
    std::string dir = makeBoardDir("quendel");
    Images want = imagesOf(dir);
    // The self-test writes a device twice, first the pattern and then the old content. --nth 2
    // lets the pattern through and fails the restore. Opcode 33 is 0x21, the write.
    diagtest::boardsimOn(dir, {"fault", "sysctrl_reqt_i2csvc", "--match", "dev_unit=1", "--match",
                   "i2c_opcode=33", "--nth", "2"});
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.status, 1);
    std::string file = vpde2e::savedBlock(r.out);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. It is
    // an ASSERT because the block is the input of the write below.
    ASSERT_EQ(file.rfind(vpde2e::SAVED_FIRST + "vpdWrite -dev 1 -tfile FILE\n", 0), 0u) << r.out;
    // The fault goes before the write back, which uses the same device and would otherwise run
    // with the rule still in place.
    diagtest::boardsimOn(dir, {"clear"});
    // The block is passed on whole, heading and command line included, so vpdWrite has to accept
    // those lines without taking them as data.
    diagtest::RunResult w = runLink("vpdWrite", {"-dev", "1", "-tfile", diagtest::dataFile(file)}, dir);
    EXPECT_EQ(w.status, 0) << w.out;
    EXPECT_TRUE(sameImages(dir, want));
}

TEST(QuendelEndToEnd, FailuresLeaveTheImagesAsTheyShould)
{
    // Printed when a write to a SEEPROM fails, whether of the pattern, the restore or the zeros of
    // -initvpd.
    const std::string write_failed =
        "quendelWriteSEEPROMPage: sysctrl_reqt_i2csvc failed: -1 (0xffffffff)\n"
        "quendelWriteSEEPROM: Failed to read VPD \n";
    const std::string warning =
        "quendelReadSEEPROMPage: VPD area has invalid checksum -\n"
        "  validity of original VPD contents is questionable\n";
    // One row is a board change, a command, and the output, status and images it must lead to. A
    // row with no change runs on the board as created.
    const struct {
        const char *what;
        std::vector<std::vector<std::string>> change;  // boardsim commands without DIR
        const char *link;
        std::vector<std::string> args;
        // The complete standard output. The word SAVED3 stands for the saved content of device 3,
        // which is known only once the row's folder exists.
        std::string out;
        int status;
        int device;  // the device left changed, or -1
        // Bytes from up to but not including to must hold fill, and the rest of the device its old
        // content. With the failure at address 16384, which is 0x4000, zeros fill 0 to 0x3fff and
        // the byte at 0x4000 is unchanged. These fields are unused when device is -1.
        unsigned from, to;
        uint8_t fill;
    } cases[] = {
        {"device 2 refuses the pattern",
         {{"fault", "sysctrl_reqt_i2csvc", "--match", "dev_unit=2", "--match", "i2c_opcode=33",
           "--nth", "1"}},
         "embeddedDiag", {},
         "Embedded IO Card Check Passed\n" + write_failed +
             "Embedded VPD Memory Test Failed\n"
             "Embedded I2C Test Skipped\n"
             "Embedded MMI Test Passed\n",
         1, -1, 0, 0, 0},
        // The failed restore leaves the pattern, and the verdict says so;
        // the content from before is shown (SAVED3).
        {"device 3 restore fails",
         {{"fault", "sysctrl_reqt_i2csvc", "--match", "dev_unit=3", "--match", "i2c_opcode=33",
           "--nth", "2"}},
         "embeddedDiag", {},
         "Embedded IO Card Check Passed\n" + write_failed + "SAVED3" +
             "Embedded VPD Memory Test Failed\n"
             "Embedded I2C Test Skipped\n"
             "Embedded MMI Test Passed\n",
         1, 3, 0, 128, 0xAA},
        {"device 5 bad checksum", {{"set", "seeprom5_bad_checksum=1"}}, "embeddedDiag", {},
         "Embedded IO Card Check Passed\n" + warning + warning +
             "Embedded VPD Memory Test Passed\n"
             "Embedded I2C Test Skipped\n"
             "Embedded MMI Test Passed\n",
         0, -1, 0, 0, 0},
        {"IOX 1 wrong", {{"set", "iox1=0xf0"}}, "embeddedDiag", {"-dbg", "1"},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "Embedded I2C Test Skipped\n"
         "quendelMMITest: Failed compare on IOX 1, act=0xf0, exp=0xf2.\n"
         "Embedded MMI Test Failed\n",
         1, -1, 0, 0, 0},
        {"no IO card", {{"set", "iocard=0"}}, "embeddedDiag", {},
         "embeddedIOCardCheck: No IO card present\n"
         "Embedded IO Card Check Failed\n",
         1, -1, 0, 0, 0},
        {"init of device 0 fails at page 0x40",
         {{"fault", "sysctrl_reqt_i2csvc", "--match", "dev_memaddr=16384"}}, "vpdWrite",
         {"-initvpd", "-dev", "0"},
         write_failed + "quendelVpdWrite: Failed to write VPD data\n", 1, 0, 0, 0x4000, 0},
        {"device 4 unreadable",
         {{"fault", "sysctrl_reqt_i2csvc", "--match", "dev_unit=4", "--result", "-6"}},
         "vpdWrite", {"-tfile", "/nonexistent", "-dev", "4"},
         "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)\n"
         "quendelReadSEEPROM: Failed to read VPD \n",
         1, -1, 0, 0, 0},
        {"missing data file", {}, "vpdWrite", {"-tfile", "/nonexistent", "-dev", "5"},
         "cmdEmbeddedVpdUpdate: Open file /nonexistent failed\n"
         "quendelVpdWrite: Failed to update VPD \n",
         1, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeBoardDir("quendel");
        // Read before the changes are applied, so a setting such as seeprom5_bad_checksum=1 must
        // not alter an image file either.
        Images want = imagesOf(dir);
        for (const auto &words : c.change)
            diagtest::boardsimOn(dir, words);
        diagtest::RunResult r = runLink(c.link, c.args, dir);
        std::string out = c.out;
        // The block shows the first 128 bytes of device 3 as they were before the run. It
        // therefore has to be built before want is filled with the pattern below. The 6 is the
        // length of the word SAVED3.
        if (size_t at = out.find("SAVED3"); at != std::string::npos)
            out.replace(at, 6, vpde2e::SAVED_FIRST + "vpdWrite -dev 3 -tfile FILE\n" +
                                   vpde2e::dumpOf(want[3], 0, 128) + vpde2e::SAVED_END + "\n");
        EXPECT_EQ(r.out, out) << r.err;
        EXPECT_EQ(r.status, c.status);
        if (c.device >= 0)
            std::fill(want[c.device].begin() + c.from, want[c.device].begin() + c.to, c.fill);
        EXPECT_TRUE(sameImages(dir, want));
    }
}

// A run that stopped with reset still enabled leaves the control register
// so; the next run puts it back.
TEST(QuendelEndToEnd, NextRunRecoversFromAStoppedResetExercise)
{
    std::string dir = makeBoardDir("quendel");
    // The rule names the data byte and no count: it picks the transfer by what it sends, not by
    // its place in the run.
    diagtest::boardsimOn(dir, {"fault", "sysctrl_reqt_i2csvc", "--match", "data=0xe1"});
    diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.status, 1);
    // Only the end of the output is searched for, as the verdicts of the earlier steps do not
    // matter here.
    EXPECT_NE(r.out.find("quendelWriteMMI: sysctrl_reqt_i2csvc failed: -1 (0xffffffff)\n"
                         "Embedded MMI Test Failed\n"),
              std::string::npos);
    r = runBoardsim({"show", dir});
    // 0x43 is the normal 0x42 with bit 0 set, the state the stopped run left in the folder.
    EXPECT_NE(r.out.find("control=0x43\n"), std::string::npos) << r.out;
    diagtest::boardsimOn(dir, {"clear"});
    r = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(r.out, healthy);
    r = runBoardsim({"show", dir});
    // The five registers are matched as one run of lines, so their order in the listing counts
    // too.
    EXPECT_NE(r.out.find("iox0=0xe9\niox1=0xf2\niox2=0xf8\niox3=0xf4\ncontrol=0x42\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
