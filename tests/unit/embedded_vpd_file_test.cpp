// The VPD data file applied to an image: which bytes change and which
// lines are reported.
#include "diag_test.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

const unsigned char UNTOUCHED = 0xEE;

struct Applied {
    int rc;
    std::string out;
    std::vector<unsigned char> image;
};

Applied applyFile(const std::string &text, size_t size)
{
    std::string path = diagtest::dataFile(text);
    Applied a{-99, "", std::vector<unsigned char>(size, UNTOUCHED)};
    a.out = diagtest::captureStdout(
        [&] { a.rc = cmdEmbeddedVpdUpdate(a.image.data(), (unsigned int)size, path.c_str()); });
    return a;
}

std::vector<unsigned char> imageWith(size_t size, const std::map<int, int> &bytes)
{
    std::vector<unsigned char> img(size, UNTOUCHED);
    for (const auto &[at, v] : bytes)
        img[at] = (unsigned char)v;
    return img;
}

struct FileCase {
    const char *name;
    std::string text;
    std::map<int, int> bytes;  // the bytes that change
    std::string out;
};

void expectApplied(const FileCase &c, size_t size)
{
    Applied a = applyFile(c.text, size);
    EXPECT_EQ(a.rc, 0) << c.name;
    EXPECT_EQ(a.out, c.out) << c.name;
    EXPECT_EQ(a.image, imageWith(size, c.bytes)) << c.name;
}

TEST(VpdDataFile, LinesAndTokens)
{
    const FileCase cases[] = {
        {"worked example", "; board data\n10: 41 42 43\n\n  1ff:   0a ;last\n",
         {{0x10, 0x41}, {0x11, 0x42}, {0x12, 0x43}, {0x1ff, 0x0a}}, ""},
        {"empty file", "", {}, ""},
        {"comments and empty lines", "; one\n\n   \n\t; two 10: 01\n", {}, ""},
        {"no address", "\nAA BB\n", {},
         "cmdEmbeddedVpdUpdate: parse error on line 2\n"
         "cmdEmbeddedVpdUpdate: parse error on line 2\n"},
        {"token before the address", "xx 10: 01\n", {{0x10, 0x01}},
         "cmdEmbeddedVpdUpdate: parse error on line 1\n"},
        {"second colon token is data", "10: 01 20: 02\n",
         {{0x10, 0x01}, {0x11, 0x20}, {0x12, 0x02}}, ""},
        {"lone colon is address 0", "10 : 01\n", {{0x00, 0x01}},
         "cmdEmbeddedVpdUpdate: parse error on line 1\n"},
        {"text after the colon ignored", "10:01 02\n", {{0x10, 0x02}}, ""},
        {"low eight bits, no digits give 0", "10: 1ff -1 zz\n",
         {{0x10, 0xff}, {0x11, 0xff}, {0x12, 0}}, ""},
        {"values beyond 32 bits pinned", "10: 100000000 -100000001\n",
         {{0x10, 0xff}, {0x11, 0x00}}, ""},
        {"blanks and tabs", " \t 10:\t\t01  \t 02 \f\n", {{0x10, 0x01}, {0x11, 0x02}}, ""},
        {"CRLF line ends", "10: 01 02\r\n\r\n20: 03\r\n", {{0x10, 1}, {0x11, 2}, {0x20, 3}}, ""},
        {"no line end at the end", "30: 04", {{0x30, 4}}, ""},
        {"comment after data", "10: 01 ;02 03\n", {{0x10, 0x01}}, ""},
        {"semicolon inside a token", "10: 01;x 02\n", {{0x10, 0x01}, {0x11, 0x02}}, ""},
        {"0x prefixes and capitals", "0x1F: 0xAB Cd\n", {{0x1f, 0xab}, {0x20, 0xcd}}, ""},
        {"later line wins", "10: 01 02\n11: 03\n", {{0x10, 0x01}, {0x11, 0x03}}, ""},
        {"text ends at a NUL", std::string("10: 01 02\0 03\n11: 04\0zz\n", 24),
         {{0x10, 0x01}, {0x11, 0x04}}, ""},
        {"eight plain digits pinned", "10: 7fffffff 80000000 ffffffff 00000100\n",
         {{0x10, 0xff}, {0x11, 0xff}, {0x12, 0xff}, {0x13, 0x00}}, ""},
        {"more digits than fit", "10: 000000000000000000000000042 123456789\n",
         {{0x10, 0x42}, {0x11, 0xff}}, ""},
    };
    for (const FileCase &c : cases)
        expectApplied(c, 512);
}

