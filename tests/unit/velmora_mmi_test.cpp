// Velmora MMI test: the select probe at own and foreign slot addresses, the
// FC_ID read-back and whole runs on healthy and faulty boards.
#include <map>
#include <utility>

#include "velmora_test_support.h"

using diagtest::BoardTest;
using diagtest::lines;
using veltest::answerReads;
using veltest::writesOf;

namespace {

class VelmoraMmiTest : public BoardTest {
protected:
    // Runs one select probe on a zeroed byte pair of its own, so nothing passes from one probe to
    // the next through it. The text is kept in printed; rc is read after run, which sets it.
    int probe(const select_check_t *check, unsigned char fc_id, unsigned char s_ad,
              unsigned char fsel)
    {
        select_bytes_t bytes = {0, 0};
        std::string out = run([&](sysModHandle_t *h) {
            return velmoraSelectProbe(h, check, fc_id, s_ad, fsel, &bytes);
        });
        printed = out;
        return rc;
    }
    std::string printed;
};

// The control-status byte is scripted: before the probe, after the data-0
// strobe, after the data-1 strobe. FC_ID 2 owns slot address 0xe.
TEST_F(VelmoraMmiTest, SelectProbeOwnAndForeignSlot)
{
    const select_check_t *fsel_fast = &fsel_fast_check;
    const select_check_t *s_ad_fast = &s_ad_fast_check;
    // The probed bit is 1 << fsel, so select 2 has mask 4. At the own slot it must be clear after
    // the data-0 strobe and set after the data-1 strobe. Elsewhere each byte is compared with the
    // one before it under the mask: 0x02, 0xf2, 0x03 with mask 2 passes, as bit 1 stays set.
    const struct {
        const select_check_t *check;
        unsigned char s_ad, fsel;
        std::vector<unsigned char> ctrl;
        int dbg;
        const char *out;
        int rc;
        // Three fixture writes per phase. A probe that fails its clear phase at dbg 0 ends after
        // 3; at dbg 1 the set phase still runs and makes it 6.
        size_t writes;
    } cases[] = {
        {s_ad_fast, 0xe, 1, {0x02, 0x00, 0x02}, 2,
         "do_s_ad_check_fast: MMB SLOT MATCH  clear bit PWR2         , s_ad e FC_ID 2 ctrl 0 msk 2 passed.\n"
         "do_s_ad_check_fast: MMB SLOT MATCH   set bit PWR2         , s_ad e FC_ID 2 ctrl 2 msk 2 passed.\n",
         0, 6},
        // A bit already clear passes the clear phase.
        {fsel_fast, 0xe, 0, {0xf0, 0xf0, 0xf1}, 2,
         "do_fsel_check_fast: MMB SLOT MATCH clear bit I2C Bridge   , s_ad e FC_ID 2 ctrl f0 msk 1 passed.\n"
         "do_fsel_check_fast: MMB SLOT MATCH   set bit I2C Bridge   , s_ad e FC_ID 2 ctrl f1 msk 1 passed.\n",
         0, 6},
        {fsel_fast, 0xe, 2, {0x04, 0x04, 0x04}, 0,
         "do_fsel_check_fast: FAIL - MMB SLOT MATCH clear bit Serial Bridge, s_ad e FC_ID 2 ctrl 4 msk 4.\n",
         1, 3},
        {s_ad_fast, 0xe, 2, {0x04, 0x04, 0x04}, 1,
         "do_s_ad_check_fast: FAIL - MMB SLOT MATCH  clear bit Serial Bridge, s_ad e FC_ID 2 ctrl 4 msk 4.\n",
         1, 6},
        {s_ad_fast, 0xe, 3, {0x00, 0x00, 0x00}, 0,
         "do_s_ad_check_fast: FAIL - MMB SLOT MATCH   set bit LED          , s_ad e FC_ID 2 ctrl 0 msk 8.\n",
         1, 6},
        // Elsewhere only the probed bit must hold.
        {s_ad_fast, 0x3, 1, {0x02, 0xf2, 0x03}, 2,
         "do_s_ad_check_fast: MMB SLOT MISMATCH unchanged PWR2         , s_ad 3 FC_ID 2 ctrl f2 prev 2 msk 2 passed.\n"
         "do_s_ad_check_fast: MMB SLOT MISMATCH unchanged PWR2         , s_ad 3 FC_ID 2 ctrl 3 prev f2 msk 2 passed.\n",
         0, 6},
        {fsel_fast, 0xd, 1, {0x02, 0x00, 0x00}, 1,
         "do_fsel_check_fast: FAIL - MMB SLOT MISMATCH changed PWR2         , s_ad d FC_ID 2 ctrl 0 prev 2 msk 2.\n",
         1, 6},
        {s_ad_fast, 0xf, 0, {0x00, 0x00, 0x01}, 0,
         "do_s_ad_check_fast: FAIL - MMB SLOT MISMATCH changed I2C Bridge   , s_ad f FC_ID 2 ctrl 1 prev 0 mask 1.\n",
         1, 6},
    };
    for (const auto &c : cases) {
        // A new script per row, so the answers start again at the first of its three bytes.
        hooks.script = answerReads(MMI_VELMORA_CTRL_STATUS_DATA, veltest::bytesInTurn(c.ctrl));
        dbg = c.dbg;
        clearTrace();
        EXPECT_EQ(probe(c.check, 2, c.s_ad, c.fsel), c.rc) << c.out;
        EXPECT_EQ(printed, c.out);
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV2_ID).size(), c.writes) << c.out;
    }
}

