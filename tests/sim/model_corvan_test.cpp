// The simulated Corvan hardware through the platform calls: the bus
// selection, the bus A loopback wires, the IOX2 slot pins and the VPD
// devices they address, the CPLD interrupt registers and the
// management-module registers behind both of their paths.
#include "corvan_test_support.h"

#include "platform/hil.h"

using boardsim::CorvanReg;
using corvantest::CorvanTest;

namespace {

// Offers the two paths to the registers: by code through the sysctrl calls, and by kind through
// the hil calls. The set and get helpers hand back the call's result, for tests that expect
// refusals; code() and kind() expect success and return the value.
class CorvanModelTest : public CorvanTest {
protected:
    int setCode(int code, unsigned char v)
    {
        return sysctrl_set_mmi(handle, (sys_mmi_cmd_t)code, &v, 1);
    }
    int getCode(int code, unsigned char &v)
    {
        return sysctrl_get_mmi(handle, (sys_mmi_cmd_t)code, &v, 1);
    }
    int setKind(int kind, unsigned char v)
    {
        return hilSetMMIData(handle, SYS_HW_MMI, (mmi_data_types_t)kind, 1, &v);
    }
    int getKind(int kind, unsigned char &v)
    {
        // The get call takes its count by pointer, the set call by value.
        int count = 1;
        return hilGetMMIData(handle, SYS_HW_MMI, (mmi_data_types_t)kind, &count, &v);
    }
    unsigned char code(int c)
    {
        // A failed read returns this filler after recording the failure. EXPECT is needed here,
        // since the ASSERT macros return without a value and cannot be used in a function that
        // returns one.
        unsigned char v = 0xEE;
        EXPECT_EQ(getCode(c, v), 0) << "code " << c;
        return v;
    }
    unsigned char kind(int k)
    {
        unsigned char v = 0xEE;
        EXPECT_EQ(getKind(k, v), 0) << "kind " << k;
        return v;
    }
};

TEST_F(CorvanModelTest, ExpandersAnswerOnlyWhileTheirBusIsSelected)
{
    // Selecting one bus leaves the other selected, and clearing one leaves the other as it was, so
    // the two flags are independent.
    const struct {
        std::vector<int> codes;
        bool iox1, iox2;  // whether each expander answers afterwards
    } cases[] = {
        {{}, false, false},
        {{MMI_SET_I2C_A_SELECT}, true, false},
        {{MMI_SET_I2C_B_SELECT}, false, true},
        {{MMI_SET_I2C_A_SELECT, MMI_SET_I2C_B_SELECT}, true, true},
        {{MMI_SET_I2C_A_SELECT, MMI_CLEAR_I2C_A_SELECT}, false, false},
        {{MMI_SET_I2C_A_SELECT, MMI_SET_I2C_B_SELECT, MMI_CLEAR_I2C_B_SELECT}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codes.size());
        // Each case needs a new board: the fourth leaves both buses selected, and the fifth
        // expects that neither expander answers.
        useCorvan();
        for (int code : c.codes)
            ASSERT_EQ(setCode(code, 0x5A), 0);
        // The CPLD and the management module are not behind either bus.
        EXPECT_EQ(code(MMI_GET_SPECIAL), 0xCA);
        EXPECT_EQ(kind(MMI_REG_CONTROL_ID), 0x21);
        const struct {
            int kind;
            bool answers;
            CorvanReg reg;
        } expanders[] = {{MMI_IOX_DEV1_ID, c.iox1, CorvanReg::IOX1},
                         {MMI_IOX_DEV2_ID, c.iox2, CorvanReg::IOX2}};
        for (const auto &e : expanders) {
            unsigned char v = 0xEE;
            long long stored = board[e.reg];
            // Set again for each expander, because a transfer with the first one would leave bit 4
            // on and hide whether the second raised it. The expected 0x14 is 0x04 with 0x10 added,
            // so the bit already pending has to survive.
            board[CorvanReg::CPLD_INT_STATUS] = 0x04;
            EXPECT_EQ(getKind(e.kind, v) == 0, e.answers) << e.kind;
            EXPECT_EQ(v == 0xEE, !e.answers) << "a refused read delivers nothing";
            EXPECT_EQ(setKind(e.kind, 0x80) == 0, e.answers) << e.kind;
            EXPECT_EQ(board[e.reg] == stored, !e.answers) << "a refused write changes nothing";
            // Only a completed transfer raises the I2C access interrupt.
            EXPECT_EQ(board[CorvanReg::CPLD_INT_STATUS], e.answers ? 0x14 : 0x04) << e.kind;
        }
    }
}

TEST_F(CorvanModelTest, BusAWiresCarryTheDrivingBits)
{
    // Special bits 5 and 6 drive IOX1 bits 3 and 2; IOX1 bits 1 and 0 drive special bits 2 and 3.
    // With 0x60 and 0x03 written, special reads 0x60 + 0x0C = 0x6C and IOX1 reads 0x03 + 0x0C =
    // 0x0F. In the low case IOX1 is written 0xFC, but its bits 2 and 3 follow the low special
    // bits, giving 0xF0. A cut wire reads low at the driven end: without special 5, IOX1 drops
    // from 0x0F to 0x07.
    const struct {
        const char *what;
        unsigned char special, iox1;  // written
        CorvanReg cut;               // the wire cut, COUNT for none
        unsigned char special_read, iox1_read;
    } cases[] = {
        {"all driven high", 0x60, 0x03, CorvanReg::COUNT, 0x6C, 0x0F},
        // Driven bits read the wire, not what was written to them.
        {"all driven low", 0x93, 0xFC, CorvanReg::COUNT, 0x93, 0xF0},
        {"special 5 to IOX1 3 cut", 0x60, 0x03, CorvanReg::CUT_SP5_IOX1B3, 0x6C, 0x07},
        {"special 6 to IOX1 2 cut", 0x60, 0x03, CorvanReg::CUT_SP6_IOX1B2, 0x6C, 0x0B},
        {"IOX1 1 to special 2 cut", 0x60, 0x03, CorvanReg::CUT_IOX1B1_SP2, 0x68, 0x0F},
        {"IOX1 0 to special 3 cut", 0x60, 0x03, CorvanReg::CUT_IOX1B0_SP3, 0x64, 0x0F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useCorvan();
        // COUNT marks the cases without a cut and must not be used as an index.
        if (c.cut != CorvanReg::COUNT)
            board[c.cut] = 1;
        // The IOX1 write and read below are refused unless bus A is selected.
        ASSERT_EQ(setCode(MMI_SET_I2C_A_SELECT, 0), 0);
        // The same code serves both directions; the call decides whether the register is written
        // or read. Both registers are written before either is read, since each reading depends on
        // the other register.
        ASSERT_EQ(setCode(MMI_GET_SPECIAL, c.special), 0);
        ASSERT_EQ(setKind(MMI_IOX_DEV1_ID, c.iox1), 0);
        EXPECT_EQ(code(MMI_GET_SPECIAL), c.special_read);
        EXPECT_EQ(kind(MMI_IOX_DEV1_ID), c.iox1_read);
        EXPECT_EQ(board[CorvanReg::SPECIAL], c.special) << "what was written stays stored";
        EXPECT_EQ(board[CorvanReg::IOX1], c.iox1);
    }
}

TEST_F(CorvanModelTest, Iox2SlotPinsMoveTheSlotAndItsVpd)
{
    // IOX2 sits behind bus B, so the slot pins cannot be set before this.
    ASSERT_EQ(setCode(MMI_SET_I2C_B_SELECT, 0), 0);
    const std::vector<uint8_t> own(board.vpd.begin(), board.vpd.begin() + 5);
    const std::vector<uint8_t> blank(5, 0xFF);
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        // 0xA8 has its low three bits clear, so the slot goes into bits 0 to 2. Slot 5 writes and
        // reads back 0xAD, while the IOX2 register keeps 0xA8 and the slot register holds 5.
        ASSERT_EQ(setKind(MMI_IOX_DEV2_ID, (unsigned char)(0xA8 | slot)), 0);
        EXPECT_EQ(kind(MMI_IOX_DEV2_ID), 0xA8 | slot);
        EXPECT_EQ(code(MMI_GET_SLOTID), slot);
        EXPECT_EQ(board[boardsim::CoreReg::SLOT], slot);
        EXPECT_EQ(board[CorvanReg::IOX2], 0xA8) << "the slot pins are the slot register";
        // The partner is slot 1 for an even slot and slot 0 for an odd one, so slot 4 has partner
        // 1 and slot 5 has partner 0. It never equals the slot itself.
        int partner = slot % 2 == 0 ? 1 : 0;
        for (int sel = 0; sel < 8; ++sel) {
            std::vector<uint8_t> buf(5, 0);
            int rc = hilGetVpdData(handle, SYS_HW_MMI, 1, buf.data(), sel, 0, 5);
            if (sel == slot) {
                EXPECT_EQ(buf, own) << sel;
            } else if (sel == partner) {
                EXPECT_EQ(buf, blank) << sel;
            }
            // Only two of the eight selections answer: the board's own VPD and the partner's blank
            // one.
            EXPECT_EQ(rc == 0, sel == slot || sel == partner) << sel;
        }
        unsigned char b = 0;
        EXPECT_EQ(hilSetVpdData(handle, SYS_HW_MMI, 1, &b, partner, 0, 1), -5)
            << "the partner slot's device takes no writes";
        EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, &b, partner, 256, 1), -5)
            << "nor reads past its end";
        EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, &b, partner, 255, 1), 0)
            << "its last byte is read";
        // The partner's device holds 256 bytes: offset 0 with count 256 fits exactly, while offset
        // 1 with the same count would need a byte 256 and is refused.
        std::vector<uint8_t> whole(257, 0);
        EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, whole.data(), partner, 0, 256), 0);
        EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, whole.data(), partner, 1, 256), -5);
    }
}

