// The Corvan and Corvan2 self-test and the Ethernet select command through
// their links, on healthy and faulty boards in folders.
#include "diag_test.h"

#include <string>
#include <vector>

using diagtest::makeBoardDir;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

using Lines = std::vector<std::string>;

// The whole output of a passing run without -dbg. It is compared as one string, so an extra,
// missing or reordered line fails the test as surely as a failed check does.
const char healthy[] =
    "Embedded IO Card Check Passed\n"
    "Embedded VPD Memory Test Passed\n"
    "Corvan I2C A Device Test Passed\n"
    "Corvan I2C B Device Test Passed\n"
    "Embedded I2C Test Passed\n"
    "Corvan MM I2C Device Test Passed\n"
    "Embedded MMI Test Passed\n";

TEST(CorvanEndToEnd, HealthyBoardsPassRunAfterRunAndKeepTheirState)
{
    for (const char *type : {"corvan", "corvan2"}) {
        std::string dir = makeBoardDir(type);
        // Both snapshots are taken before the first run, so run 2 is also held against the
        // untouched board and not against what run 1 left. A change that only shows up on a second
        // start is caught this way.
        std::string state = diagtest::showBoard(dir), image = readFile(dir + "/vpd.bin");
        for (int run = 1; run <= 2; ++run) {
            diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
            EXPECT_EQ(r.out, healthy) << type << " run " << run << "\n" << r.err;
            EXPECT_EQ(r.status, 0) << type << " run " << run;
            EXPECT_EQ(diagtest::showBoard(dir), state) << type << " run " << run;
            EXPECT_EQ(readFile(dir + "/vpd.bin"), image) << type << " run " << run;
        }
    }
}

// Bus B at -dbg 1 on a healthy board: at each slot address the board's own
// VPD answers at that selector and the blank partner device beside it; the
// other probes fail unreported and show the zeroed buffer.
Lines busBDebugLines()
{
    // Gives 73 lines: eight slots of one compare line and eight probes each, then the closing
    // line.
    Lines out;
    for (int idx = 0; idx < 8; ++idx) {
        char line[80];
        // The slot number fits in the low three bits, so the OR acts as an addition: slot 3 prints
        // w=0xa3,r=0x3.
        snprintf(line, sizeof line, "corvanI2CBTest: VPD SLOT cmp w=0x%x,r=0x%x", 0xA0 | idx, idx);
        out.push_back(line);
        // Even slots find the blank device at selector 1, odd slots at selector 0: slot 6 gives 1,
        // slot 7 gives 0. The partner differs from idx in parity, so it can't coincide with the
        // board's own selector and the order of the two tests below doesn't matter.
        int partner = idx % 2 == 0 ? 1 : 0;
        for (int sel = 0; sel < 8; ++sel) {
            const char *bytes = sel == idx       ? "66 86 80 68 1"
                                : sel == partner ? "255 255 255 255 255"
                                                 : "0 0 0 0 0";
            snprintf(line, sizeof line, "corvanI2CBTest: (%d,%d):%s", idx, sel, bytes);
            out.push_back(line);
        }
    }
    // The closing read carries one index, 8, past the slots 0 to 7, and must again give the
    // board's own bytes.
    out.push_back("corvanI2CBTest: (8):66 86 80 68 1");
    return out;
}