TEST_F(VelmoraMmiTest, HealthyRunStrobesEverySlotAndSelectTwicePerFcId)
{
    std::string out = run(velmoraMMITest);
    EXPECT_EQ(out, "");
    EXPECT_EQ(rc, 0);

    // (FC_ID, strobe byte) -> strobes; the strobe byte holds s_ad, data and fsel.
    std::map<std::pair<int, int>, int> strobes;
    // A strobe before the first FC_ID write would be filed under -1 and upset the count of keys.
    int fc_id = -1;
    for (const boardsim::CallRecord &r : board.calls) {
        if (!r.has_data)
            continue;
        // Drops bit 2, which the FC_ID byte carries whatever the value.
        if (veltest::isCall(r, boardsim::OP_SET_MMI_DATA, MMI_IOX_DEV1_ID))
            fc_id = r.data & 0x03;
        // Bit 3 low marks the strobe; the data writes before and after it have that bit high.
        if (veltest::isCall(r, boardsim::OP_SET_MMI_DATA, MMI_IOX_DEV2_ID) && (r.data & 0x08) == 0)
            ++strobes[{fc_id, r.data}];
    }
    // 4 FC_IDs, 16 slot addresses, 2 data values and 4 selects give 512 different strobes. Each
    // comes twice because the probes are walked in two orders, with s_ad in the outer loop and
    // then with fsel there. Without the data value that is 4 * 16 * 4 * 2 = 512 probes.
    EXPECT_EQ(strobes.size(), 4u * 16 * 2 * 4);
    for (const auto &[key, n] : strobes)
        EXPECT_EQ(n, 2) << "FC_ID " << key.first << " strobe " << std::hex << key.second;
    EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV2_ID).size(), 512u * 6) << "512 probes";
    // The last writes stay in the registers: FC_ID 3 with bit 2 gives 0x07, and slot address 15,
    // strobe high, data 1 and select 3 give 0xff.
    EXPECT_EQ(board[boardsim::VelmoraReg::IOX1], 0x07);
    EXPECT_EQ(board[boardsim::VelmoraReg::IOX2], 0xFF);
}

