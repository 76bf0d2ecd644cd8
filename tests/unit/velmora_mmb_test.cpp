// Velmora management-module access: the FC_ID byte, the control-status
// read, the fixture's data / strobe / data writes and the slot ID text.
#include "velmora_test_support.h"

using diagtest::BoardTest;
using veltest::writesOf;

namespace {

class VelmoraMmbTest : public BoardTest {};

TEST_F(VelmoraMmbTest, FixtureWritesDataStrobeData)
{
    // The byte holds s_ad in the high four bits, the strobe line in bit 3, data in bit 2 and fsel
    // in bits 1 and 0. For 13, 1, 2 that is 0xd0 + 0x08 + 0x04 + 0x02 = 0xde, and the strobe write
    // drops bit 3 to give 0xd6.
    const struct {
        unsigned char s_ad, data, fsel;
        std::vector<int> bytes;
        const char *activity;  // what dbg 3 prints
    } cases[] = {
        {13, 1, 2, {0xde, 0xd6, 0xde},
         "write_test_fixture: I2C IOX2_DATA write de passed.\n"
         "write_test_fixture: I2C IOX2_STB write d6 passed.\n"
         "write_test_fixture: I2C IOX2_DATA write de passed.\n"},
        {15, 1, 3, {0xff, 0xf7, 0xff},
         "write_test_fixture: I2C IOX2_DATA write ff passed.\n"
         "write_test_fixture: I2C IOX2_STB write f7 passed.\n"
         "write_test_fixture: I2C IOX2_DATA write ff passed.\n"},
        {0, 0, 0, {0x08, 0x00, 0x08},
         "write_test_fixture: I2C IOX2_DATA write 8 passed.\n"
         "write_test_fixture: I2C IOX2_STB write 0 passed.\n"
         "write_test_fixture: I2C IOX2_DATA write 8 passed.\n"},
    };
    for (const auto &c : cases) {
        // Level 2 must send the same bytes as level 3 but print nothing. The trace is cleared for
        // each level, or the writes of the earlier pass would be compared too.
        for (int level : {2, 3}) {
            dbg = level;
            clearTrace();
            std::string out = run([&](sysModHandle_t *h) {
                return write_test_fixture(h, c.s_ad, c.data, c.fsel);
            });
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV2_ID), c.bytes) << c.activity;
            EXPECT_EQ(out, level > 2 ? c.activity : "");
        }
    }
}

TEST_F(VelmoraMmbTest, FailedStrobeStopsOnlyBelowPassFail)
{
    const struct {
        int dbg;
        std::vector<int> bytes;
    } cases[] = {
        {0, {0xde, 0xd6}},
        {1, {0xde, 0xd6, 0xde}},
    };
    // Matches on the data byte, so the writes of 0xde around the strobe succeed. At dbg 1 the last
    // write goes out and passes, yet the verdict must stay 1.
    board.faults.push_back({"hilSetMMIData", {{"kind", MMI_IOX_DEV2_ID}, {"data", 0xd6}}, 0, -1});
    for (const auto &c : cases) {
        dbg = c.dbg;
        clearTrace();
        std::string out = run([](sysModHandle_t *h) { return write_test_fixture(h, 13, 1, 2); });
        EXPECT_EQ(out, "write_test_fixture: FAIL - I2C IOX2_STB write d6 failed.\n");
        EXPECT_EQ(rc, 1) << "dbg " << c.dbg;
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV2_ID), c.bytes) << "dbg " << c.dbg;
    }
}

TEST_F(VelmoraMmbTest, FcIdByteCarriesBitTwo)
{
    // The byte written is 4 | fc_id, so FC_ID 3 gives 0x07 and 0 gives 0x04. The success line
    // needs dbg 3; the failure line is printed at 0 as well.
    const struct {
        unsigned char fc_id;
        bool fails;
        int dbg;
        int written;
        const char *out;
    } cases[] = {
        {3, false, 3, 0x07, "caller: I2C FC_ID write 7.\n"},
        {0, false, 3, 0x04, "caller: I2C FC_ID write 4.\n"},
        {3, false, 2, 0x07, ""},
        {1, true, 0, 0x05, "caller: FAIL - I2C FC_ID write 5 failed.\n"},
        {1, true, 1, 0x05, "caller: FAIL - I2C FC_ID write 5 failed.\n"},
    };
    for (const auto &c : cases) {
        // The rows share one board, so a rule left from one would act on the next.
        board.faults.clear();
        if (c.fails)
            board.faults.push_back(diagtest::failing("hilSetMMIData", "kind", MMI_IOX_DEV1_ID));
        dbg = c.dbg;
        clearTrace();
        std::string out = run([&](sysModHandle_t *h) { return write_fc_id(h, "caller", c.fc_id); });
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(rc, c.fails ? 1 : 0) << c.out;
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV1_ID), std::vector<int>{c.written});
    }
}

TEST_F(VelmoraMmbTest, ControlStatusRead)
{
    // Starts at a value other than the 0x5a the board answers, so the check below proves that the
    // read filled it.
    unsigned char cvalue = 0;
    dbg = 3;
    std::string out = run([&](sysModHandle_t *h) { return read_ctrl_status(h, "caller", &cvalue); });
    EXPECT_EQ(out, "caller: I2C MMB ctrl status read 5a.\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cvalue, 0x5a);

    // Added only after the good read, because the rule makes the control-status reads that follow
    // fail.
    board.faults.push_back(diagtest::failing("hilGetMMIData", "kind", MMI_VELMORA_CTRL_STATUS_DATA));
    for (int level : {0, 1}) {
        dbg = level;
        out = run([&](sysModHandle_t *h) { return read_ctrl_status(h, "caller", &cvalue); });
        EXPECT_EQ(out, "caller: FAIL - MMB ctrl status read failed.\n");
        EXPECT_EQ(rc, 1) << "dbg " << level;
    }
}

TEST(VelmoraSlotId, NumberFromIndexFourLessOne)
{
    // The result is one byte: 0 - 1 wraps to 255, and text without a number counts as 0. Blanks
    // are skipped and a sign is taken, so "SLOT-1" gives -1 - 1 = -2, which is 254.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"SLOT1", 0},  {"SLOT3", 2},  {"SLOT4", 3},
        {"SLOT0", 255},  // no slot 0: wraps
        {"SLOTx", 255}, {"SLOT ", 255}, {"SLOT", 255},
        {"SLOT 2", 1}, {"SLOT+2", 1}, {"SLOT-1", 254},
        {"SLOT12", 11},  // all six bytes used: still ends at the buffer
    };
    for (const auto &c : cases) {
        // strncpy pads short text with zeros but adds no terminator when the text fills the field,
        // as SLOT12 does. The conversion therefore has to stop at the end of the field by itself.
        velmora_slot_text_t text = {0};
        std::strncpy(text, c.text, VELMORA_SLOT_ID_LEN);
        EXPECT_EQ(velmoraSlotIdValue(text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