TEST(CorvanEndToEnd, DebugRunPrintsEveryCheck)
{
    // Bus A is checked in two groups, each opening with an all-zero write and then driving one
    // line at a time. The rows pair the bits of the two sides: CPLD 0x8 with I2C 0x20, 0x4 with
    // 0x40, 0x2 with 0x4 and 0x1 with 0x8. The fault cases further down fail on single rows of
    // this list.
    Lines expect = {
        "Embedded IO Card Check Passed",
        "corvanPreVPDSetup: INT_MASK:0x12, INT_STATUS:0x4",
        "Embedded VPD Memory Test Passed",
        "corvanI2CATest: Init Values: cpld=0x35, i2c=0xca",
        "corvanI2CATest: cpldw=0x0,i2cw=0x0,cpldr=0x0,i2cr=0x0",
        "corvanI2CATest: cpldw=0x8,i2cw=0x20,cpldr=0x8,i2cr=0x20",
        "corvanI2CATest: cpldw=0x4,i2cw=0x40,cpldr=0x4,i2cr=0x40",
        "corvanI2CATest: cpldw=0x0,i2cw=0x0,cpldr=0x0,i2cr=0x0",
        "corvanI2CATest: cpldw=0x2,i2cw=0x4,cpldr=0x2,i2cr=0x4",
        "corvanI2CATest: cpldw=0x1,i2cw=0x8,cpldr=0x1,i2cr=0x8",
        "Corvan I2C A Device Test Passed",
    };
    // The bus B lines belong between the verdict of bus A and that of bus B; the vectors are
    // compared element by element, so this place matters.
    for (const std::string &line : busBDebugLines())
        expect.push_back(line);
    for (const char *line : {
             "Corvan I2C B Device Test Passed",
             "Embedded I2C Test Passed",
             "corvanMMI2CTest:Reg[0] cmp: w=0x0, r=0x0",
             "corvanMMI2CTest:Reg[1] cmp: w=0x0, r=0x0",
             "corvanMMI2CTest:Reg[2] cmp: w=0x0, r=0x0",
             "corvanMMI2CTest:Reg[3] cmp: w=0x0, r=0x0",
             "corvanMMI2CTest:Reg[4] cmp: w=0xff, r=0xff",
             "corvanMMI2CTest:Reg[5] cmp: w=0x4f, r=0x4f",
             "corvanMMI2CTest:Reg[6] cmp: w=0xff, r=0xff",
             "corvanMMI2CTest:Reg[7] cmp: w=0xff, r=0xff",
             "Corvan MM I2C Device Test Passed",
             "Embedded MMI Test Passed",
         })
        expect.push_back(line);
    // One list serves both types: the debug output must not depend on which of the two boards is
    // tested.
    for (const char *type : {"corvan", "corvan2"}) {
        std::string dir = makeBoardDir(type);
        std::string state = diagtest::showBoard(dir);
        diagtest::RunResult r = runLink("embeddedDiag", {"-dbg", "1"}, dir);
        EXPECT_EQ(diagtest::lines(r.out), expect) << type << "\n" << r.err;
        EXPECT_EQ(r.status, 0) << type;
        // The run has written the bus A lines and the VPD by now, so equal text means that
        // whatever showBoard reports of them was put back.
        EXPECT_EQ(diagtest::showBoard(dir), state) << type;
    }
}

