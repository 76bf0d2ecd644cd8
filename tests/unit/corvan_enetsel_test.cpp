// corvanEnetSel: argument checks, board checks and the switching write.
#include "diag_test.h"
#include "platform/sim/model/model.h"

using diagtest::BoardTest;

namespace {

// The text says embeddedEnetSel although the command is run as corvanEnetSel. Output is compared
// for exact equality, so the two-space indent and the last newline count too.
const char kUsage[] =
    "embeddedEnetSel: USAGE embeddedEnetSel 0 | 1\n"
    "  Example: embeddedEnetSel 0\n";

class EnetSelTest : public BoardTest {
protected:
    // The base set-up runs first and the board is chosen after it, so each test starts on a
    // corvan; RefusalsAndFailures then picks its board row by row.
    void SetUp() override
    {
        BoardTest::SetUp();
        useBoard("corvan");
    }
};

TEST_F(EnetSelTest, ArgumentsOutsideZeroOrOneShowUsage)
{
    // Each row is a whole command line, the command's name first. A wrong number of arguments and
    // a bad value give the same usage text. "10" is refused because it is read as hexadecimal,
    // which makes it 16.
    const std::vector<std::vector<std::string>> cases = {
        {"corvanEnetSel"}, {"corvanEnetSel", "0", "1"}, {"corvanEnetSel", "2"},
        {"corvanEnetSel", "10"}, {"corvanEnetSel", "-1"},
        // Beyond 32 bits: pinned at the int range's end, never wrapped to 0 or 1.
        {"corvanEnetSel", "100000001"}, {"corvanEnetSel", "100000000"},
        {"corvanEnetSel", "-ffffffff"},
        // Read as hexadecimal 0x1abc, as it always was.
        {"corvanEnetSel", "1abc"},
        // No digit after the blanks, sign and 0x: no number, so no request
        // for port 0 either.
        {"corvanEnetSel", "--help"}, {"corvanEnetSel", "-h"}, {"corvanEnetSel", "help"},
        {"corvanEnetSel", "--"}, {"corvanEnetSel", "0x"}, {"corvanEnetSel", "0X"},
        {"corvanEnetSel", ""}, {"corvanEnetSel", " "}, {"corvanEnetSel", "q"},
        {"corvanEnetSel", "+"}, {"corvanEnetSel", " -0xg"},
    };
    for (const auto &argv : cases) {
        EXPECT_EQ(runCommand(argv), kUsage);
        // Showing the usage still returns 0, unlike the refusals in RefusalsAndFailures, which
        // return 1.
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(board.calls.empty()) << "nothing opened";
    }
}

// The check reads up to the word's end and never past it: each text below
// is followed by bytes that would change the answer if it did.
TEST(EnetSelWord, HexDigitAfterBlanksSignAndPrefix)
{
    const struct {
        // Six bytes hold five characters and the closing null, which "-0\0zz" fills exactly.
        // Literals such as "0x\0" "1" are split because \01 would be read as one octal escape, and
        // the digit behind the word's end would be lost.
        const char text[6];  // the word, its end, then what lies behind it
        int has_digit;
    } cases[] = {
        {"0\0zz", 1}, {"-0\0zz", 1}, {"+0\0z", 1}, {" 0\0z", 1}, {"1\0zz", 1},
        {"0x\0" "1", 0}, {"0X\0" "1", 0}, {"-0x\0" "1", 0}, {"x1", 0}, {"X1", 0},
        {"0x1", 1}, {"0Xa", 1}, {"0xg", 0}, {"00x", 1}, {"+-1", 0}, {"-\0" "1", 0},
        {"\t\n 1", 1}, {"\0" "1", 0}, {" \0" "1", 0}, {"f", 1}, {"F", 1}, {"g", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(embeddedHasHexDigit(c.text), c.has_digit) << '"' << c.text << '"';
}

TEST_F(EnetSelTest, SwitchesWhenTheSelectionDiffers)
{
    const struct {
        const char *arg;
        int before;
        const char *out;
        // The data byte in each trace equals `before`; the command number alone carries the
        // request. Command 43 leaves the register at 1 and command 42 leaves it at 0, so a
        // register holding 2 and a request for 1 give cmd=43 data=0x02.
        const char *write;  // trace of the switching write, or "" for none
        int after;
    } cases[] = {
        {"1", 0, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0", 1},
        {"0x1", 0, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0", 1},
        {"0X1", 0, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0", 1},
        {"1zz", 0, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0", 1},
        {"0", 1, "cmdCorvanEnetSel: 0 was successful\n", "sysctrl_set_mmi cmd=42 len=1 data=0x01 -> 0", 0},
        {"-0", 1, "cmdCorvanEnetSel: 0 was successful\n", "sysctrl_set_mmi cmd=42 len=1 data=0x01 -> 0", 0},
        {" +1", 0, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x00 -> 0", 1},
        {"\t0x0", 1, "cmdCorvanEnetSel: 0 was successful\n", "sysctrl_set_mmi cmd=42 len=1 data=0x01 -> 0", 0},
        // Any other byte is no selection at all: never equal to the request.
        {"1", 2, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x02 -> 0", 1},
        {"0", 3, "cmdCorvanEnetSel: 0 was successful\n", "sysctrl_set_mmi cmd=42 len=1 data=0x03 -> 0", 0},
        {"0", 2, "cmdCorvanEnetSel: 0 was successful\n", "sysctrl_set_mmi cmd=42 len=1 data=0x02 -> 0", 0},
        {"1", 3, "cmdCorvanEnetSel: 1 was successful\n", "sysctrl_set_mmi cmd=43 len=1 data=0x03 -> 0", 1},
        {"0", 0, "cmdCorvanEnetSel: Enet already set to 0\n", "", 0},
        {"1", 1, "cmdCorvanEnetSel: Enet already set to 1\n", "", 1},
    };
    for (const auto &c : cases) {
        board[boardsim::CorvanReg::ENET_SELECT] = c.before;
        EXPECT_EQ(runCommand({"corvanEnetSel", c.arg}), c.out) << c.arg;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], c.after) << c.arg;
        // An assertion, because the next lines index trace.size() - 2, which would wrap round to a
        // huge index on a trace shorter than two.
        ASSERT_GE(board.calls.size(), 3u);
        std::vector<std::string> trace = boardsim::traceLines(board);
        const std::string &last_access = trace[trace.size() - 2];
        // The close is the last call, so the one before it is the last access to the board.
        // Without a switch that must be the read of the selection; rfind from position 0 tests
        // only the start of the line and leaves the data byte open.
        if (*c.write != '\0')
            EXPECT_EQ(last_access, c.write) << c.arg;
        else
            EXPECT_EQ(last_access.rfind("sysctrl_get_mmi cmd=21 len=1", 0), 0u) << last_access;
        EXPECT_EQ(boardsim::traceLines(board).back(), "sysModClose -> 0");
    }
}

TEST_F(EnetSelTest, RefusalsAndFailures)
{
    const struct {
        const char *board;
        // The last value of a rule is the result the matching call returns, which is why -9, -4
        // and -2 turn up again in the expected messages.
        std::vector<boardsim::FaultRule> faults;
        const char *out;
        int rc;
    } cases[] = {
        {"velmora", {}, "cmdCorvanEnetSel: Board type not supported.\n", 1},
        {"corvan2", {}, "cmdCorvanEnetSel: Board type not supported.\n", 1},
        {"corvan", {{"hilGetIOXinfo", {{"reg", 16}}, 0, -1}},
         "embeddedBoardTypeCheck: get Ext board ID failed.\n"
         "cmdCorvanEnetSel: opt_handle is NULL.\n", 1},
        {"corvan", {{"sysctrl_get_mmi", {{"cmd", 21}}, 0, -9}},
         "cmdCorvanEnetSel: sysctrl_get_mmi failed: -9\n", 1},
        {"corvan", {{"sysctrl_set_mmi", {{"cmd", 43}}, 0, -4}},
         "cmdCorvanEnetSel:Error: sysctrl_set_mmi failed: -4\n", 1},
        {"corvan", {{"sysctrl_get_mmi", {{"cmd", 20}}, 0, -2}},
         "embeddedIOCardCheck: sysctrl_get_mmi failed: -2\n", 1},
        {"corvan", {{"sysModInit", {}, 0, -1}}, "cmdCorvanEnetSel: sysModInit() failed.\n", 1},
    };
    for (const auto &c : cases) {
        useBoard(c.board);
        // Assigning replaces the whole list, so a rule from the row before cannot fail a call in
        // this one.
        board.faults = c.faults;
        EXPECT_EQ(runCommand({"corvanEnetSel", "1"}), c.out) << c.board;
        EXPECT_EQ(rc, c.rc) << c.out;
        if (board.family->reg_family == boardsim::RegFamily::CORVAN) {  // a Velmora has none
            // Every row asks for port 1, so a 0 here shows that the selection did not move, even
            // where the switching write was the call that failed.
            EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], 0) << c.out;
        }
    }
}

TEST_F(EnetSelTest, NoIOCardMeansNoSwitch)
{
    board[boardsim::CoreReg::IOCARD] = 0;
    EXPECT_EQ(runCommand({"corvanEnetSel", "1"}), "embeddedIOCardCheck: No IO card present\n");
    EXPECT_EQ(rc, 1);
    // The whole trace is searched, not just its end: the IO card check has to come before any
    // access to the selection, which is command 21.
    for (const std::string &line : boardsim::traceLines(board))
        EXPECT_EQ(line.find("cmd=21"), std::string::npos) << "selection never read";
}

}  // namespace
