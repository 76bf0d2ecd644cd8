// boardsim diagnose on the control characters a console capture holds:
// a terminal's bell, backspace, form feed, tab and escape sequences are
// text, diagnosed as the clean log is; any other control byte makes the
// file no text, refused with its name.
#include "diag_test.h"

using diagtest::runBoardsim;

namespace {

TEST(BoardsimDiagnose, ControlCharactersOfAConsoleAreTextOthersAreRefused)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    ASSERT_EQ(runBoardsim({"defect", dir, "wire.strobe=open"}).status, 0);
    diagtest::RunResult run = diagtest::runLink("embeddedDiag", {"-dbg", "1"}, dir);
    ASSERT_EQ(run.status, 1) << run.out;
    const std::string out = run.out;
    const struct {
        const char *name;
        std::string text;
        bool text_file;
    } cases[] = {
        {"clean", "# embeddedDiag -dbg 1\n" + out + "# ", true},
        {"console", "\x1b]0;root@board\a\x1b[1m#\x1b[0m embeddedDiaf\bg -dbg 1\t\n" + out +
                        "\f# echo done\a\n# ",
         true},
        {"SOH", "# embeddedDiag -dbg 1\x01\n" + out, false},
        {"unit separator", out + "#\x1f\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = diagtest::tempDir() + "/" + c.name + ".log";
        diagtest::writeFile(log, c.text);
        diagtest::RunResult r = runBoardsim({"diagnose", log});
        if (c.text_file) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("(fixture_lines)"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(log), std::string::npos) << r.err;
        }
    }
}

}  // namespace
