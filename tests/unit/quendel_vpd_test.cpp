// Quendel VPD: the SEEPROM memory test with its save, pattern and restore
// on every device, and vpdRead and vpdWrite on one device through -dev.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quendel_test_support.h"
#include "vpd_e2e_support.h"

using diagtest::lines;
using qtest::QuendelTest;
using qtest::Request;
using qtest::requestsOf;
using qtest::seepromRead;
using qtest::seepromWrite;

namespace {

using Requests = std::vector<Request>;

// The page-level line gives the result in decimal and as 32-bit two's complement, so -5 shows as
// 0xfffffffb. Expected outputs are joined from these constants in the order the layers report:
// page line first, then span line.
const char read_failed[] = "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n";
const char write_failed[] = "quendelWriteSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n";
const char span_failed[] = "quendelWriteSEEPROM: Failed to read VPD \n";
const char read_span_failed[] = "quendelReadSEEPROM: Failed to read VPD \n";

// Save, pattern, read back and restore of one device's first 128 bytes.
Requests tested(int unit)
{
    // 128 bytes fit one request, so a device takes four calls when nothing fails. The list does
    // not carry the data; recordWrites checks that the second write holds the saved bytes.
    return {seepromRead(unit, 0, 128), seepromWrite(unit, 0, 128), seepromRead(unit, 0, 128),
            seepromWrite(unit, 0, 128)};
}

Requests concat(std::initializer_list<Requests> parts)
{
    Requests out;
    for (const Requests &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes of every SEEPROM write, by device.
using Written = std::vector<std::vector<std::vector<uint8_t>>>;

// Builds a script that copies the data of SEEPROM writes into written. The shared pointer is
// captured by value, so the storage lives as long as the script, while the test reads it through
// its own copy.
boardsim::Script recordWrites(std::shared_ptr<Written> written)
{
    // One empty list per device, 0 to 5, because the script indexes by dev_unit without growing
    // the vector.
    written->assign(6, {});
    return [written](boardsim::Board &, boardsim::Call &c, int &) {
        // The bytes are copied, so a later reuse of the caller's buffer for the restore cannot
        // alter what was recorded.
        if (c.is(boardsim::OP_I2CSVC) && c.arg("i2c_opcode") == QUENDEL_OP_SEEPROM_WRITE)
            (*written)[c.arg("dev_unit")].emplace_back(c.buf, c.buf + c.len);
        // False leaves the write to the board; true would mean that the script has answered it, as
        // stuckOn3 does.
        return false;
    };
}

TEST_F(QuendelTest, MemoryTestSavesPatternsAndRestoresEveryDevice)
{
    auto written = std::make_shared<Written>();
    hooks.script = recordWrites(written);
    dbg = TEST_DATA_V;
    EXPECT_EQ(run(quendelVPDMemoryTest), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(requestsOf(board.calls),
              concat({tested(0), tested(1), tested(2), tested(3), tested(4), tested(5)}));
    for (int d = 0; d < 6; ++d) {
        ASSERT_EQ((*written)[d].size(), 2u) << d;
        EXPECT_EQ((*written)[d][0], std::vector<uint8_t>(128, 0xAA)) << d;
        EXPECT_EQ((*written)[d][1],
                  std::vector<uint8_t>(original[d].begin(), original[d].begin() + 128))
            << d;
    }
    // An unchanged image alone would also fit a test that wrote nothing. Together with the
    // recorded writes it shows that the pattern went out and was undone.
    EXPECT_EQ(board.seeprom, original);
}

TEST_F(QuendelTest, MemoryTestShowsEachStepAtLevelThree)
{
    dbg = ACTIVITY_DATA_V;
    std::vector<std::string> out = lines(run(quendelVPDMemoryTest));
    EXPECT_EQ(rc, 0);
    const std::string aa = "0xaa 0xaa 0xaa 0xaa 0xaa 0xaa 0xaa 0xaa";
    // The nine lines follow the four calls: three for the save, two for the pattern write, three
    // for the read-back and one for the restore, which prints no wdata line.
    const std::vector<std::string> device2 = {
        "seeprom 2",
        "0x42 0x56 0x50 0x44 0x1 0x2 0x0 0x30",
        "odata: 0x42 0x56 0x50 0x44 0x1 0x2 0x0 0x30",
        "quendelWriteSEEPROM:idx = 0x0, offset = 0x0, size = 0x80",
        "wdata: " + aa,
        "seeprom 2",
        aa,
        "rdata: " + aa,
        "quendelWriteSEEPROM:idx = 0x0, offset = 0x0, size = 0x80",
    };
    // Six devices at nine lines make 54. This must stop the test on a shorter output, since the
    // slice for device 2 starts at 2 * 9 = 18 and would run past the end.
    ASSERT_EQ(out.size(), 6 * device2.size());
    EXPECT_EQ(std::vector<std::string>(out.begin() + 18, out.begin() + 27), device2);
}

// SEEPROM 3 takes the pattern with byte 77 stuck at 0xab.
bool stuckOn3(boardsim::Board &b, boardsim::Call &c, int &result)
{
    // The 0xAA check on the first byte picks out the pattern write. The restore starts with a
    // different, saved byte, so it goes on to the board or to a fault rule.
    if (!c.is(boardsim::OP_I2CSVC) || c.arg("dev_unit") != 3 ||
        c.arg("i2c_opcode") != QUENDEL_OP_SEEPROM_WRITE || c.buf[0] != 0xAA)
        return false;
    // Returning true replaces the board's own handling, so the script has to store the data
    // itself. The result 0 reports a good write, which leaves the compare after the read-back to
    // find byte 77.
    std::copy(c.buf, c.buf + c.len, b.seeprom[3].begin());
    b.seeprom[3][77] = 0xAB;
    result = 0;
    return true;
}

// A device that could not be saved, tested or restored fails the test; the
// other devices are still tested. A mismatch ends the test.
TEST_F(QuendelTest, MemoryTestFailures)
{
    // -6, a device that does not answer: -5 from devices 4 and 5 would be
    // their checksum answer, which counts as a read.
    std::string all_unreadable;
    for (int d = 0; d < 6; ++d)
        all_unreadable += "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)\n";
    std::vector<uint8_t> stuck3(128, 0xAA);
    stuck3[77] = 0xAB;
    // A row with device -1 expects the six images as they were, either because the restore worked
    // or because nothing was written.
    const struct {
        const char *what;
        std::function<void(boardsim::Board &, boardsim::TestHooks &)> setup;
        std::string out;
        int rc;
        Requests requests;
        std::vector<uint8_t> device_head;  // the changed device's first 128 bytes, if any
        int device;
    } cases[] = {
        {"device 3 reads back 0xab in one byte", [](boardsim::Board &, boardsim::TestHooks &t) { t.script = stuckOn3; },
         "quendelVPDPatternTest: Failed compare.\n", 1,
         concat({tested(0), tested(1), tested(2), tested(3)}), {}, -1},
        // The mismatch still ends the test; the device keeps what it read
        // back, and its content from before is shown.
        {"device 3 reads back 0xab and its restore fails",
         [](boardsim::Board &b, boardsim::TestHooks &t) {
             t.script = stuckOn3;
             // Opcode 0x21 selects writes and the 2 selects the second match. The pattern write
             // counts as the first although the script answers it, so the restore is the call that
             // gets -5.
             b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 3}, {"i2c_opcode", 0x21}}, 2, -5)};
         },
         std::string("quendelVPDPatternTest: Failed compare.\n") + write_failed + span_failed +
             vpde2e::SAVED_FIRST + "vpdWrite -dev 3 -tfile FILE\n" +
             vpde2e::dumpOf(original[3], 0, 128) + vpde2e::SAVED_END + "\n",
         1,
         concat({tested(0), tested(1), tested(2),
                 {seepromRead(3, 0, 128), seepromWrite(3, 0, 128), seepromRead(3, 0, 128),
                  seepromWrite(3, 0, 128, -5)}}),
         stuck3, 3},
        {"device 0 cannot be read",
         [](boardsim::Board &b, boardsim::TestHooks &) {
             // Opcode 0x11 selects reads, and a count of 0 makes the rule hold for each match.
             // Without saved bytes nothing is written to device 0, and devices 1 to 5 still get
             // their four calls.
             b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 0}, {"i2c_opcode", 0x11}}, 0, -5)};
         },
         read_failed, 1,
         concat({{seepromRead(0, 0, 128, -5)}, tested(1), tested(2), tested(3), tested(4),
                 tested(5)}),
         {}, -1},
        {"device 2 refuses the pattern write",
         [](boardsim::Board &b, boardsim::TestHooks &) {
             // Only the first write of device 2 fails. The read-back is skipped but the restore is
             // still sent, so the device ends with its saved bytes.
             b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 2}, {"i2c_opcode", 0x21}}, 1, -5)};
         },
         std::string(write_failed) + span_failed, 1,
         concat({tested(0), tested(1),
                 {seepromRead(2, 0, 128), seepromWrite(2, 0, 128, -5), seepromWrite(2, 0, 128)},
                 tested(3), tested(4), tested(5)}),
         {}, -1},
        {"device 1 read-back fails",
         [](boardsim::Board &b, boardsim::TestHooks &) {
             // The second read is the read-back. Its failure does not skip the restore, and the
             // run goes on to device 2.
             b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 1}, {"i2c_opcode", 0x11}}, 2, -5)};
         },
         read_failed, 1,
         concat({tested(0),
                 {seepromRead(1, 0, 128), seepromWrite(1, 0, 128), seepromRead(1, 0, 128, -5),
                  seepromWrite(1, 0, 128)},
                 tested(2), tested(3), tested(4), tested(5)}),
         {}, -1},
        // The device is left holding the pattern, and the verdict says so.
        {"device 4 restore fails",
         [](boardsim::Board &b, boardsim::TestHooks &) {
             // The second write is the restore. The saved bytes are then dumped below the vpdWrite
             // command for this device, and device 5 is still tested.
             b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 4}, {"i2c_opcode", 0x21}}, 2, -5)};
         },
         std::string(write_failed) + span_failed + vpde2e::SAVED_FIRST +
             "vpdWrite -dev 4 -tfile FILE\n" + vpde2e::dumpOf(original[4], 0, 128) +
             vpde2e::SAVED_END + "\n",
         1,
         concat({tested(0), tested(1), tested(2), tested(3),
                 {seepromRead(4, 0, 128), seepromWrite(4, 0, 128), seepromRead(4, 0, 128),
                  seepromWrite(4, 0, 128, -5)},
                 tested(5)}),
         std::vector<uint8_t>(128, 0xAA), 4},
        // -5 without bytes is an I/O error: nothing was saved, so nothing
        // is written, and the test fails as for any save that failed.
        {"device 4 answers -5 with nothing",
         [](boardsim::Board &, boardsim::TestHooks &t) { t.script = qtest::emptyReads(4, -5); }, read_failed, 1,
         concat({tested(0), tested(1), tested(2), tested(3),
                 {seepromRead(4, 0, 128, -5), seepromRead(4, 0, 128, -5)}, tested(5)}),
         {}, -1},
        {"no device can be read",
         [](boardsim::Board &b, boardsim::TestHooks &) { b.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"i2c_opcode", 0x11}}, 0, -6)}; },
         all_unreadable, 1,
         {seepromRead(0, 0, 128, -6), seepromRead(1, 0, 128, -6), seepromRead(2, 0, 128, -6),
          seepromRead(3, 0, 128, -6), seepromRead(4, 0, 128, -6), seepromRead(5, 0, 128, -6)},
         {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before setup: the new board starts its trace and its match counts again, so
        // a count of 2 means the second match within this row.
        useBoard("quendel");
        c.setup(board, hooks);
        EXPECT_EQ(run(quendelVPDMemoryTest), c.out);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(requestsOf(board.calls), c.requests);
        // Only the head of the changed device is replaced in the copy. Comparing whole images also
        // catches a stray write beyond byte 127 or to another device.
        std::vector<boardsim::Image> images = original;
        if (c.device >= 0)
            std::copy(c.device_head.begin(), c.device_head.end(), images[c.device].begin());
        EXPECT_EQ(board.seeprom, images);
    }
}

