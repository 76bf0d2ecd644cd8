// Dispatch on the link name and the self-test's option parsing.
#include "diag_test.h"

using diagtest::BoardTest;

namespace {

class DispatchTest : public BoardTest {
protected:
    // A board whose connection cannot be opened: a command that gets as far
    // as sysModInit shows that it was chosen and parsed its options.
    void SetUp() override
    {
        BoardTest::SetUp();
        board.faults.push_back({"sysModInit", {}, 0, -1});
    }
};

struct NameCase {
    const char *argv0;
    const char *first_line;  // what the chosen command prints first
};

TEST_F(DispatchTest, LinkNameChoosesTheCommand)
{
    const NameCase cases[] = {
        {"/usr/sbin/VPDREAD", "cmdEmbeddedVpdRead(: sysModInit() failed."},
        {"embeddedDiagnostics", "cmdEmbeddedDiag: sysModInit() failed."},
        {"vpdWrite.old", "cmdEmbeddedVpdWrite: sysModInit() failed."},
        {"./bin/embeddeddiag", "cmdEmbeddedDiag: sysModInit() failed."},
        {"corvanEnetSel", "embeddedEnetSel: USAGE embeddedEnetSel 0 | 1"},
    };
    for (const NameCase &c : cases) {
        std::string out = runCommand({c.argv0});
        ASSERT_FALSE(out.empty()) << c.argv0;
        EXPECT_EQ(diagtest::lines(out)[0], c.first_line) << c.argv0;
    }
}

TEST_F(DispatchTest, OtherNamesAreRefused)
{
    const struct {
        const char *argv0;
        const char *shown;
    } cases[] = {
        {"vpd", "vpd"}, {"embedded", "embedded"}, {"tools/", "tools/"}, {"", ""},
        {"/opt/diag/embedded_diag", "embedded_diag"},
    };
    for (const auto &c : cases) {
        std::string out = runCommand({c.argv0});
        EXPECT_EQ(rc, 1) << c.argv0;
        EXPECT_EQ(out, std::string(" ") + c.shown +
                           " Can not call directly, must call through links named:\n"
                           "[embeddedDiag | vpdRead | vpdWrite]\n")
            << c.argv0;
        EXPECT_TRUE(board.calls.empty()) << c.argv0;
    }
}

TEST_F(DispatchTest, DiagOptions)
{
    const struct {
        std::vector<std::string> args;
        int dbg;
        int vpdInit;
    } cases[] = {
        {{}, 0, 0},
        {{"-dbg"}, 4, 0},
        {{"-dbg", "2"}, 2, 0},
        {{"-dbg", "abc"}, 0, 0},
        {{"-dbg", "-vpdinit"}, 0, 0},
        {{"-vpdinit", "-dbg"}, 4, 1},
        {{"-vpdinitialise"}, 0, 1},
        {{"-vpdini"}, 0, 1},
        {{"-dbgx", "3"}, 3, 0},
        {{"-dbg", " -7"}, -7, 0},
        {{"-dbg", "4294967296"}, INT32_MAX, 0},
    };
    for (const auto &c : cases) {
        diagtest::resetGlobals();
        std::vector<std::string> argv = {"embeddedDiag"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out = runCommand(argv);
        EXPECT_EQ(out, "cmdEmbeddedDiag: sysModInit() failed.\n") << argv.size();
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(dbg, c.dbg) << argv.size();
        EXPECT_EQ(vpdInit, c.vpdInit) << argv.size();
        // The handle is closed even though it never opened.
        EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{"sysModInit -> -1", "sysModClose -> 0"}));
    }
}

TEST_F(DispatchTest, DiagUsageErrorsOpenNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"embeddedDiag", "-vpdinit", "-dbg", "3"},
        {"embeddedDiag", "-initvpd"},
        {"embeddedDiag", "-vpd"},
        {"embeddedDiag", "2"},
    };
    for (const auto &argv : cases) {
        std::string out = runCommand(argv);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out,
                  "embeddedDiag: USAGE embeddedDiag [-initvpd]\n"
                  "  Example: embeddedDiag -initvpd\n")
            << argv[1];
        EXPECT_TRUE(board.calls.empty());
    }
}

}  // namespace