TEST_F(CorvanModelTest, CpldStatusBitsClearWhereOnesAreWritten)
{
    // The result is the old status with the written ones removed: 0x14 written with 0x10 leaves
    // 0x04. Ones over bits that are already clear set nothing, so 0x05 written with 0x0A stays
    // 0x05.
    const struct {
        unsigned char before, written, after;
    } cases[] = {
        {0x14, 0x10, 0x04}, {0x14, 0x00, 0x14}, {0x14, 0xFF, 0x00}, {0x05, 0x0A, 0x05},
    };
    for (const auto &c : cases) {
        // The starting status is put straight into the model, because a write through the code can
        // clear bits but not set them.
        board[CorvanReg::CPLD_INT_STATUS] = c.before;
        ASSERT_EQ(setCode(MMI_CPLD_INT_STATUS, c.written), 0);
        EXPECT_EQ(code(MMI_CPLD_INT_STATUS), c.after) << (int)c.before << " " << (int)c.written;
    }
    // The mask register, unlike the status, stores what is written.
    for (unsigned char mask : {0x00, 0xFF, 0x12}) {
        ASSERT_EQ(setCode(MMI_CPLD_INT_MASK, mask), 0);
        EXPECT_EQ(code(MMI_CPLD_INT_MASK), mask);
    }
}