// A token's value is what strtol reads in base 16, pinned to the int
// range: sign, 0x prefix, digits up to the first other character.
TEST(VpdDataFile, TokenValuesAreReadAsStrtolReadsThem)
{
    const struct {
        std::string tok;
        int value;
    } cases[] = {
        {"-1", -1},
        {"+ff", 0xff},
        {"0x", 0},
        {"0X1g", 1},
        {"0x-1", 0},
        {"0xx1", 0},
        {"00x1", 0},
        {"x1", 0},
        {"-", 0},
        {"+-1", 0},
        {"--1", 0},
        {"-\v1", 0},
        {"\v\v1f", 0x1f},
        {"1:", 1},
        {"0x1f0:xyz", 0x1f0},
        {":", 0},
        {";1", 0},
        {"1;", 1},
        {"Ab", 0xab},
        {"-0", 0},
        {"7fffffff", INT_MAX},
        {"80000000", INT_MAX},
        {"ffffffffff", INT_MAX},
        {"-80000000", INT_MIN},
        {"-0x80000001", INT_MIN},
        {"-7fffffff", -INT_MAX},
        {"ffffffffffffffffffffffff", INT_MAX},
        {"-ffffffffffffffffffffffff", INT_MIN},
        {"0000000000000000000000001", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(embeddedVpdTokenValue(c.tok.data(), c.tok.size()), c.value) << c.tok;
        EXPECT_EQ(embeddedVpdTokenValue(c.tok.data(), c.tok.size()), embeddedParseHex(c.tok.c_str()))
            << c.tok;
        // As a data token the low eight bits are stored.
        if (c.tok[0] == ';')
            continue;  // a comment, no data token
        Applied a = applyFile("0: " + c.tok + "\n", 1);
        EXPECT_EQ(a.image[0], (unsigned char)c.value) << c.tok;
        EXPECT_EQ(a.out, "") << c.tok;
    }
}

// Nothing is stored outside the image; each run of bytes that would be is
// reported once, by its first address and line.
TEST(VpdDataFile, AddressesOutsideTheImage)
{
    const FileCase cases[] = {
        {"data running past the end", "fe: 01 02 03 04\n", {{0xfe, 1}, {0xff, 2}},
         "cmdEmbeddedVpdUpdate: address 0x100 out of range on line 1\n"},
        {"address at the end", "\n100: 01\n", {},
         "cmdEmbeddedVpdUpdate: address 0x100 out of range on line 2\n"},
        {"negative address running into the image", "-2: 01 02 03\n", {{0, 3}},
         "cmdEmbeddedVpdUpdate: address 0xfffffffe out of range on line 1\n"},
        {"far past the end", "7fffffff: 01 02\n", {},
         "cmdEmbeddedVpdUpdate: address 0x7fffffff out of range on line 1\n"},
        {"address beyond 32 bits never wraps into the image", "100000010: 01\n", {},
         "cmdEmbeddedVpdUpdate: address 0x7fffffff out of range on line 1\n"},
        {"address without data", "1000:\n", {}, ""},
        {"one report per line", "ff: 01 02\n200: 03\n10: 04\n", {{0xff, 1}, {0x10, 4}},
         "cmdEmbeddedVpdUpdate: address 0x100 out of range on line 1\n"
         "cmdEmbeddedVpdUpdate: address 0x200 out of range on line 2\n"},
    };
    for (const FileCase &c : cases)
        expectApplied(c, 256);
}

// A long line is one line: a comment stays a comment, no token is cut,
// and the line numbers count the lines of the file, however long a line
// (up to 1 MiB) and wherever a block of the file ends.
TEST(VpdDataFile, LongLinesAreReadWhole)
{
    std::string line = "10:";
    for (int i = 0; i < 339; ++i)
        line += " 01";
    line += " 4277";  // the token a fixed-size piece would cut
    for (int i = 0; i < 158; ++i)
        line += " 99";
    line += " ";
    ASSERT_EQ(line.size(), 1500u);
    std::string comment = "; " + std::string(1021, 'x') + " 0: de ad be ef";
    Applied a = applyFile(comment + "\n" + line + "\nzz 1f0: 05\n", 1024);

    EXPECT_EQ(a.out, "cmdEmbeddedVpdUpdate: parse error on line 3\n");
    std::map<int, int> bytes{{0x10 + 339, 0x77}};
    for (int i = 0; i < 339; ++i)
        bytes[0x10 + i] = 0x01;
    for (int i = 0; i < 158; ++i)
        bytes[0x10 + 340 + i] = 0x99;
    bytes[0x1f0] = 0x05;  // the later line wins
    EXPECT_EQ(a.image, imageWith(1024, bytes));
    EXPECT_EQ(a.rc, 0);
}

// What cannot be read whole takes the failure path, so the caller writes
// nothing: a line over 1 MiB (a device without line ends too), a read error.
TEST(VpdDataFile, UnreadableFilesFail)
{
    std::string longest(1024 * 1024, '1');
    Applied fits = applyFile("0: 01\n; " + longest.substr(2) + "\n", 16);
    EXPECT_EQ(fits.rc, 0) << "a line of exactly 1 MiB is read";
    EXPECT_EQ(fits.out, "");

    Applied a = applyFile("0: 01\n\n" + longest + "1 02\n", 16);
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.out, "cmdEmbeddedVpdUpdate: line 3 is longer than 1048576 characters\n");

    std::string dir = diagtest::tempDir();
    std::vector<unsigned char> image(16, UNTOUCHED);
    std::string out = diagtest::captureStdout([&] {
        EXPECT_EQ(cmdEmbeddedVpdUpdate(image.data(), 16, dir.c_str()), 1);
    });
    EXPECT_EQ(out, "cmdEmbeddedVpdUpdate: Read file " + dir + " failed\n");

    out = diagtest::captureStdout([&] {
        EXPECT_EQ(cmdEmbeddedVpdUpdate(image.data(), 16, "/dev/zero"), 1);
    });
    EXPECT_EQ(out, "cmdEmbeddedVpdUpdate: line 1 is longer than 1048576 characters\n");
}

