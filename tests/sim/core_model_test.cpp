// The core hardware model: the VPD device, management-module data widths,
// board types chosen by ID bytes, and the Corvan Ethernet select.
#include "diag_test.h"

#include <algorithm>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

using diagtest::BoardTest;

namespace {

// One VPD call and the code it must return. The row gives only the return code: the test works out
// the expected buffer and device contents from the arguments. obj is a plain int so that a row can
// name an object that must be refused, such as 7.
struct VpdCase {
    const char *what;
    bool write;
    int obj, unit, sel, offset, size;
    int result;
};

// On a Velmora board: 256 bytes, slot 1.
const VpdCase vpd_cases[] = {
    {"whole device", false, 8, 1, 1, 0, 256, 0},
    {"read past the end", false, 8, 1, 1, 250, 16, 0},
    {"read wholly past the end", false, 8, 1, 1, 4000, 4, 0},
    {"write to the last byte", true, 8, 1, 1, 255, 1, 0},
    {"write past the end", true, 8, 1, 1, 250, 7, -5},
    {"empty write", true, 8, 1, 1, 256, 0, 0},
    {"other slot", false, 8, 1, 2, 0, 16, -5},
    {"other slot write", true, 8, 1, 0, 0, 16, -5},
    {"other object", false, 7, 1, 1, 0, 16, -5},
    {"other unit", true, 8, 2, 1, 0, 16, -5},
    {"negative offset", false, 8, 1, 1, -1, 16, -5},
    {"negative size", true, 8, 1, 1, 0, -1, -5},
};

// Each row checks three things: the return code, every byte of the caller's buffer and the whole
// device image. A refused call must leave both the buffer and the device as they were.
TEST_F(BoardTest, VpdDeviceBoundsAndAddressing)
{
    for (const VpdCase &vc : vpd_cases) {
        SCOPED_TRACE(vc.what);
        std::vector<uint8_t> before = board.vpd;
        // Longer than the largest transfer, 256 bytes, so that a read running past its size shows
        // up in the tail. The 0x3C fill is both the data a write sends and the mark of an
        // untouched byte.
        unsigned char buf[300];
        std::fill(std::begin(buf), std::end(buf), 0x3C);
        int rc = vc.write ? hilSetVpdData(handle, (sysCtrlObjType_e)vc.obj, vc.unit, buf, vc.sel,
                                          vc.offset, vc.size)
                          : hilGetVpdData(handle, (sysCtrlObjType_e)vc.obj, vc.unit, buf, vc.sel,
                                          vc.offset, vc.size);
        EXPECT_EQ(rc, vc.result);
        for (int i = 0; !vc.write && i < (int)sizeof buf; ++i) {
            long long at = (long long)vc.offset + i;
            // A read that runs off the device succeeds and pads with 0xFF. For offset 250 and size
            // 16, bytes 0 to 5 come from cells 250 to 255, bytes 6 to 15 are 0xFF, and bytes from
            // 16 on keep 0x3C.
            int want = rc != 0 || i >= vc.size ? 0x3C : at < 256 ? board.vpd[at] : 0xFF;
            ASSERT_EQ(buf[i], want) << "buffer byte " << i;
        }
        // Writes are all or nothing: 7 bytes at 250 would end at 257, so not even the six that fit
        // may be stored.
        std::vector<uint8_t> expect = before;
        if (vc.write && rc == 0)
            std::copy(buf, buf + vc.size, expect.begin() + vc.offset);
        EXPECT_EQ(board.vpd, expect);
        // The rows share one board, so a successful write is undone before the next row.
        board.vpd = before;
    }
}

// The slot register is changed while the session is open, and the next call must already obey it:
// selector 1 stops answering and 3 starts.
TEST_F(BoardTest, VpdSlotFollowsTheSlotRegister)
{
    board[boardsim::CoreReg::SLOT] = 3;
    unsigned char b = 0;
    EXPECT_NE(hilGetVpdData(handle, SYS_HW_MMI, 1, &b, 1, 0, 1), 0);
    EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, &b, 3, 0, 1), 0);
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_SLOTID, &b, 1), 0);
    EXPECT_EQ(b, 3);
}

TEST_F(BoardTest, BoardsWithoutVpdDeviceFailVpdCalls)
{
    for (const char *type : {"quendel", "unknown"}) {
        SCOPED_TRACE(type);
        // makeBoard refuses the name "unknown", so this board is built from an ID pair that
        // matches no type, with the session closed and opened again around the change.
        if (std::string(type) == "unknown") {
            sysModClose(&handle);
            boardsim::makeBoardWithIds(0x80, 0, board);
            ASSERT_EQ(sysModInit(&handle), 0);
        } else {
            useBoard(type);
        }
        unsigned char buf[16] = {};
        EXPECT_EQ(hilGetVpdData(handle, SYS_HW_MMI, 1, buf, 1, 0, 16), -5);
        EXPECT_EQ(hilSetVpdData(handle, SYS_HW_MMI, 1, buf, 1, 0, 16), -5);
    }
}

