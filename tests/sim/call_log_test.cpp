// The trace line each platform operation leaves, and the core registers
// behind the calls that identify a board.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hil.h"
#include "platform/sim/boardsim.h"
#include "platform/sim/model/model.h"
#include "platform/sim/session/session.h"

namespace {

// The table pairs one platform call with its result and trace line; the first test makes each call
// on an attached board between sysModInit and sysModClose and then reads the board's log as text.
// The second test skips the platform and formats hand-made records, with and without a memo. The
// third fills a CallLog directly and checks it through copy, move and clear. The calls in the
// table share the buffers below, so a call that sends a byte sets it first.
struct TraceCase {
    const char *board;
    std::function<int(sysModHandle_t *)> call;
    int result;
    const char *line;
};

// At namespace scope because the lambdas in the table capture nothing. Values stay from one case
// to the next: a read may leave its byte here.
unsigned char byte = 0;
unsigned char page[300];
int count = 1;

// The two ones are the arguments the simulated boards answer to; the row that passes 0 for the
// first gets -5.
int readId(sysModHandle_t *h, int reg) { return hilGetIOXinfo(h, 1, 1, reg, &byte); }

// The lines give arguments in decimal and the data byte in hex. A data byte appears for a transfer
// of one byte: the VPD read of 256 bytes has none, the read of 1 byte shows 0x42. Failed reads
// show no data, while failed writes still show the byte they tried to send.
const TraceCase trace_cases[] = {
    {"corvan", [](sysModHandle_t *h) { return readId(h, HIL_IOX_BOARD_ID); }, 0,
     "hilGetIOXinfo reg=17 data=0x80 -> 0"},
    {"corvan", [](sysModHandle_t *h) { return readId(h, HIL_IOX_EXT_BOARD_ID); }, 0,
     "hilGetIOXinfo reg=16 data=0x0d -> 0"},
    {"corvan", [](sysModHandle_t *h) { return readId(h, 18); }, -5, "hilGetIOXinfo reg=18 -> -5"},
    {"corvan", [](sysModHandle_t *h) { return hilGetIOXinfo(h, 0, 1, 17, &byte); }, -5,
     "hilGetIOXinfo reg=17 -> -5"},
    {"velmora", [](sysModHandle_t *h) { return sysctrl_get_mmi(h, MMI_GET_SLOTID, &byte, 1); }, 0,
     "sysctrl_get_mmi cmd=7 len=1 data=0x01 -> 0"},
    {"velmora",
     [](sysModHandle_t *h) { return sysctrl_get_mmi(h, MMI_GET_TEST_FIXTURE, &byte, 2); }, -5,
     "sysctrl_get_mmi cmd=20 len=2 -> -5"},
    {"velmora", [](sysModHandle_t *h) { return sysctrl_get_mmi(h, MMI_GET_SPECIAL, &byte, 1); },
     -5, "sysctrl_get_mmi cmd=6 len=1 -> -5"},
    {"corvan",
     [](sysModHandle_t *h) {
         byte = 0x07;
         return sysctrl_set_mmi(h, MMI_SET_ENET1_SELECT, &byte, 1);
     },
     0, "sysctrl_set_mmi cmd=43 len=1 data=0x07 -> 0"},
    {"velmora",
     [](sysModHandle_t *h) { return hilGetVpdData(h, SYS_HW_MMI, 1, page, 1, 0, 256); }, 0,
     "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=256 -> 0"},
    {"velmora",
     [](sysModHandle_t *h) { return hilGetVpdData(h, SYS_HW_MMI, 1, page, 1, 0, 1); }, 0,
     "hilGetVpdData obj=8 unit=1 sel=1 offset=0 size=1 data=0x42 -> 0"},
    {"velmora",
     [](sysModHandle_t *h) {
         // The buffer is indexed from the start of the transfer: page[0] is the byte that goes to
         // VPD offset 255.
         page[0] = 0xA5;
         return hilSetVpdData(h, SYS_HW_MMI, 1, page, 1, 255, 1);
     },
     0, "hilSetVpdData obj=8 unit=1 sel=1 offset=255 size=1 data=0xa5 -> 0"},
    {"corvan",
     [](sysModHandle_t *h) {
         return hilGetMMIData(h, SYS_HW_MMI, MMI_POST_STATUS, &count, &byte);
     },
     -5, "hilGetMMIData obj=8 kind=14 count=1 -> -5"},
    {"corvan",
     [](sysModHandle_t *h) {
         byte = 7;
         return hilSetMMIData(h, SYS_HW_MMI, MMI_IOX_DEV1_ID, 1, &byte);
     },
     -5, "hilSetMMIData obj=8 kind=9 count=1 data=0x07 -> -5"},
    {"quendel",
     [](sysModHandle_t *h) {
         static unsigned char data = 0x3c;
         // The braces zero the fields that are not set below.
         sysctrl_i2c_reqtcb_t r{};
         r.reqt_opcode = 0x11;
         r.exit_opcode = 0x12;
         r.num_taskcb = 1;
         r.taskcb[0].obj = 1;
         r.taskcb[0].dev_obj = 7;
         r.taskcb[0].dev_unit = 2;
         // The trace shows these fields in decimal: 0x21 as 33, 0x51 as 81 and 0x8000 as 32768.
         r.taskcb[0].i2c_opcode = 0x21;
         r.taskcb[0].i2c_slaveaddr = 0x51;
         r.taskcb[0].dev_parameter = 0x8000;
         // The address is sent high byte first: 1 * 256 + 2 gives the dev_memaddr=258 of the line.
         r.taskcb[0].dev_memaddr[0] = 1;
         r.taskcb[0].dev_memaddr[1] = 2;
         r.taskcb[0].num_data = 1;
         r.taskcb[0].data.ptr = &data;  // a serial EEPROM write takes its bytes from the pointer
         return sysctrl_reqt_i2csvc(h, &r);
     },
     -6,  // nothing answers at 0x51
     "sysctrl_reqt_i2csvc dev_obj=7 dev_unit=2 i2c_opcode=33 i2c_slaveaddr=81 "
     "dev_parameter=32768 dev_memaddr=258 num_data=1 data=0x3c -> -6"},
};

TEST(SimTrace, EachOperationLeavesOneLine)
{
    for (const TraceCase &tc : trace_cases) {
        SCOPED_TRACE(tc.line);
        // A new board for each case, so its log starts empty and earlier writes cannot show.
        boardsim::Board board;
        ASSERT_TRUE(boardsim::makeBoard(tc.board, board));
        // Gives the one-byte VPD read in the table its known value. The check keeps a board with
        // an empty vpd from being indexed.
        if (!board.vpd.empty())
            board.vpd[0] = 0x42;
        // sysModInit is given no board, so the board has to be attached before it is called.
        boardsim::attach(&board);
        sysModHandle_t *h = nullptr;
        ASSERT_EQ(sysModInit(&h), 0);
        EXPECT_EQ(tc.call(h), tc.result);
        EXPECT_EQ(sysModClose(&h), 0);
        EXPECT_EQ(h, nullptr);
        // The board is a local variable and attach was given its address, so it is let go before
        // it is destroyed. The log is still readable afterwards because it belongs to the board.
        boardsim::detach();
        // The whole list is compared, so a call that left no line, or two, fails here.
        EXPECT_EQ(boardsim::traceLines(board),
                  (std::vector<std::string>{"sysModInit -> 0", tc.line, "sysModClose -> 0"}));
    }
}

// Lines formatted through a memo are the lines formatted without: the text
// of an operation's arguments taken again only where they are the same, the
// data byte and the result always the call's own, and a text too long to
// keep made each time.
TEST(SimTrace, MemoOfArgumentTextsGivesTheSameLines)
{
    using boardsim::CallRecord;
    // A data value of -1, the default, makes a record without a data byte; 0 is a real byte.
    // Arguments not given stay zero.
    auto rec = [](boardsim::OpId op, std::vector<int> args, int result, int data = -1) {
        CallRecord r{};
        r.op = op;
        r.result = result;
        r.has_data = data >= 0;
        r.data = (uint8_t)(data >= 0 ? data : 0);
        for (size_t i = 0; i < args.size(); ++i)
            r.args[i] = args[i];
        return r;
    };
    // The order matters: the same arguments come again with another byte or result, then one
    // argument changes, then earlier arguments return. A memo that reused the wrong text would
    // give a wrong line at one of these points. Entries 1, 2 and 13 are also used by index below.
    const CallRecord calls[] = {
        rec(boardsim::OP_SET_MMI_DATA, {8, 10, 1}, 0, 0x0b),
        rec(boardsim::OP_SET_MMI_DATA, {8, 10, 1}, 0, 0x03),
        rec(boardsim::OP_SET_MMI_DATA, {8, 10, 1}, -5),
        rec(boardsim::OP_GET_MMI_DATA, {8, 21, 1}, 0, 0x5f),
        rec(boardsim::OP_SET_MMI_DATA, {8, 11, 1}, 17, 0xff),
        rec(boardsim::OP_SET_MMI_DATA, {8, 10, 1}, 0, 0x0b),
        rec(boardsim::OP_GET_MMI_DATA, {8, 21, 2}, 0, 0x5f),
        // 64 characters and more before the result.
        rec(boardsim::OP_I2CSVC, {1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7}, 0),
        rec(boardsim::OP_I2CSVC, {1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7}, -1),
        rec(boardsim::OP_I2CSVC, {1, 2, 3, 4, 5, 6, 7}, 0, 0x10),
        rec(boardsim::OP_I2CSVC, {1, 2, 3, 4, 5, 6, 7}, 123456),
        rec(boardsim::OP_SYSMOD_CLOSE, {}, 0),
        rec(boardsim::OP_SYSMOD_CLOSE, {}, 9),
        rec(boardsim::OP_SYSMOD_CLOSE, {}, 10),
    };
    // One memo serves all the calls, since only kept texts can be reused wrongly.
    auto memo = std::make_unique<boardsim::TraceLineMemo>();
    for (const CallRecord &r : calls) {
        char plain[boardsim::TRACE_LINE_MAX], memoed[boardsim::TRACE_LINE_MAX];
        // formatTraceLine returns the length, and the string is built from that, so no terminating
        // zero is needed.
        std::string want(plain, boardsim::formatTraceLine(r, plain));
        SCOPED_TRACE(want);
        EXPECT_EQ(std::string(memoed, boardsim::formatTraceLine(r, memoed, *memo)), want);
    }
    char line[boardsim::TRACE_LINE_MAX];
    // The loop shows only that both ways agree. These lines fix the text itself: with a data byte,
    // without one, and for an operation that has no arguments.
    EXPECT_EQ(std::string(line, boardsim::formatTraceLine(calls[1], line)),
              "hilSetMMIData obj=8 kind=10 count=1 data=0x03 -> 0");
    EXPECT_EQ(std::string(line, boardsim::formatTraceLine(calls[2], line)),
              "hilSetMMIData obj=8 kind=10 count=1 -> -5");
    EXPECT_EQ(std::string(line, boardsim::formatTraceLine(calls[13], line)), "sysModClose -> 10");
}

// A long run's calls span several blocks of the log: each is kept in order,
// and copies, moves and a log cleared for the next run keep them whole.
TEST(SimCallLog, KeepsEveryCallAcrossItsBlocks)
{
    // That is 24581 records, several times 8192 and not a multiple of it, so the log does not end
    // on a round count.
    const size_t n = 3 * 8192 + 5;
    auto record = [](size_t i) {
        boardsim::CallRecord r{};
        r.op = boardsim::OP_GET_MMI_DATA;
        // The index goes into the record, so a lost, doubled or swapped record shows up. The
        // result is a second mark: record 8193 has 8193 % 7 = 3.
        r.args[0] = (int)i;
        r.result = (int)(i % 7);
        return r;
    };
    auto holds = [&](const boardsim::CallLog &log, size_t count) {
        // The size is checked before the loop, which indexes up to count. A log that dropped calls
        // does not hold them all, whatever its size.
        if (log.size() != count || log.dropped() != 0)
            return false;
        for (size_t i = 0; i < count; ++i)
            if (log[i].args[0] != (int)i || log[i].result != (int)(i % 7))
                return false;
        return true;
    };
    boardsim::CallLog log;
    for (size_t i = 0; i < n; ++i)
        log.push(record(i));
    EXPECT_TRUE(holds(log, n));
    boardsim::CallLog copy(log);
    EXPECT_TRUE(holds(copy, n));
    boardsim::CallLog moved(std::move(copy));
    EXPECT_TRUE(holds(moved, n));
    // The log moved from must be empty, not merely valid.
    EXPECT_EQ(copy.size(), 0u);
    // Assigns to the log just moved from, which must be usable again.
    copy = std::move(moved);
    EXPECT_TRUE(holds(copy, n));
    // After clear the numbering starts at 0 again, and the size of 8193 shows that none of the
    // 24581 earlier records is still counted.
    log.clear();
    for (size_t i = 0; i < 8192 + 1; ++i)
        log.push(record(i));
    EXPECT_TRUE(holds(log, 8192 + 1));
}

}  // namespace
