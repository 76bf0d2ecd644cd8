// The Corvan I2C bus tests: bus A's six loopback vectors between IOX1 and
// the special register, bus B's walk of the slot address through IOX2 with
// its VPD probes, and what each failure leaves behind.
#include "corvan_test_support.h"

using boardsim::CorvanReg;
using corvantest::CorvanTest;
using diagtest::failing;
using corvantest::linesStarting;

namespace {

using Lines = std::vector<std::string>;

// Each bus prints its own result line, A before B, and a failure on A does not keep B from
// running. Expected outputs are therefore built by joining one bus's line to the other's.
const char A_PASSED[] = "Corvan I2C A Device Test Passed\n";
const char B_PASSED[] = "Corvan I2C B Device Test Passed\n";

// Every call of bus A on a healthy board: the values read are what the
// wires make of the bytes written.
const Lines healthy_bus_a = {
    "sysctrl_set_mmi cmd=48 len=1 data=0x00 -> 0",
    "hilGetMMIData obj=8 kind=9 count=1 data=0x35 -> 0",
    "sysctrl_get_mmi cmd=6 len=1 data=0xca -> 0",
    "sysctrl_set_mmi cmd=6 len=1 data=0x95 -> 0",
    "hilGetMMIData obj=8 kind=9 count=1 data=0x31 -> 0",
    "sysctrl_set_mmi cmd=6 len=1 data=0xb5 -> 0",
    "hilGetMMIData obj=8 kind=9 count=1 data=0x39 -> 0",
    "sysctrl_set_mmi cmd=6 len=1 data=0xd5 -> 0",
    "hilGetMMIData obj=8 kind=9 count=1 data=0x35 -> 0",
    "hilSetMMIData obj=8 kind=9 count=1 data=0xc8 -> 0",
    "sysctrl_get_mmi cmd=6 len=1 data=0xd1 -> 0",
    "hilSetMMIData obj=8 kind=9 count=1 data=0xca -> 0",
    "sysctrl_get_mmi cmd=6 len=1 data=0xd5 -> 0",
    "hilSetMMIData obj=8 kind=9 count=1 data=0xc9 -> 0",
    "sysctrl_get_mmi cmd=6 len=1 data=0xd9 -> 0",
    "hilSetMMIData obj=8 kind=9 count=1 data=0x35 -> 0",
    "sysctrl_set_mmi cmd=6 len=1 data=0xca -> 0",
    "sysctrl_set_mmi cmd=49 len=1 data=0x00 -> 0",
};

// The byte a trace line shows, as 0xHH.
std::string dataOf(const std::string &line)
{
    // The offset of 5 steps over "data=" and the next four characters are the byte, so a line with
    // "data=0x95 -> 0" gives "0x95". A line without data gives an empty string, so npos never
    // enters the sum.
    size_t at = line.find("data=");
    return at == std::string::npos ? "" : line.substr(at + 5, 4);
}

class CorvanI2cTest : public CorvanTest {
protected:
    // Prefixes that end in a number carry a trailing blank, as in "cmd=6 ", so that a longer
    // command number starting with the same digit is not counted. Failed calls are in the trace as
    // well and count as attempts.
    size_t count(const std::string &prefix) const { return linesStarting(trace(), prefix).size(); }
};

TEST_F(CorvanI2cTest, HealthyBusesPassAndPutEverythingBack)
{
    // Taken before the run, so that the comparison at the end covers every register of the family
    // and not just those the test is known to touch.
    boardsim::FamilyRegs before = board.fam;
    EXPECT_EQ(run(corvanI2cTest), std::string(A_PASSED) + B_PASSED);
    EXPECT_EQ(rc, 0);
    Lines t = trace();
    // The slices below reach two lines past bus A's part and two back from the end. Building them
    // on a shorter trace would be undefined behaviour, so the length is asserted first.
    ASSERT_GT(t.size(), healthy_bus_a.size() + 3);
    // Special register bits 5 and 6 drive IOX1 bits 3 and 2: writing 0xb5, with bit 5 high, makes
    // IOX1 read 0x39. IOX1 bits 1 and 0 drive special bits 2 and 3: writing 0xca, with bit 1 high,
    // makes the special register read 0xd5.
    EXPECT_EQ(Lines(t.begin(), t.begin() + healthy_bus_a.size()), healthy_bus_a);
    EXPECT_EQ(Lines(t.begin() + healthy_bus_a.size(), t.begin() + healthy_bus_a.size() + 2),
              (Lines{"sysctrl_set_mmi cmd=50 len=1 data=0x00 -> 0",
                     "hilGetMMIData obj=8 kind=10 count=1 data=0xa1 -> 0"}));
    // The IOX2 byte read right after the select, 0xa1, is written back before the bus is
    // deselected.
    EXPECT_EQ(Lines(t.end() - 2, t.end()),
              (Lines{"hilSetMMIData obj=8 kind=10 count=1 data=0xa1 -> 0",
                     "sysctrl_set_mmi cmd=51 len=1 data=0x00 -> 0"}));
    // With the eight slot-ID reads checked next, 64 probes come to eight for each slot address of
    // the walk.
    EXPECT_EQ(count("hilGetVpdData obj=8 unit=1 sel="), 64u);
    EXPECT_EQ(count("sysctrl_get_mmi cmd=7 "), 8u);
    // Only the I2C access interrupt the transfers raised has changed.
    before[(size_t)CorvanReg::CPLD_INT_STATUS] |= 0x10;
    EXPECT_EQ(board.fam, before);
    // The slot is a core register, not one of the CorvanReg entries by which the family's
    // registers are indexed, so it is checked on its own.
    EXPECT_EQ(board[boardsim::CoreReg::SLOT], 1);
}

TEST_F(CorvanI2cTest, CutWireFailsOnlyItsVector)
{
    // The nonzero side of a message shows the driving bit: special bits 5 and 6 give 0x20 and
    // 0x40, IOX1 bits 1 and 0 give 0x2 and 0x1. One line is expected because only one of the three
    // vectors in that direction drives the bit high; bit 5, for instance, is set in 0xb5 but not
    // in 0x95 or 0xd5.
    const struct {
        CorvanReg cut;
        const char *mismatch;
    } cases[] = {
        {CorvanReg::CUT_SP5_IOX1B3, "corvanI2CATest: I2C A failed cpld=0x0, i2c=0x20\n"},
        {CorvanReg::CUT_SP6_IOX1B2, "corvanI2CATest: I2C A failed cpld=0x0, i2c=0x40\n"},
        {CorvanReg::CUT_IOX1B1_SP2, "corvanI2CATest: I2C A failed cpld=0x2, i2c=0x0\n"},
        {CorvanReg::CUT_IOX1B0_SP3, "corvanI2CATest: I2C A failed cpld=0x1, i2c=0x0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mismatch);
        // Each row depends on starting from a fresh board: a wire left cut would add a second
        // mismatch, and calls left in the trace would upset the counts of four.
        useCorvan();
        board[c.cut] = 1;
        EXPECT_EQ(run(corvanI2cTest), std::string(c.mismatch) + B_PASSED);
        EXPECT_EQ(rc, 1);
        // Every vector ran and both registers got back what was first read.
        Lines iox1_reads = linesStarting(trace(), "hilGetMMIData obj=8 kind=9 ");
        Lines special_reads = linesStarting(trace(), "sysctrl_get_mmi cmd=6 ");
        Lines iox1_writes = linesStarting(trace(), "hilSetMMIData obj=8 kind=9 ");
        Lines special_writes = linesStarting(trace(), "sysctrl_set_mmi cmd=6 ");
        // Four reads are the saving read and three vectors; four writes are three vectors and the
        // restore. These are assertions because front() and back() below are undefined on an empty
        // list.
        ASSERT_EQ(iox1_reads.size(), 4u);
        ASSERT_EQ(special_reads.size(), 4u);
        ASSERT_EQ(iox1_writes.size(), 4u);
        ASSERT_EQ(special_writes.size(), 4u);
        EXPECT_EQ(dataOf(iox1_writes.back()), dataOf(iox1_reads.front()));
        EXPECT_EQ(dataOf(special_writes.back()), dataOf(special_reads.front()));
        // A mismatch is not an access failure: the bus is still deselected, and exactly once.
        EXPECT_EQ(count("sysctrl_set_mmi cmd=49 "), 1u);
    }
}

// Bus A compares only the bits its wires carry: an IOX1 byte with bit 1 set
// comes back through the special register's drive in bit 1 of both sides,
// which no wire reaches, and the test still passes.
TEST_F(CorvanI2cTest, BusAComparesOnlyTheWiredBits)
{
    board[CorvanReg::IOX1] = 0x37;
    EXPECT_EQ(run(corvanI2cTest), std::string(A_PASSED) + B_PASSED);
    EXPECT_EQ(rc, 0);
    // The first special write takes bit 1 over from IOX1: 0x37 gives 0x97 where the usual 0x35
    // gives 0x95.
    EXPECT_EQ(linesStarting(trace(), "sysctrl_set_mmi cmd=6 ").front(),
              "sysctrl_set_mmi cmd=6 len=1 data=0x97 -> 0");
    EXPECT_EQ(board[CorvanReg::IOX1], 0x37);
}

TEST_F(CorvanI2cTest, BusAAccessFailures)
{
    // The number given to failing() says which matching call fails, counted from 1.
    // MMI_GET_SPECIAL appears in the write rules too, since the special register is read and
    // written under the same command, 6.
    const struct {
        boardsim::FaultRule rule;
        const char *line;
        // A failed access ends the bus's test without the restores, so a failing first IOX1 write
        // leaves three special writes where a full run makes four. IOX1 is restored first; if that
        // fails, the special register's restore is not tried.
        size_t iox1_writes, special_writes;  // attempts, failed ones included
        // False only where the select itself failed. The row whose deselect fails is true, because
        // the attempt is what counts.
        bool deselected;
    } cases[] = {
        {failing("sysctrl_set_mmi", "cmd", MMI_SET_I2C_A_SELECT),
         "corvanI2CATest: Error: sysctrl_set_mmi failed: \n", 0, 0, false},
        {failing("hilGetMMIData", "kind", MMI_IOX_DEV1_ID, 1),
         "corvanI2CATest: I2C A Bus access failed.\n", 0, 0, true},
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_SPECIAL, 1),
         "corvanI2CATest: sysctrl_get_mmi(GET_SPECIAL) failed\n", 0, 0, true},
        {failing("sysctrl_set_mmi", "cmd", MMI_GET_SPECIAL, 1),
         "corvanI2CATest: I2C A special register write failed.\n", 0, 1, true},
        {failing("hilGetMMIData", "kind", MMI_IOX_DEV1_ID, 2),
         "corvanI2CATest: I2C A device read failed.\n", 0, 1, true},
        {failing("hilSetMMIData", "kind", MMI_IOX_DEV1_ID, 1),
         "corvanI2CATest: I2C A device write failed.\n", 1, 3, true},
        // The board tool's established wording.
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_SPECIAL, 2),
         "corvanI2CATest:ctrl_get_mmi(SPECIAL) failed\n", 1, 3, true},
        {failing("hilSetMMIData", "kind", MMI_IOX_DEV1_ID, 4),
         "corvanI2CATest: I2C A restore failed.\n", 4, 3, true},
        {failing("sysctrl_set_mmi", "cmd", MMI_GET_SPECIAL, 4),
         "corvanI2CATest: I2C A special register restore failed.\n", 4, 4, true},
        {failing("sysctrl_set_mmi", "cmd", MMI_CLEAR_I2C_A_SELECT),
         "corvanI2CATest: Error: sysctrl_set_mmi failed: \n", 4, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        useCorvan();
        board.faults = {c.rule};
        EXPECT_EQ(run(corvanI2cTest), std::string(c.line) + B_PASSED);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(count("hilSetMMIData obj=8 kind=9 "), c.iox1_writes);
        EXPECT_EQ(count("sysctrl_set_mmi cmd=6 "), c.special_writes);
        EXPECT_EQ(count("sysctrl_set_mmi cmd=49 "), c.deselected ? 1u : 0u);
    }
}