TEST_F(VelmoraMmiTest, HealthyRunShowsReadBackIoxAndTemperature)
{
    dbg = 2;
    std::string out = run(velmoraMMITest);
    EXPECT_EQ(rc, 0);
    // The four FC_IDs are read back before the first probe. The IOX and temperature lines belong
    // to the pass for FC_ID 0, whose own address is 0xc, so the probe at s_ad 0 is a mismatch and
    // the status must stay 0x5a.
    EXPECT_EQ(veltest::firstLines(out, 8),
              (std::vector<std::string>{
                  "velmoraMMITest: I2C FC_ID matched was 0 s/b 0.",
                  "velmoraMMITest: I2C FC_ID matched was 1 s/b 1.",
                  "velmoraMMITest: I2C FC_ID matched was 2 s/b 2.",
                  "velmoraMMITest: I2C FC_ID matched was 3 s/b 3.",
                  "velmoraMMITest: I2C VELMORA IOX read a587 passed.",
                  "velmoraMMITest: 2C VELMORA temperature read 31 001f passed.",
                  "do_fsel_check_fast: MMB SLOT MISMATCH unchanged I2C Bridge   , s_ad 0 FC_ID 0 ctrl 5a prev 5a msk 1 passed.",
                  "do_fsel_check_fast: MMB SLOT MISMATCH unchanged I2C Bridge   , s_ad 0 FC_ID 0 ctrl 5a prev 5a msk 1 passed.",
              }));
    EXPECT_EQ(lines(out).back(), "do_fsel_check_slow: MMB S_AD 3 passed.");
    EXPECT_EQ(out.find("FAIL"), std::string::npos);
}

// The calls outside the probes, for the read-back phase and the first two
// FC_IDs of the probe phase: the slot ID is read with a count word of 1 (set
// once for the read-back, again per FC_ID after it), the IOX and the
// temperature with 2.
TEST_F(VelmoraMmiTest, CountWordsOfSlotIdIoxAndTemperatureReads)
{
    EXPECT_EQ(run(velmoraMMITest), "");
    std::vector<std::string> calls;
    // Reused for each record: formatTraceLine fills it and returns the length, and the string is
    // then built from the two.
    char line[boardsim::TRACE_LINE_MAX];
    for (const boardsim::CallRecord &r : board.calls)
        for (int kind : {MMI_IOX_DEV1_ID, MMI_SLOT_ID, MMI_VELMORA_IOX_DATA, MMI_VELMORA_LM75_DATA})
            if (veltest::isCall(r, boardsim::OP_GET_MMI_DATA, kind) ||
                veltest::isCall(r, boardsim::OP_SET_MMI_DATA, kind))
                calls.emplace_back(line, boardsim::formatTraceLine(r, line));
    std::vector<std::string> want;
    for (int fc_id = 0; fc_id < 4; ++fc_id) {
        want.push_back("hilSetMMIData obj=8 kind=9 count=1 data=0x0" + std::to_string(4 | fc_id) +
                       " -> 0");
        want.push_back("hilGetMMIData obj=8 kind=11 count=1 -> 0");
    }
    for (int fc_id = 0; fc_id < 2; ++fc_id) {
        want.push_back("hilSetMMIData obj=8 kind=9 count=1 data=0x0" + std::to_string(4 | fc_id) +
                       " -> 0");
        want.push_back("hilGetMMIData obj=8 kind=11 count=1 -> 0");
        want.push_back("hilGetMMIData obj=8 kind=19 count=2 -> 0");
        want.push_back("hilGetMMIData obj=8 kind=20 count=2 -> 0");
    }
    // Eight calls of the read-back and eight of the first two FC_IDs make 16. Without this check
    // resize would pad a shorter list with empty strings; on a longer one it cuts off the later
    // FC_IDs.
    ASSERT_GE(calls.size(), want.size());
    calls.resize(want.size());
    EXPECT_EQ(calls, want);
}

