// Quendel SEEPROM spans: how a length is cut into page requests, where each
// piece lands in the device and in the buffer, a span that fails part-way,
// and the bad-checksum answer of devices 4 and 5.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quendel_test_support.h"

using qtest::QuendelTest;
using qtest::Request;
using qtest::requestsOf;
using qtest::seepromRead;
using qtest::seepromWrite;

namespace {

// A run of bytes unlike the devices' content, so a piece put in the wrong
// place shows.
std::vector<uint8_t> ramp(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (uint8_t)(i * 7 + 3);
    return out;
}

TEST_F(QuendelTest, SpansAreCutIntoPagesFromTheirStart)
{
    const struct {
        bool write;
        int unit;
        uint32_t offset, length;  // the write span always starts at 0
        std::vector<Request> pages;
    } cases[] = {
        {true, 0, 0, 512, {seepromWrite(0, 0x000, 256), seepromWrite(0, 0x100, 256)}},
        {true, 3, 0, 256, {seepromWrite(3, 0, 256)}},
        {true, 1, 0, 300, {seepromWrite(1, 0, 256), seepromWrite(1, 256, 44)}},
        {true, 2, 0, 1, {seepromWrite(2, 0, 1)}},
        {true, 0, 0, 0, {}},
        // Read pieces count from the offset, so they cross the device's pages.
        {false, 0, 0x10, 0x200, {seepromRead(0, 0x10, 256), seepromRead(0, 0x110, 256)}},
        {false, 1, 0x1234, 0x14, {seepromRead(1, 0x1234, 0x14)}},
        {false, 0, 0x7EFF, 0x101, {seepromRead(0, 0x7EFF, 256), seepromRead(0, 0x7FFF, 1)}},
        {false, 5, 0xF9, 7, {seepromRead(5, 0xF9, 7)}},
        {false, 2, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write" : "read") << " device " << c.unit
                                        << " length " << c.length);
        useBoard("quendel");
        std::vector<uint8_t> buf = ramp(c.length + 1);  // one byte past the span
        const uint8_t guard = buf[c.length];
        std::vector<uint8_t> want = board.seeprom[c.unit];
        if (c.write) {
            std::copy(buf.begin(), buf.begin() + c.length, want.begin());
            run([&](sysModHandle_t *h) {
                return quendelWriteSEEPROM(h, c.unit, (int)c.length, buf.data());
            });
        } else {
            run([&](sysModHandle_t *h) {
                return quendelReadSEEPROM(h, c.offset, c.length, c.unit, buf.data());
            });
            std::vector<uint8_t> read(buf.begin(), buf.begin() + c.length);
            EXPECT_EQ(read, std::vector<uint8_t>(want.begin() + c.offset,
                                                 want.begin() + c.offset + c.length));
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(requestsOf(board.calls), c.pages);
        EXPECT_EQ(board.seeprom[c.unit], want);
        EXPECT_EQ(buf[c.length], guard) << "nothing past the span";
    }
}

TEST_F(QuendelTest, SpansPrintEachPieceAtLevelThree)
{
    std::vector<uint8_t> buf(0x110);
    dbg = ACTIVITY_DATA_V;
    EXPECT_EQ(run([&](sysModHandle_t *h) {
                  return quendelReadSEEPROM(h, 0xF8, 0x110, 0, buf.data());
              }),
              "quendelReadSEEPROM:idx = 0x0, offset = 0xf8, size = 0x100\n"
              "seeprom 0\n0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff\n"
              "quendelReadSEEPROM:idx = 0x1, offset = 0x1f8, size = 0x10\n"
              "seeprom 0\n0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff\n");
    EXPECT_EQ(run([&](sysModHandle_t *h) { return quendelWriteSEEPROM(h, 3, 0x101, buf.data()); }),
              "quendelWriteSEEPROM:idx = 0x0, offset = 0x0, size = 0x100\n"
              "quendelWriteSEEPROM:idx = 0x1, offset = 0x100, size = 0x1\n"
              "quendelWriteSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n"
              "quendelWriteSEEPROM: Failed to read VPD \n");
    EXPECT_EQ(rc, 1) << "device 3 ends at 0x100";
}

// The pieces before the failing one stay written; nothing after it is sent.
TEST_F(QuendelTest, SpanStopsAtTheFailingPiece)
{
    std::vector<uint8_t> buf = ramp(1024);
    board.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_memaddr", 0x200}}, 0, -5)};
    EXPECT_EQ(run([&](sysModHandle_t *h) { return quendelWriteSEEPROM(h, 1, 1024, buf.data()); }),
              "quendelWriteSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n"
              "quendelWriteSEEPROM: Failed to read VPD \n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(requestsOf(board.calls),
              (std::vector<Request>{seepromWrite(1, 0, 256), seepromWrite(1, 0x100, 256),
                                    seepromWrite(1, 0x200, 256, -5)}));
    std::vector<uint8_t> want = original[1];
    std::copy(buf.begin(), buf.begin() + 512, want.begin());
    EXPECT_EQ(board.seeprom[1], want);

    clearTrace();
    EXPECT_EQ(run([&](sysModHandle_t *h) {
                  return quendelReadSEEPROM(h, 0x100, 768, 1, buf.data());
              }),
              "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n"
              "quendelReadSEEPROM: Failed to read VPD \n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(requestsOf(board.calls).size(), 2u);
}

// Only devices 4 and 5 report a bad checksum, and only the answer -5 is
// one; their bytes arrive all the same, inline ones too.
TEST_F(QuendelTest, ChecksumAnswerIsAcceptedFromDevicesFourAndFiveOnly)
{
    const std::string warning =
        "quendelReadSEEPROMPage: VPD area has invalid checksum -\n"
        "  validity of original VPD contents is questionable\n";
    const std::string failed = "quendelReadSEEPROM: Failed to read VPD \n";
    const std::string not_accepted =
        "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n" + failed;
    const struct {
        int unit;
        bool bad_checksum;  // the board's own setting for devices 4 and 5
        int fault;          // else every read of the unit answers this
        uint32_t offset, length;
        int rc;
        std::string out;
    } cases[] = {
        {4, true, 0, 0x10, 0xF0, 0, warning},
        {5, true, 0, 0xFC, 4, 0, warning},
        {5, false, -6, 0, 0x10, 1,
         "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)\n" + failed},
        {0, false, -5, 0, 0x10, 1, not_accepted},
        {1, false, -5, 0, 4, 1, not_accepted},
        {2, false, -5, 0, 0x10, 1, not_accepted},
        {3, false, -5, 0, 0x10, 1, not_accepted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.unit);
        useBoard("quendel");
        board[boardsim::QuendelReg::SEEPROM4_BAD_CSUM] = c.bad_checksum;
        board[boardsim::QuendelReg::SEEPROM5_BAD_CSUM] = c.bad_checksum;
        if (c.fault != 0)
            board.faults = {diagtest::failing("sysctrl_reqt_i2csvc", {{"dev_unit", c.unit}}, 0, c.fault)};
        dbg = ACTIVITY_DATA_V;  // an accepted read shows no data lines
        std::vector<uint8_t> buf(c.length);
        char idx[80];
        snprintf(idx, sizeof idx, "quendelReadSEEPROM:idx = 0x0, offset = 0x%x, size = 0x%x\n",
                 c.offset, c.length);
        EXPECT_EQ(run([&](sysModHandle_t *h) {
                      return quendelReadSEEPROM(h, c.offset, c.length, c.unit, buf.data());
                  }),
                  idx + c.out);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(buf, std::vector<uint8_t>(original[c.unit].begin() + c.offset,
                                                original[c.unit].begin() + c.offset + c.length));
        }
    }
}

// -5 is the I/O error as well: from devices 4 and 5 it is a bad checksum
// only when bytes came with it, whatever they are and wherever they land.
TEST_F(QuendelTest, ChecksumAnswerCountsOnlyWithTheBytes)
{
    const std::string warning =
        "quendelReadSEEPROMPage: VPD area has invalid checksum -\n"
        "  validity of original VPD contents is questionable\n";
    const std::string failed =
        "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n"
        "quendelReadSEEPROM: Failed to read VPD \n";
    const struct {
        const char *what;
        int unit;
        uint32_t length;
        int empty_reads;  // -5 without bytes: how many (-1: every one), before the board's
        bool bad_checksum;
        int device_byte;  // the device's bytes all set to this first, or -1
        std::string out;
        int rc;
        size_t requests;
    } cases[] = {
        {"nothing comes", 4, 0x10, -1, false, -1, failed, 1, 2},
        {"nothing comes inline", 5, 4, -1, false, -1, failed, 1, 2},
        {"nothing first, then the bytes", 4, 0x10, 1, true, -1, warning, 0, 2},
        {"nothing first inline, then the bytes", 5, 4, 1, true, -1, warning, 0, 2},
        {"the bytes equal what the first try filled in", 4, 0x10, 0, true, 0xA5, warning, 0, 2},
        {"the bytes equal what the second try fills in", 5, 0x10, 0, true, 0x5A, warning, 0, 1},
        {"the bytes come at once", 5, 0x80, 0, true, -1, warning, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useBoard("quendel");
        board[boardsim::QuendelReg::SEEPROM4_BAD_CSUM] = c.bad_checksum;
        board[boardsim::QuendelReg::SEEPROM5_BAD_CSUM] = c.bad_checksum;
        if (c.device_byte >= 0)
            std::fill(board.seeprom[c.unit].begin(), board.seeprom[c.unit].end(), c.device_byte);
        const std::vector<uint8_t> device = board.seeprom[c.unit];
        if (c.empty_reads != 0)
            hooks.script = qtest::emptyReads(c.unit, -5, c.empty_reads < 0 ? 0 : c.empty_reads);
        std::vector<uint8_t> buf(c.length);
        EXPECT_EQ(run([&](sysModHandle_t *h) {
                      return quendelReadSEEPROM(h, 0, c.length, c.unit, buf.data());
                  }),
                  c.out);
        EXPECT_EQ(rc, c.rc);
        std::vector<Request> reads(c.requests, seepromRead(c.unit, 0, c.length, -5));
        EXPECT_EQ(requestsOf(board.calls), reads);
        if (c.rc == 0) {
            EXPECT_EQ(buf, std::vector<uint8_t>(device.begin(), device.begin() + c.length));
        }
    }
}

}  // namespace