TEST_F(CorvanI2cTest, BusBAccessFailures)
{
    const struct {
        boardsim::FaultRule rule;
        const char *line;
        // A full run makes nine writes: eight slot addresses, then the restore.
        size_t iox2_writes;  // attempts, failed ones included
        // The walk starts at address 0, so when the fourth write fails the board still holds 2
        // from the third. When the restore, the ninth write, fails, the last address, 7, stays. A
        // value of 1 means the walk had not begun or the restore was done.
        int slot;            // left on the board
        bool deselected;
    } cases[] = {
        {failing("sysctrl_set_mmi", "cmd", MMI_SET_I2C_B_SELECT),
         "corvanI2CBTest: Error: sysctrl_set_mmi failed: \n", 0, 1, false},
        // The board tool's established wording: no full stop, unlike bus A.
        {failing("hilGetMMIData", "kind", MMI_IOX_DEV2_ID),
         "corvanI2CBTest: I2C B Bus access failed\n", 0, 1, true},
        // Left at the slot address written last.
        {failing("hilSetMMIData", "kind", MMI_IOX_DEV2_ID, 4),
         "corvanI2CBTest: I2C B device write failed.\n", 4, 2, true},
        {failing("sysctrl_get_mmi", "cmd", MMI_GET_SLOTID, 3),
         "corvanI2CBTest: sysctrl_get_mmi(GET_SLOTID) failed\n", 3, 2, true},
        {failing("hilSetMMIData", "kind", MMI_IOX_DEV2_ID, 9),
         "corvanI2CBTest: I2C B restore failed.\n", 9, 7, true},
        {failing("sysctrl_set_mmi", "cmd", MMI_CLEAR_I2C_B_SELECT),
         "corvanI2CBTest:Error: sysctrl_set_mmi failed\n", 9, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        useCorvan();
        board.faults = {c.rule};
        EXPECT_EQ(run(corvanI2cTest), std::string(A_PASSED) + c.line);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(count("hilSetMMIData obj=8 kind=10 "), c.iox2_writes);
        EXPECT_EQ(board[boardsim::CoreReg::SLOT], c.slot);
        EXPECT_EQ(count("sysctrl_set_mmi cmd=51 "), c.deselected ? 1u : 0u);
    }
}

// Answers every VPD probe itself, successfully.
bool everyProbeAnswers(boardsim::Board &, boardsim::Call &c, int &result)
{
    // Returning false leaves the call to the simulated board; returning true makes `result` the
    // call's outcome.
    if (!c.is(boardsim::OP_GET_VPD))
        return false;
    result = 0;
    return true;
}

// The slot-ID register shows bit 3 set while slot address 2 is driven.
bool slotTwoReadsTen(boardsim::Board &b, boardsim::Call &c, int &result)
{
    if (!c.is(boardsim::OP_GET_MMI) || c.arg("cmd") != MMI_GET_SLOTID ||
        b[boardsim::CoreReg::SLOT] != 2)
        return false;
    // 0x0A is address 2 with bit 3 added. The low three bits still match, so only a comparison of
    // the whole byte reports r=10.
    c.buf[0] = 0x0A;
    result = 0;
    return true;
}

TEST_F(CorvanI2cTest, BusBMismatchesAreCountedAndTheWalkGoesOn)
{
    const struct {
        const char *what;
        boardsim::Script script;
        std::vector<boardsim::FaultRule> faults;
        // Selector 1 fails at all eight addresses, but only idx 0, 1, 2, 4 and 6 are reported; at
        // 3, 5 and 7 no answer was expected, so the failure prints nothing.
        const char *out;
    } cases[] = {
        {"the whole slot-ID byte is compared", slotTwoReadsTen, {},
         "corvanI2CBTest: VPD SLOT Addr check failed w=2,r=10\n"},
        // Only where the table expects an answer does a failed read count.
        {"selector 1 never answers", nullptr, {failing("hilGetVpdData", "sel", 1)},
         "corvanI2CBTest:Failed VPD read(idx:0, vpd:1\n"
         "corvanI2CBTest:Failed VPD read(idx:1, vpd:1\n"
         "corvanI2CBTest:Failed VPD read(idx:2, vpd:1\n"
         "corvanI2CBTest:Failed VPD read(idx:4, vpd:1\n"
         "corvanI2CBTest:Failed VPD read(idx:6, vpd:1\n"},
        {"answers where none is expected", everyProbeAnswers, {}, B_PASSED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useCorvan();
        // Set in every row, null included, so that a script from the row before does not stay
        // active.
        hooks.script = c.script;
        board.faults = c.faults;
        EXPECT_EQ(run(corvanI2cTest), std::string(A_PASSED) + c.out);
        // Only the row that expects the passed line returns 0. Wrapping one side in std::string
        // compares the text and not two pointers.
        EXPECT_EQ(rc, std::string(c.out) == B_PASSED ? 0 : 1);
        EXPECT_EQ(count("hilGetVpdData "), 64u);
        EXPECT_EQ(trace().back(), "sysctrl_set_mmi cmd=51 len=1 data=0x00 -> 0");
        EXPECT_EQ(board[boardsim::CoreReg::SLOT], 1) << "IOX2 restored";
    }
}

}  // namespace
