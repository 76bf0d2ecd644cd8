// The simulated Velmora hardware through the platform calls: the FC_ID
// expander and its FC_PRE_N pin, the slot ID, the fixture's strobe latch
// and the status bits seen through the IOX.
#include "velmora_test_support.h"

using diagtest::BoardTest;

namespace {

// Passes single values through hilSetMMIData and hilGetMMIData on the handle that BoardTest
// supplies. Tests also set pins and registers straight in `board`, then check the effect through
// the calls.
class VelmoraModelTest : public BoardTest {
protected:
    int setByte(mmi_data_types_t kind, unsigned char v)
    {
        return hilSetMMIData(handle, SYS_HW_MMI, kind, 1, &v);
    }
    unsigned char getByte(mmi_data_types_t kind)
    {
        int count = 1;
        // A call that reports success but stores nothing leaves 0xEE, a value no case here
        // expects.
        unsigned char v = 0xEE;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(hilGetMMIData(handle, SYS_HW_MMI, kind, &count, &v), 0) << kind;
        return v;
    }
    uint16_t getWord(mmi_data_types_t kind)
    {
        // The count is in bytes, so a 16-bit value needs two.
        int count = 2;
        uint16_t v = 0xEEEE;
        EXPECT_EQ(hilGetMMIData(handle, SYS_HW_MMI, kind, &count, &v), 0) << kind;
        return v;
    }
};

// Bit 2 of the byte read back comes from the pin, whatever was written there: 0x07 with the pin at
// 0 reads 0x03, and 0x01 with the pin at 1 reads 0x05. The slot name follows the low two bits plus
// one, so 0xFA (low bits 2) gives SLOT3.
TEST_F(VelmoraModelTest, FcIdByteReadsThePinAtBitTwo)
{
    const struct {
        unsigned char written;
        int pin;
        unsigned char read;
        const char *slot;
    } cases[] = {
        {0x07, 0, 0x03, "SLOT4"},
        {0x04, 0, 0x00, "SLOT1"},
        {0x01, 1, 0x05, "SLOT2"},
        {0xFA, 0, 0xFA, "SLOT3"},
        {0xFF, 1, 0xFF, "SLOT4"},
    };
    for (const auto &c : cases) {
        board[boardsim::VelmoraReg::FC_PRE_N] = c.pin;
        ASSERT_EQ(setByte(MMI_IOX_DEV1_ID, c.written), 0);
        EXPECT_EQ(getByte(MMI_IOX_DEV1_ID), c.read) << (int)c.written;
        char text[8];
        // Filling with 'x' lets the last check see a write beyond the terminating zero.
        std::memset(text, 'x', sizeof text);
        int count = 1;
        ASSERT_EQ(hilGetMMIData(handle, SYS_HW_MMI, MMI_SLOT_ID, &count, text), 0);
        EXPECT_EQ(std::string(text, 6), std::string(c.slot) + '\0');
        EXPECT_EQ(text[6], 'x') << "six bytes only";
    }
}

TEST_F(VelmoraModelTest, FixtureLatchesOnFallingStrobeAtOwnSlot)
{
    // In a fixture byte the high nibble is the slot, bit 3 the strobe, bit 2 the data and bits
    // 1..0 the number of the control bit to change. The own slot is 12 plus the low two bits of
    // FC_ID. Thus 0xC9 then 0xC1 at FC_ID 0 clears bit 1, turning 0x5A into 0x58. Slot 2 at FC_ID
    // 2 shows that the whole nibble must match, not just its low two bits.
    const struct {
        const char *what;
        unsigned char fc_id;
        std::vector<unsigned char> fixture;
        unsigned char ctrl;  // from 0x5A
    } cases[] = {
        {"own slot 12, data 1, fsel 0", 0, {0xCC, 0xC4, 0xCC}, 0x5B},
        {"own slot 12, data 0, fsel 1", 0, {0xC9, 0xC1, 0xC9}, 0x58},
        {"own slot 15, data 0, fsel 3", 3, {0xFB, 0xF3, 0xFB}, 0x52},
        {"own slot 14, data 1, fsel 2", 2, {0xEE, 0xE6, 0xEE}, 0x5E},
        {"foreign slot 13 for FC_ID 0", 0, {0xDC, 0xD4, 0xDC}, 0x5A},
        {"foreign slot 12 for FC_ID 1", 1, {0xCC, 0xC4, 0xCC}, 0x5A},
        {"foreign slot 2", 2, {0x2E, 0x26, 0x2E}, 0x5A},
        {"strobe already low: one edge only", 0, {0xC0, 0xC4, 0xC5}, 0x5A},
        {"latches on the fall, not the rise", 0, {0xC0, 0xCC}, 0x5A},
    };
    for (const auto &c : cases) {
        board[boardsim::VelmoraReg::CTRL_STATUS] = 0x5A;
        // The strobe starts high in each case; otherwise a case that ended with it low, such as
        // the one ending in 0xC5, would hide the next case's first fall.
        board[boardsim::VelmoraReg::IOX2] = 0x08;
        ASSERT_EQ(setByte(MMI_IOX_DEV1_ID, c.fc_id | 0x04), 0);
        for (unsigned char b : c.fixture)
            ASSERT_EQ(setByte(MMI_IOX_DEV2_ID, b), 0);
        EXPECT_EQ(getByte(MMI_VELMORA_CTRL_STATUS_DATA), c.ctrl) << c.what;
    }
}

TEST_F(VelmoraModelTest, IoxShowsPostAndSwStatusBits)
{
    // POST bits 1..0 appear at IOX bits 4..3 and software status bits 1..0 at bits 6..5, over a
    // base of 0xA587. For 0x01 and 0x02 that sets bits 3 and 6, giving 0xA5CF.
    const struct {
        unsigned char post, sw;
        uint16_t iox;
    } cases[] = {
        {0x00, 0x00, 0xA587},
        {0x03, 0x00, 0xA59F},
        {0x01, 0x02, 0xA5CF},
        {0xFE, 0xFD, 0xA5B7},  // only bits 1..0 show
    };
    for (const auto &c : cases) {
        ASSERT_EQ(setByte(MMI_POST_STATUS, c.post), 0);
        ASSERT_EQ(setByte(MMI_SW_STATUS, c.sw), 0);
        EXPECT_EQ(getByte(MMI_POST_STATUS), c.post);
        EXPECT_EQ(getByte(MMI_SW_STATUS), c.sw);
        EXPECT_EQ(getWord(MMI_VELMORA_IOX_DATA), c.iox) << (int)c.post << " " << (int)c.sw;
    }
}

TEST_F(VelmoraModelTest, ReadOnlyKindsRefuseWrites)
{
    for (mmi_data_types_t kind : {MMI_SLOT_ID, MMI_VELMORA_IOX_DATA, MMI_VELMORA_LM75_DATA,
                                  MMI_VELMORA_CTRL_STATUS_DATA}) {
        unsigned char buf[8] = {0};
        EXPECT_NE(hilSetMMIData(handle, SYS_HW_MMI, kind, 1, buf), 0) << kind;
    }
    // The refused write carried zeros, so an unchanged 0x5A shows that nothing got through. The
    // test control byte then proves that writes of other kinds still work.
    EXPECT_EQ(getByte(MMI_VELMORA_CTRL_STATUS_DATA), 0x5A);
    ASSERT_EQ(setByte(MMI_VELMORA_TEST_CTRL_DATA, 0x3C), 0);
    EXPECT_EQ(getByte(MMI_VELMORA_TEST_CTRL_DATA), 0x3C);
}

TEST_F(VelmoraModelTest, SecondGenerationHasTheSameHardware)
{
    useBoard("velmora2");
    board[boardsim::VelmoraReg::FC_PRE_N] = 1;
    ASSERT_EQ(setByte(MMI_IOX_DEV1_ID, 0x02), 0);
    EXPECT_EQ(getByte(MMI_IOX_DEV1_ID), 0x06);
    // FC_ID 2 makes the own slot 14. The strobe falls between 0xEC and 0xE4 with data 1 for bit 0,
    // so 0x5A becomes 0x5B.
    ASSERT_EQ(setByte(MMI_IOX_DEV2_ID, 0xEC), 0);
    ASSERT_EQ(setByte(MMI_IOX_DEV2_ID, 0xE4), 0);
    EXPECT_EQ(getByte(MMI_VELMORA_CTRL_STATUS_DATA), 0x5B);
}

}  // namespace