TEST(CorvanEndToEnd, FaultsFailExactlyTheDependentChecks)
{
    // Each cut wire shows as one side of a bus A row reading back zero. With sp6 to iox1b2 cut,
    // the row 0x4/0x40 reads cpld=0x0, i2c=0x40; with iox1b0 to sp3 cut, the row 0x1/0x8 reads
    // cpld=0x1, i2c=0x0. Bus B and the MMI test still run and pass, so only the I2C total fails.
    const struct {
        const char *type;
        std::vector<std::string> change;  // boardsim command, DIR left out
        const char *out;
        // Compared as text with what the board shows, so the spelling counts. A status of 0x14 is
        // the 0x4 seen on a healthy board plus the pending bit 0x10.
        const char *mask, *status;  // CPLD registers after the run
        // Searched as substrings: a bare function name rules out every call of it, while a name
        // with cmd= rules out that command alone.
        std::vector<std::string> absent;  // calls the trace must not hold
    } cases[] = {
        // The failed I2C test skips the guard's post hook: the mask stays
        // held and the transfers' interrupt stays pending.
        {"corvan", {"set", "cut_sp6_iox1b2=1"},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "corvanI2CATest: I2C A failed cpld=0x0, i2c=0x40\n"
         "Corvan I2C B Device Test Passed\n"
         "Embedded I2C Test Failed\n"
         "Corvan MM I2C Device Test Passed\n"
         "Embedded MMI Test Passed\n",
         "0xff", "0x14", {"sysctrl_set_mmi cmd=45"}},
        {"corvan2", {"set", "cut_iox1b0_sp3=1"},
         "Embedded IO Card Check Passed\n"
         "Embedded VPD Memory Test Passed\n"
         "corvanI2CATest: I2C A failed cpld=0x1, i2c=0x0\n"
         "Corvan I2C B Device Test Passed\n"
         "Embedded I2C Test Failed\n"
         "Corvan MM I2C Device Test Passed\n"
         "Embedded MMI Test Passed\n",
         "0xff", "0x14", {"sysctrl_set_mmi cmd=45"}},
        // The mask could not be saved: the guard changes neither register,
        // so the interrupt the bus tests raised stays pending.
        {"corvan", {"fault", "sysctrl_get_mmi", "--match", "cmd=44", "--result", "-5"},
         "Embedded IO Card Check Passed\n"
         "corvanPreVPDSetup: sysctrl_get_mmi(MMI_CPLD_INT_MASK) failed\n"
         "Embedded VPD Memory Test Failed\n"
         "Corvan I2C A Device Test Passed\n"
         "Corvan I2C B Device Test Passed\n"
         "Embedded I2C Test Passed\n"
         "Corvan MM I2C Device Test Passed\n"
         "Embedded MMI Test Passed\n",
         "0x12", "0x14", {"sysctrl_set_mmi cmd=44", "sysctrl_set_mmi cmd=45", "hilSetVpdData"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        // A new folder for each case keeps the cut or fault of one case out of the next.
        std::string dir = makeBoardDir(c.type);
        diagtest::boardsimOn(dir, c.change);
        diagtest::RunResult r = runLink("embeddedDiag", {}, dir);
        EXPECT_EQ(r.out, c.out) << r.err;
        // One failed check is enough for status 1, even where the later ones pass.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(diagtest::shownValue(dir, "cpld_int_mask"), c.mask);
        EXPECT_EQ(diagtest::shownValue(dir, "cpld_int_status"), c.status);
        std::string trace = runBoardsim({"trace", dir}).out;
        for (const std::string &call : c.absent)
            EXPECT_EQ(trace.find(call), std::string::npos) << call;
    }
}

TEST(CorvanEndToEnd, EnetSelSwitchesTheBoardForTheNextRun)
{
    // The steps share this board and build on each other: it starts at 0, so the first "1"
    // switches it and the second finds it set. Reordering them changes the expected messages.
    std::string dir = makeBoardDir("corvan");
    const struct {
        const char *arg;
        const char *out;
        const char *after;
    } steps[] = {
        {"1", "cmdCorvanEnetSel: 1 was successful\n", "1"},
        {"1", "cmdCorvanEnetSel: Enet already set to 1\n", "1"},
        {"0", "cmdCorvanEnetSel: 0 was successful\n", "0"},
        {"0", "cmdCorvanEnetSel: Enet already set to 0\n", "0"},
    };
    for (const auto &s : steps) {
        diagtest::RunResult r = runLink("corvanEnetSel", {s.arg}, dir);
        EXPECT_EQ(r.out, s.out) << r.err;
        EXPECT_EQ(r.status, 0) << s.out;
        EXPECT_EQ(diagtest::shownValue(dir, "enet_select"), s.after) << s.out;
    }
}

// A word without a number is refused before the board is opened: a request
// for help must not take the port down. Words with digits read as they did.
TEST(CorvanEndToEnd, EnetSelReadsOnlyWordsWithANumber)
{
    const char usage[] =
        "embeddedEnetSel: USAGE embeddedEnetSel 0 | 1\n  Example: embeddedEnetSel 0\n";
    // The start values are chosen so that a misread word shows. Most refused words start from 1,
    // where reading them as 0 would switch the board; "1abc" starts from 0, where reading its
    // leading 1 would. Accepted words start from the opposite value, so they report success and
    // not "already set".
    const struct {
        const char *arg;
        const char *before;  // enet_select before the run
        const char *out;     // nullptr: the usage
        const char *after;
    } cases[] = {
        {"--help", "1", nullptr, "1"}, {"-h", "1", nullptr, "1"}, {"help", "1", nullptr, "1"},
        {"--", "1", nullptr, "1"}, {"0x", "1", nullptr, "1"}, {"", "1", nullptr, "1"},
        {" ", "1", nullptr, "1"}, {"1abc", "0", nullptr, "0"},
        {"1", "0", "cmdCorvanEnetSel: 1 was successful\n", "1"},
        {"0x1", "0", "cmdCorvanEnetSel: 1 was successful\n", "1"},
        {"0X1", "0", "cmdCorvanEnetSel: 1 was successful\n", "1"},
        {" +1", "0", "cmdCorvanEnetSel: 1 was successful\n", "1"},
        {"0", "1", "cmdCorvanEnetSel: 0 was successful\n", "0"},
        {"-0", "1", "cmdCorvanEnetSel: 0 was successful\n", "0"},
    };
    std::string dir = makeBoardDir("corvan");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("argument '") + c.arg + "'");
        // The board is reused across the cases, so the start value has to be set afresh each time.
        diagtest::boardsimOn(dir, {"set", std::string("enet_select=") + c.before});
        // Taken after the set and before the run, so that any difference later comes from the run
        // alone.
        std::string trace = runBoardsim({"trace", dir}).out;
        diagtest::RunResult r = runLink("corvanEnetSel", {c.arg}, dir);
        EXPECT_EQ(r.out, c.out ? c.out : usage) << r.err;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(diagtest::shownValue(dir, "enet_select"), c.after);
        if (!c.out) {
            EXPECT_EQ(runBoardsim({"trace", dir}).out, trace) << "the board was never opened";
        }
    }
}