TEST_F(VelmoraMmiTest, FcIdReadBack)
{
    // SLOT1 reads as 0, so FC_ID 0 matches and 1 is the first to fail. At dbg 0 the run ends
    // there, after writes 4 and 5. At dbg 1 the other values are tried and the probe phase
    // follows, writing 4 to 7 again; its slot ID reads add no message.
    const struct {
        const char *slot_text;  // every slot ID read answers this, or the board does
        int failing_read;       // this slot ID read (from 1) fails, or none
        int dbg;
        const char *out;
        std::vector<int> fc_writes;
    } cases[] = {
        {"SLOT1", 0, 0, "velmoraMMITest: FAIL - I2C FC_ID did not match was 0 s/b 1.\n", {4, 5}},
        {"SLOT1", 0, 1,
         "velmoraMMITest: FAIL - I2C FC_ID did not match was 0 s/b 1.\n"
         "velmoraMMITest: FAIL - I2C FC_ID did not match was 0 s/b 2.\n"
         "velmoraMMITest: FAIL - I2C FC_ID did not match was 0 s/b 3.\n",
         {4, 5, 6, 7, 4, 5, 6, 7}},
        {nullptr, 2, 0, "velmoraMMITest: FAIL - I2C FC_ID read failed.\n", {4, 5}},
        // The failed read leaves the value of FC_ID 0.
        {nullptr, 2, 1,
         "velmoraMMITest: FAIL - I2C FC_ID read failed.\n"
         "velmoraMMITest: FAIL - I2C FC_ID did not match was 0 s/b 1.\n",
         {4, 5, 6, 7, 4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        useBoard("velmora");  // a fresh session counts the nth read from the start
        if (c.slot_text)
            hooks.script = answerReads(MMI_SLOT_ID, veltest::slotText(c.slot_text));
        // A count of 2 hits the read for FC_ID 1. The rule is left out for 0, since a count of 0
        // would fail each slot ID read.
        if (c.failing_read)
            board.faults.push_back(diagtest::failing("hilGetMMIData", "kind", MMI_SLOT_ID, c.failing_read));
        dbg = c.dbg;
        EXPECT_EQ(run(velmoraMMITest), c.out);
        EXPECT_EQ(rc, 1) << c.out;
        EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV1_ID), c.fc_writes) << c.out;
    }
}

// What a board whose control-status byte stays 0x00 prints for one FC_ID:
// every own-slot set phase fails, and each loop above says so.
std::vector<std::string> stuckClearLines(int fc_id)
{
    static const char *const regs[] = {"I2C Bridge   ", "PWR2         ", "Serial Bridge",
                                       "LED          "};
    char own[4];
    // The own slot address is fc_id | 12, so FC_ID 0 to 3 give c to f, one hexadecimal digit.
    snprintf(own, sizeof own, "%x", fc_id | 12);
    std::string tail = std::string(", s_ad ") + own + " FC_ID " + std::to_string(fc_id) + " ctrl 0 msk ";
    std::vector<std::string> out;
    // With s_ad in the outer loop the four selects fail in turn at the one own address, so a
    // single S_AD line sums them up.
    for (int fsel = 0; fsel < 4; ++fsel)
        out.push_back(std::string("do_fsel_check_fast: FAIL - MMB SLOT MATCH   set bit ") +
                      regs[fsel] + tail + std::to_string(1 << fsel) + ".");
    out.push_back(std::string("do_s_ad_check_slow: FAIL - MMB S_AD ") + own + ".");
    out.push_back("velmoraMMITest: FAIL - MMB s_ad slow, fsel fast test with FC_ID = " +
                  std::to_string(fc_id) + ".");
    // With fsel in the outer loop the own address comes up once per select, so a summary line
    // follows each failure. One FC_ID gives 6 + 8 + 1 = 15 lines.
    for (int fsel = 0; fsel < 4; ++fsel) {
        out.push_back(std::string("do_s_ad_check_fast: FAIL - MMB SLOT MATCH   set bit ") +
                      regs[fsel] + tail + std::to_string(1 << fsel) + ".");
        out.push_back("do_fsel_check_slow: FAIL - MMB S_AD " + std::to_string(fsel) + ".");
    }
    out.push_back("velmoraMMITest: FAIL - MMB fsel slow, s_ad fast test with FC_ID = " +
                  std::to_string(fc_id) + ".");
    return out;
}

