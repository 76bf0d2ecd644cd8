// Reading vpdRead's output back into a device image (boardsim import).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/boardsim/vpd_dump.h"

namespace {

using boardsim_cli::applyDump;
using boardsim_cli::DumpError;

// Valid addresses run from 0x00 to 0x1f, so two full dump lines of 16 bytes fill the device. The
// cases depend on this size: 0020 is the first address outside it, and two bytes at 001f run one
// past its end.
constexpr size_t DEVICE = 32;
// No case seeds this value, so a byte left alone can't pass for a stored one.
constexpr uint8_t OLD = 0xee;  // what the device holds before the import

struct Span {
    size_t address;
    std::vector<uint8_t> bytes;
};

// Spans are laid down in order, so a later one wins where they overlap. Nothing checks the bounds:
// each span must end at or below DEVICE, or the copy writes past the vector.
std::vector<uint8_t> imageWith(const std::vector<Span> &spans)
{
    std::vector<uint8_t> img(DEVICE, OLD);
    for (const Span &s : spans)
        std::copy(s.bytes.begin(), s.bytes.end(), img.begin() + (long)s.address);
    return img;
}

TEST(DumpImport, SeedsTheBytesOfItsDumpLines)
{
    std::vector<uint8_t> counting;
    // Each byte equals its own address, so swapped or shifted lines would show. The count must
    // match DEVICE.
    for (int i = 0; i < 32; ++i)
        counting.push_back((uint8_t)i);
    const struct {
        const char *what;
        std::string text;
        std::vector<Span> seeded;
    } cases[] = {
        {"the whole device, as vpdRead prints it",
         "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
         "0010: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n"
         "embeddedVpdRead: Done.\n",
         {{0, counting}}},
        {"an unaligned range in a console session",
         "root@board:~# vpdRead -offset 7 -size 3\n"
         "0007: 41 42 43 \n"
         "embeddedVpdRead: Done.\n"
         "root@board:~# ",
         {{7, {0x41, 0x42, 0x43}}}},
        {"serial-console line ends, tabs, upper case, no last line end",
         "001e:\tAB cD\r\n0000: 01\r", {{0x1e, {0xab, 0xcd}}, {0, {0x01}}}},
        {"the later of two lines wins", "0004: 01 02\n0005: 03\n", {{4, {0x01, 0x03}}}},
        {"lines that are no dump lines",
         "\n   \nDone.\nquendelVpdRead: Done.\n"
         "cmdEmbeddedVpdRead(: Off(0x10), len(0x40)\n"
         "embeddedBoardTypeCheck: ID(0x80), extId (0x18)\n"
         "0x10: 11\n0010 : 11\n: 11\n0010:\n0010:11 22\n# 0010: 11\n"
         "0001: 02\n",
         {{1, {0x02}}}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img(DEVICE, OLD);
        DumpError err;
        EXPECT_TRUE(applyDump(c.text, img, err)) << c.what << ": line " << err.line << " "
                                                 << err.why;
        // Comparing the whole image also catches a byte stored outside the expected spans.
        EXPECT_EQ(img, imageWith(c.seeded)) << c.what;
    }
}

// Bytes from the reach on keep their value: a line across it stores its
// part below, a line wholly past it nothing; the dump is still taken.
TEST(DumpImport, StoresOnlyBelowTheReach)
{
    const struct {
        const char *what;
        std::string text;
        std::vector<Span> seeded;
    } cases[] = {
        {"a line across the reach", "0010: 01 02 03 04 05 06\n", {{0x10, {1, 2, 3, 4}}}},
        {"a line wholly past it", "0014: 01 02\n001e: 03 04\n", {}},
        {"a line ending at it", "0012: 01 02\n0000: 09\n", {{0x12, {1, 2}}, {0, {9}}}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img(DEVICE, OLD);
        DumpError err;
        // With the reach at 0x14, six bytes at 0010 would cover 0x10 to 0x15: the first four are
        // stored, and 05 and 06 are dropped.
        EXPECT_TRUE(applyDump(c.text, img, 0x14, err)) << c.what << ": " << err.why;
        EXPECT_EQ(img, imageWith(c.seeded)) << c.what;
    }
    // The lines are still checked against the whole device.
    std::vector<uint8_t> img(DEVICE, OLD);
    DumpError err;
    // 0020 lies outside the device, not just past the reach, so the whole dump is refused. The
    // good first line must leave no trace either.
    EXPECT_FALSE(applyDump("0000: 01\n0020: 02\n", img, 0x14, err));
    EXPECT_EQ(err.line, 2u);
    EXPECT_EQ(img, std::vector<uint8_t>(DEVICE, OLD));
}

TEST(DumpImport, RefusesTheFirstMalformedLineAndChangesNothing)
{
    const struct {
        std::string text;
        size_t line;      // 0: the text as a whole
        const char *why;  // a part of the reason
    } cases[] = {
        {"0000: 01\nroot@board:~# vpdRead\n0010: 1g\n0011: zz\n", 3, "1g"},
        {"0000: 0 1\n", 1, "not a byte: 0"},
        {"0000: 001\n", 1, "001"},
        {"0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n", 1, "more than 16"},
        {"00000000: 4142 4344  ABCD\n", 1, "4142"},
        {"\n0020: 00\n", 2, "outside"},
        {"001f: 00 01\n", 1, "run past"},
        // No count of digits wraps an address back into the device.
        {"0000: 01\n1000000000000000000000000000000000: 00\n", 2, "outside"},
        {"embeddedVpdRead: Done.\n", 0, "no dump lines"},
        {"", 0, "no dump lines"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img(DEVICE, OLD);
        DumpError err;
        EXPECT_FALSE(applyDump(c.text, img, err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        // Matches a substring, so the wording around it may change.
        EXPECT_NE(err.why.find(c.why), std::string::npos) << c.text << ": " << err.why;
        // In the first case 0000: 01 is valid and comes before the bad line, yet address 0 must
        // still hold OLD.
        EXPECT_EQ(img, std::vector<uint8_t>(DEVICE, OLD)) << c.text;
    }
}

}  // namespace
