// A line of a console capture as the diagnosis compares it: the terminal's
// escape sequences of every form taken out whole, nothing of the text
// after them lost.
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

}  // namespace