TEST_F(VelmoraMmiTest, StuckControlStatusStopsOrReportsEveryOwnSlot)
{
    // A status of 0 passes the clear phase at the own slot and counts as unchanged elsewhere. The
    // probes at s_ad 0 to b therefore pass, and the first failure is the set phase at c, reported
    // by the probe, the outer loop and the test in turn.
    hooks.script = answerReads(MMI_VELMORA_CTRL_STATUS_DATA, veltest::bytesInTurn({0x00}));
    std::string out = run(velmoraMMITest);
    EXPECT_EQ(out,
              "do_fsel_check_fast: FAIL - MMB SLOT MATCH   set bit I2C Bridge   , s_ad c FC_ID 0 ctrl 0 msk 1.\n"
              "do_s_ad_check_slow: FAIL - MMB S_AD c.\n"
              "velmoraMMITest: FAIL - MMB s_ad slow, fsel fast test with FC_ID = 0.\n");
    EXPECT_EQ(rc, 1);

    dbg = 1;
    // Removes the writes of the stopped run, which would otherwise add to the 3072 counted below.
    clearTrace();
    std::vector<std::string> want;
    for (int fc_id = 0; fc_id < 4; ++fc_id)
        for (const std::string &l : stuckClearLines(fc_id))
            want.push_back(l);
    EXPECT_EQ(lines(run(velmoraMMITest)), want);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(writesOf(board.calls, MMI_IOX_DEV2_ID).size(), 512u * 6) << "every probe is made";
}

TEST_F(VelmoraMmiTest, BoardLatchingAtEverySlotFailsForeignSetPhase)
{
    // The board's own latch still works; this one takes every slot's strobe too.
    auto last = std::make_shared<int>(0x08);
    // Latches when bit 3 falls, comparing each byte with the last one; the start value 0x08 has it
    // high. Bit 2 then sets or clears the status bit chosen by bits 1 and 0, and the slot address
    // in the high bits is not looked at.
    hooks.script = [last](boardsim::Board &b, boardsim::Call &c, int &) {
        if (c.is(boardsim::OP_SET_MMI_DATA) && veltest::argOf(c, "kind") == MMI_IOX_DEV2_ID) {
            int now = c.buf[0];
            if ((*last & 0x08) && !(now & 0x08)) {
                int bit = 1 << (now & 0x03);
                b[boardsim::VelmoraReg::CTRL_STATUS] = (now & 0x04) ? (b[boardsim::VelmoraReg::CTRL_STATUS] | bit)
                                                     : (b[boardsim::VelmoraReg::CTRL_STATUS] & ~bit);
            }
            *last = now;
        }
        // The board still handles the write. At the own slot both latch the same value into the
        // same bit, so doing it twice changes nothing.
        return false;
    };
    // 0x5a has bit 0 clear, so the data-0 strobe at address 0 changes nothing. The data-1 strobe
    // turns it into 0x5b, and the run stops at this first change seen at a foreign slot.
    EXPECT_EQ(run(velmoraMMITest),
              "do_fsel_check_fast: FAIL - MMB SLOT MISMATCH changed I2C Bridge   , s_ad 0 FC_ID 0 ctrl 5b prev 5a mask 1.\n"
              "do_s_ad_check_slow: FAIL - MMB S_AD 0.\n"
              "velmoraMMITest: FAIL - MMB s_ad slow, fsel fast test with FC_ID = 0.\n");
    EXPECT_EQ(rc, 1);
}

}  // namespace
