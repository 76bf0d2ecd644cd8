// A line of a console capture as the diagnosis compares it: the terminal's
// escape sequences of every form taken out whole, nothing of the text
// after them lost, carriage returns and trailing blanks dropped; and the
// capture's bytes decoded to text, or refused as binary.
#include "diag_test.h"

#include "analysis/field_log.h"

namespace {

TEST(CleanLine, TakesOutEveryFormOfEscapeSequenceWhole)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        // A control sequence ends at its first byte from '@' to '~'.
        {"\x1b[@Embedded", "Embedded"},
        {"\x1b[4@Embedded", "Embedded"},
        {"\x1b[2~Embedded", "Embedded"},
        {"\x1b[?25lEmbedded\x1b[?25h", "Embedded"},
        // ESC and one character: save and restore the cursor, keypad modes.
        {"\x1b" "7Embedded IO Card Check Passed\x1b" "8", "Embedded IO Card Check Passed"},
        {"\x1b=Embedded\x1b>", "Embedded"},
        // A lone ESC at the end of a line.
        {"Embedded\x1b", "Embedded"},
        // An operating-system command that the line ends within.
        {"Embedded\x1b]0;title", "Embedded"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(analysis::cleanLine(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
}

TEST(CleanLine, DropsEscapesCarriageReturnsAndTrailingBlanks)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Embedded IO Card Check Passed \t ", "Embedded IO Card Check Passed"},
        {"\x1b[1;32mroot@board\x1b[0m:~# ", "root@board:~#"},
        {"\x1b]0;title\x07# embeddedDiag", "# embeddedDiag"},
        {"\x1b]0;title\x1b\\# x", "# x"},
        {"a\rb\r\r", "ab"},
        {"  validity of original VPD", "  validity of original VPD"},  // leading blanks stay
        {"\x1b[", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(analysis::cleanLine(c.in), c.out) << c.in;
    analysis::FieldLog log = analysis::readFieldLog("one\r\ntwo\r\r\nthree");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(log.cut);
    EXPECT_FALSE(analysis::readFieldLog("one\n").cut);
    EXPECT_FALSE(analysis::readFieldLog("one\n\x1b[0m").cut);
}

// The bytes of a capture: UTF-16 of either byte order, with a byte-order
// mark or without, decoded to UTF-8 (characters of two, three and four
// bytes); NULs dropped; what is still binary refused, saying what it holds.
TEST(DecodeLog, ReadsUtf16AndNulsAndSaysWhatIsBinary)
{
    auto le = [](std::initializer_list<unsigned> units) {
        std::string out;
        for (unsigned u : units) {
            out += (char)(u & 0xff);
            out += (char)(u >> 8);
        }
        return out;
    };
    auto be = [](std::initializer_list<unsigned> units) {
        std::string out;
        for (unsigned u : units) {
            out += (char)(u >> 8);
            out += (char)(u & 0xff);
        }
        return out;
    };
    const struct {
        std::string bytes;
        bool ok;
        std::string text, note_or_err;
    } cases[] = {
        {le({0xfeff, 'o', 'k', 0xe9, 0x20ac, 0xd83d, 0xde00, '\n'}), true,
         "ok\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n", "little endian, with a byte-order mark"},
        // The first and the last character beyond 16 bits.
        {le({0xfeff, 'o', 'k', 0xd800, 0xdc00, 0xdbff, 0xdffd, '\n'}), true,
         "ok\xf0\x90\x80\x80\xf4\x8f\xbf\xbd\n", "UTF-16"},
        {be({'o', 'k', ' ', 'b', 'e', '\n'}), true, "ok be\n", "UTF-16 (big endian)"},
        {le({'o', 'k', '\r', '\n'}), true, "ok\r\n", "UTF-16 (little endian)"},
        {std::string("a\0b\0\0c\n", 7), true, "abc\n", "3 NUL bytes are dropped"},
        {"\xef\xbb\xbfok\n", true, "ok\n", ""},
        {"line\n\x01\x02\x03\n", false, "", "control byte 0x01 in line 2, and 2 more of 9 bytes"},
        {std::string("\x01\0\x7f", 3), false, "",
         "control byte 0x01 in line 1, and 1 more of 2 bytes (not UTF-16 either)"},
        {"ok\x1f\n", false, "", "control byte 0x1f in line 1, the only one"},
    };
    for (const auto &c : cases) {
        std::string text, err;
        std::vector<std::string> notes;
        ASSERT_EQ(analysis::decodeLog(c.bytes, text, notes, err), c.ok) << err;
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
        std::string said = c.ok ? ::testing::PrintToString(notes) : err;
        EXPECT_NE(said.find(c.note_or_err), std::string::npos) << said;
        if (c.ok && c.note_or_err.empty()) {
            EXPECT_TRUE(notes.empty()) << said;
        }
    }
}

}  // namespace