TEST(CorvanEndToEnd, EnetSelExitStatus)
{
    // Asking for help by giving no argument ends with status 0; an unsupported board, an absent IO
    // card and a failed register write end with 1. The injected -5 must come through in the
    // message.
    const struct {
        const char *type;
        std::vector<std::string> change;  // boardsim command, DIR left out; empty for none
        std::vector<std::string> args;
        const char *out;
        int status;
    } cases[] = {
        {"corvan", {}, {},
         "embeddedEnetSel: USAGE embeddedEnetSel 0 | 1\n  Example: embeddedEnetSel 0\n", 0},
        {"corvan2", {}, {"1"}, "cmdCorvanEnetSel: Board type not supported.\n", 1},
        {"corvan", {"set", "iocard=0"}, {"1"}, "embeddedIOCardCheck: No IO card present\n", 1},
        {"corvan", {"fault", "sysctrl_set_mmi", "--match", "cmd=43", "--result", "-5"}, {"1"},
         "cmdCorvanEnetSel:Error: sysctrl_set_mmi failed: -5\n", 1},
    };
    for (const auto &c : cases) {
        std::string dir = makeBoardDir(c.type);
        if (!c.change.empty())
            diagtest::boardsimOn(dir, c.change);
        diagtest::RunResult r = runLink("corvanEnetSel", c.args, dir);
        EXPECT_EQ(r.out, c.out) << r.err;
        EXPECT_EQ(r.status, c.status) << c.out;
        // A new board starts at 0 and the cases with an argument ask for 1, so "0" shows that the
        // refused or failed request left the selection alone.
        EXPECT_EQ(diagtest::shownValue(dir, "enet_select"), "0") << c.out;
    }
}

}  // namespace