TEST_F(CorvanModelTest, ManagementModuleRegistersBehindKindAndCode)
{
    // Both names in a row reach one register. For the status register 0x4F leaves out bits 7, 5
    // and 4, so 0xFF reads back as 0x4F, and 0xB0, which consists of just those bits, reads back
    // as 0.
    const struct {
        int kind, code;
        unsigned char value;
        unsigned char bits;  // those the register has
    } cases[] = {
        {MMI_REG_CONTROL_ID, MMI_GET_CONTROL, 0xA5, 0xFF},
        {MMI_REG_EXTCONTROL_ID, MMI_GET_EXT_CONTROL, 0x5A, 0xFF},
        {MMI_REG_DIAG_STATUS_ID, MMI_SET_DIAG_STATUS, 0xC3, 0xFF},
        // Bits 7, 5 and 4 of the status register do not exist.
        {MMI_REG_STATUS_ID, MMI_SET_STATUS, 0xFF, 0x4F},
        {MMI_REG_STATUS_ID, MMI_SET_STATUS, 0xB0, 0x4F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Writing the complement by the second path shows each existing bit both set and clear,
        // and proves that this write took effect rather than the first value being read again.
        unsigned char other = (unsigned char)~c.value;
        ASSERT_EQ(setKind(c.kind, c.value), 0);
        EXPECT_EQ(code(c.code), c.value & c.bits);
        EXPECT_EQ(kind(c.kind), c.value & c.bits);
        ASSERT_EQ(setCode(c.code, other), 0);
        EXPECT_EQ(kind(c.kind), other & c.bits);
        EXPECT_EQ(code(c.code), other & c.bits);
    }
}

}  // namespace