const long long FILE_MAX = 64LL * 1024 * 1024;

Applied applyFifo(const std::string &head, long long total, std::string &path)
{
    pid_t child = diagtest::feedFifo(head, total, path);
    Applied a{-99, "", std::vector<unsigned char>(16, UNTOUCHED)};
    a.out = diagtest::captureStdout(
        [&] { a.rc = cmdEmbeddedVpdUpdate(a.image.data(), 16, path.c_str()); });
    int status = 0;
    waitpid(child, &status, 0);
    return a;
}

// Past 64 MiB the input is refused, so the caller writes nothing, also
// when it never ends; up to there it is read.
TEST(VpdDataFile, InputsLargerThan64MiBAreRefused)
{
    std::string path;
    Applied fits = applyFifo("0: 55\n", FILE_MAX, path);
    EXPECT_EQ(fits.rc, 0);
    EXPECT_EQ(fits.out, "");
    EXPECT_EQ(fits.image[0], 0x55);

    for (long long total : {FILE_MAX + 1, -1LL}) {
        Applied a = applyFifo("0: 55\n", total, path);
        EXPECT_EQ(a.rc, 1) << total;
        EXPECT_EQ(a.out, "cmdEmbeddedVpdUpdate: file " + path + " is larger than 67108864 bytes\n")
            << total;
    }

    // A regular file says its size: refused before a line of it is read.
    path = diagtest::dataFile("0: 55\n");
    ASSERT_EQ(truncate(path.c_str(), FILE_MAX + 1), 0);
    std::vector<unsigned char> image(16, UNTOUCHED);
    std::string out = diagtest::captureStdout([&] {
        EXPECT_EQ(cmdEmbeddedVpdUpdate(image.data(), 16, path.c_str()), 1);
    });
    EXPECT_EQ(out, "cmdEmbeddedVpdUpdate: file " + path + " is larger than 67108864 bytes\n");
    EXPECT_EQ(image, std::vector<unsigned char>(16, UNTOUCHED));
}

TEST(VpdDataFile, FileThatCannotBeOpened)
{
    std::vector<unsigned char> image(64, UNTOUCHED);
    for (std::string path : {std::string("/nonexistent/vpddata.txt"), std::string()}) {
        int rc = -99;
        std::string out = diagtest::captureStdout(
            [&] { rc = cmdEmbeddedVpdUpdate(image.data(), 64, path.c_str()); });
        EXPECT_EQ(out, "cmdEmbeddedVpdUpdate: Open file " + path + " failed\n");
        EXPECT_EQ(rc, 1);
    }
    EXPECT_EQ(image, std::vector<unsigned char>(64, UNTOUCHED));
}

}  // namespace