// Both reads of a device whose VPD area fails its checksum warn, and the
// device is tested like the others.
TEST_F(QuendelTest, MemoryTestTakesDeviceFiveDespiteItsChecksum)
{
    // With this flag reads of device 5 report a bad checksum while the bytes still arrive, so the
    // run warns and does not fail.
    board[boardsim::QuendelReg::SEEPROM5_BAD_CSUM] = 1;
    const std::string warning =
        "quendelReadSEEPROMPage: VPD area has invalid checksum -\n"
        "  validity of original VPD contents is questionable\n";
    EXPECT_EQ(run(quendelVPDMemoryTest), warning + warning);
    EXPECT_EQ(rc, 0);
    // Six devices at four calls: the warning neither drops a step nor adds a repeated read.
    EXPECT_EQ(requestsOf(board.calls).size(), 24u);
    EXPECT_EQ(board.seeprom, original);
}

TEST_F(QuendelTest, VpdReadDumpsOneDevice)
{
    // Offsets and sizes are hexadecimal without a prefix. The last row shows that a span is cut
    // into requests of at most 0x100 bytes counted from its own offset, not from a page boundary:
    // 0x110 bytes at 0xf8 become 0x100 at 0xf8 and 0x10 at 0x1f8.
    const struct {
        std::vector<std::string> args;
        Requests requests;
        const char *first, *last;
        // Dump rows of 16 bytes plus the closing Done line: 0x110 bytes give 17 rows and so 18
        // lines, and 3 bytes still take one row.
        size_t lines;
    } cases[] = {
        {{"-dev", "2", "-offset", "80", "-size", "80"}, {seepromRead(2, 0x80, 0x80)},
         "0080: ff ff ", "00f0: ", 9},
        {{"-dev", "0", "-offset", "7f00", "-size", "100"}, {seepromRead(0, 0x7F00, 0x100)},
         "7f00: ", "7ff0: ", 17},
        {{"-dev", "5", "-size", "3"}, {seepromRead(5, 0, 3)}, "0000: 42 56 50 ", "0000: ", 2},
        {{"-dev", "1", "-offset", "f8", "-size", "110"},
         {seepromRead(1, 0xF8, 0x100), seepromRead(1, 0x1F8, 0x10)}, "00f8: ", "01f8: ", 18},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), "vpdRead");
        std::vector<std::string> out = lines(runCommand(argv));
        SCOPED_TRACE(c.first);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(requestsOf(board.calls), c.requests);
        // Must stop on a wrong count, because the last dump row is taken as the second line from
        // the end.
        ASSERT_EQ(out.size(), c.lines);
        EXPECT_EQ(out.front().substr(0, strlen(c.first)), c.first);
        EXPECT_EQ(out[out.size() - 2].substr(0, 6), c.last);
        EXPECT_EQ(out.back(), "quendelVpdRead: Done.");
    }

    // The rule names only the device, so whatever the command sends to it fails. Here the span
    // line follows the page line, while the memory test prints the page line alone for a failed
    // read.
    board.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", 3}}, 0, -5)};
    EXPECT_EQ(runCommand({"vpdRead", "-dev", "3"}), std::string(read_failed) + read_span_failed);
    EXPECT_EQ(rc, 1);
}