// Neither byte is enough alone: 0x80 gives corvan, quendel2 or unknown depending on the extension,
// and 24 is velmora with 0x9f but unknown with 0x60. An unmatched pair still stays readable in the
// ID registers.
TEST(SimBoards, IdBytesChooseTheType)
{
    struct {
        int id, ext;
        const char *type;
    } cases[] = {{0x80, 13, "corvan"}, {0x9f, 24, "velmora"}, {0x80, 28, "quendel2"},
                 {0x60, 24, "unknown"}, {0x80, 0, "unknown"}};
    for (const auto &c : cases) {
        boardsim::Board b;
        boardsim::makeBoardWithIds(c.id, c.ext, b);
        EXPECT_EQ(b.type(), c.type) << c.id << "/" << c.ext;
        EXPECT_EQ(b[boardsim::CoreReg::BOARD_ID], c.id);
        EXPECT_EQ(b[boardsim::CoreReg::EXT_ID], c.ext);
        EXPECT_EQ(b.vpd.empty(), b.type() == "unknown" || b.type() == "quendel");
    }
}

TEST(SimBoards, NewBoardsHoldPlausibleVpdInDevicesOfTheirSize)
{
    struct {
        const char *type;
        size_t vpd;
        std::vector<size_t> seeproms;
    } cases[] = {{"corvan", 4096, {}},   {"velmora", 256, {}},
                 {"quendel", 0, {32768, 32768, 256, 256, 256, 256}},
                 {"corvan2", 4096, {}},  {"velmora2", 256, {}}, {"quendel2", 4096, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(c.type, b));
        EXPECT_EQ(b.vpd.size(), c.vpd);
        std::vector<size_t> sizes;
        for (const auto &img : b.seeprom)
            sizes.push_back(img.size());
        EXPECT_EQ(sizes, c.seeproms);
        // A board without a VPD device, here quendel, is judged by its first SEEPROM instead.
        const std::vector<uint8_t> &img = b.vpd.empty() ? b.seeprom.at(0) : b.vpd;
        // Neither a fill byte nor a pattern: a restore that went wrong shows.
        EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "BVPD");
        EXPECT_EQ(img.back(), 0xFF);
        EXPECT_LT(std::count(img.begin(), img.begin() + 64, 0xFF), 32);
    }
    boardsim::Board u;
    EXPECT_FALSE(boardsim::makeBoard("unknown", u));
}

TEST_F(BoardTest, MmiDataMovesTheKindsWidthAndLeavesCountAlone)
{
    // Velmora answers 16-bit IOX data; a caller's count of 1 does not cut it.
    unsigned char buf[8];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    int count = 1;
    ASSERT_EQ(hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_IOX_DATA, &count, buf), 0);
    EXPECT_EQ(count, 1);
    // Counting starts after the two data bytes, so all six remaining bytes must still hold the
    // fill.
    EXPECT_EQ(std::count(buf + 2, buf + 8, 0xEE), 6) << "only the kind's two bytes are written";
    EXPECT_EQ(hilGetMMIData(handle, (sysCtrlObjType_e)7, MMI_VELMORA_IOX_DATA, &count, buf), -5);

    useBoard("corvan");
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    count = 4;
    // Corvan answers this kind in neither direction, and the refused read must leave count and
    // buffer alone.
    EXPECT_EQ(hilGetMMIData(handle, SYS_HW_MMI, MMI_POST_STATUS, &count, buf), -5);
    EXPECT_EQ(hilSetMMIData(handle, SYS_HW_MMI, MMI_POST_STATUS, 1, buf), -5);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::count(buf, buf + 8, 0xEE), 8);
}

TEST_F(BoardTest, CorvanEthernetSelect)
{
    for (const char *type : {"corvan", "corvan2"}) {
        SCOPED_TRACE(type);
        useBoard(type);
        unsigned char v = 0x55;
        ASSERT_EQ(sysctrl_get_mmi(handle, MMI_GET_ENET_SELECT, &v, 1), 0);
        EXPECT_EQ(v, 0);
        // v is still 0 from the read above, yet port 1 gets selected: the command decides, not the
        // data byte. The ENET0 call below shows the reverse, sending 1 and storing 0.
        ASSERT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET1_SELECT, &v, 1), 0);
        ASSERT_EQ(sysctrl_get_mmi(handle, MMI_GET_ENET_SELECT, &v, 1), 0);
        EXPECT_EQ(v, 1);
        ASSERT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET0_SELECT, &v, 1), 0);
        EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], 0);
        EXPECT_EQ(sysctrl_set_mmi(handle, MMI_GET_TEST_FIXTURE, &v, 1), -5);
        // A length of 2 is refused. The register holds 0 at this point, so a select that slipped
        // through would show as 1 in the next check.
        EXPECT_EQ(sysctrl_set_mmi(handle, MMI_SET_ENET1_SELECT, &v, 2), -5);
        EXPECT_EQ(board[boardsim::CorvanReg::ENET_SELECT], 0);
    }
    useBoard("quendel2");
    unsigned char v = 0;
    EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_ENET_SELECT, &v, 1), -5);
}

}  // namespace