TEST_F(QuendelTest, VpdWriteChangesOneDevice)
{
    const std::string warning =
        "quendelReadSEEPROMPage: VPD area has invalid checksum -\n"
        "  validity of original VPD contents is questionable\n";
    const std::string done = "cmdEmbeddedVpdWrite: Successfully Done.\n";
    // One byte, 0x01 at hexadecimal offset 10. An update reads whole pages, puts the byte in and
    // writes the pages back, so img[0x10] is the single difference in the expected image.
    const std::string file = diagtest::dataFile("10: 01\n");
    const std::string missing = diagtest::tempDir() + "/none.txt";
    // Device 0 in its 128 pages.
    Requests init0, update0;
    // 128 pages of 256 bytes make 0x8000 bytes, the last page starting at 0x7f00. An init only
    // writes, while an update reads the whole span before its first write, hence the second loop.
    for (int page = 0; page < 128; ++page) {
        init0.push_back(seepromWrite(0, page * 256, 256));
        update0.push_back(seepromRead(0, page * 256, 256));
    }
    for (int page = 0; page < 128; ++page)
        update0.push_back(seepromWrite(0, page * 256, 256, page == 127 ? -5 : 0));
    // Devices 4 and 5 take one page of 256 bytes. A read answered with -5 still counts as data on
    // device 5 with its bad checksum, but ends the update of device 2. A missing file is noticed
    // only after the read, and then nothing is written.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<boardsim::FaultRule> faults;
        bool bad_checksum5;
        std::string out;
        int rc;
        Requests requests;
        int device;                         // the device changed, or -1
        // Applied to the expected image, not to the board. Rows with device -1 leave it empty, and
        // calling an empty std::function throws, so the loop tests device first.
        std::function<void(std::vector<uint8_t> &)> change;
    } cases[] = {
        {"init of device 0", {"-initvpd", "-dev", "0"}, {}, false,
         "quendelVpdWrite: VPD initialzed with 0x0.\nquendelVpdWrite: Done.\n" + done, 0, init0, 0,
         [](std::vector<uint8_t> &img) { std::fill(img.begin(), img.end(), 0); }},
        {"update of device 4", {"-tfile", file, "-dev", "4"}, {}, false, done, 0,
         {seepromRead(4, 0, 256), seepromWrite(4, 0, 256)}, 4,
         [](std::vector<uint8_t> &img) { img[0x10] = 0x01; }},
        {"update of device 5 with a bad checksum", {"-tfile", file, "-dev", "5"}, {}, true,
         warning + done, 0, {seepromRead(5, 0, 256, -5), seepromWrite(5, 0, 256)}, 5,
         [](std::vector<uint8_t> &img) { img[0x10] = 0x01; }},
        {"unreadable device", {"-tfile", file, "-dev", "2"},
         {diagtest::failing("sysctrl_reqt_i2csvc", {{"i2c_opcode", 0x11}}, 0, -5)}, false,
         std::string(read_failed) + read_span_failed, 1, {seepromRead(2, 0, 256, -5)}, -1, {}},
        {"missing data file", {"-tfile", missing, "-dev", "3"}, {}, false,
         "cmdEmbeddedVpdUpdate: Open file " + missing + " failed\n"
         "quendelVpdWrite: Failed to update VPD \n",
         1, {seepromRead(3, 0, 256)}, -1, {}},
        // The pages before the failing one stay written.
        {"init of device 1 failing at its third page", {"-initvpd", "-dev", "1"},
         {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_memaddr", 0x200}}, 0, -5)}, false,
         std::string(write_failed) + span_failed + "quendelVpdWrite: Failed to write VPD data\n", 1,
         {seepromWrite(1, 0, 256), seepromWrite(1, 0x100, 256), seepromWrite(1, 0x200, 256, -5)},
         1, [](std::vector<uint8_t> &img) { std::fill(img.begin(), img.begin() + 512, 0); }},
        {"update of device 0 failing at its last page", {"-tfile", file, "-dev", "0"},
         {diagtest::failing("sysctrl_reqt_i2csvc", {{"i2c_opcode", 0x21}, {"dev_memaddr", 0x7F00}}, 0, -5)}, false,
         std::string(write_failed) + span_failed + "quendelVpdWrite: Failed to write VPD data\n", 1,
         update0, 0, [](std::vector<uint8_t> &img) { img[0x10] = 0x01; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useBoard("quendel");
        board.faults = c.faults;
        board[boardsim::QuendelReg::SEEPROM5_BAD_CSUM] = c.bad_checksum5;
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), "vpdWrite");
        EXPECT_EQ(runCommand(argv), c.out);
        EXPECT_EQ(rc, c.rc);
        // When the update of device 0 fails at its last page, the image equals that of a complete
        // update, since that page would have been rewritten with its old bytes. The output, the
        // verdict and the final -5 in this list tell the two apart.
        EXPECT_EQ(requestsOf(board.calls), c.requests);
        std::vector<boardsim::Image> images = original;
        if (c.device >= 0)
            c.change(images[c.device]);
        EXPECT_EQ(board.seeprom, images);
    }
}

}  // namespace
