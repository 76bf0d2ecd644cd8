// VPD routing: which platform calls a transfer makes on each board type,
// where the second-generation boards cut and chunk it, and what a failing
// chunk leaves behind.
#include "diag_test.h"
#include "embedded_vpd.h"

#include <algorithm>
#include <string>
#include <vector>

using diagtest::BoardTest;

namespace {

struct Chunk {
    int offset, size;
};

// `count` chunks of `size` bytes from `offset` on, then `last` bytes.
std::vector<Chunk> chunks(int offset, int size, int count, int last)
{
    std::vector<Chunk> out;
    for (int i = 0; i < count; ++i)
        out.push_back({offset + i * size, size});
    if (last > 0)
        out.push_back({offset + count * size, last});
    return out;
}

std::vector<std::string> traceOf(const char *op, const std::vector<Chunk> &calls, int failAt,
                                 int failRc)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < calls.size(); ++i) {
        int rc = (int)i + 1 == failAt ? failRc : 0;
        out.push_back(std::string(op) + " obj=8 unit=1 sel=1 offset=" +
                      std::to_string(calls[i].offset) + " size=" + std::to_string(calls[i].size) +
                      " -> " + std::to_string(rc));
    }
    return out;
}

class VpdRouteTest : public BoardTest {};

TEST_F(VpdRouteTest, PlatformCallsPerBoardType)
{
    const int FAIL = -7;  // passed on unchanged
    const struct {
        const char *type;
        bool write;
        int offset, size;
        int failAt;  // 1-based platform call that fails, 0 for none
        std::vector<Chunk> calls;
    } cases[] = {
        // First generation and Quendel: one call, nothing cut.
        {"corvan", false, 0, 4096, 0, {{0, 4096}}},
        {"corvan", true, 16, 100, 0, {{16, 100}}},
        {"velmora", false, 0, 272, 0, {{0, 272}}},
        {"velmora", true, 0, 256, 1, {{0, 256}}},
        {"quendel", false, 0, 100, 1, {{0, 100}}},
        // Corvan2 reaches 2728 bytes.
        {"corvan2", false, 0, 4096, 0, chunks(0, 224, 12, 40)},
        {"corvan2", true, 0, 4096, 0, chunks(0, 112, 24, 40)},
        {"corvan2", false, 2700, 100, 0, {{2700, 28}}},
        {"corvan2", false, 2728, 16, 0, {}},
        {"corvan2", false, 0, 4096, 3, chunks(0, 224, 3, 0)},
        // Velmora2 reaches 256.
        {"velmora2", false, 0, 256, 0, {{0, 224}, {224, 32}}},
        {"velmora2", true, 0, 256, 0, {{0, 112}, {112, 112}, {224, 32}}},
        {"velmora2", true, 200, 100, 0, {{200, 56}}},
        {"velmora2", false, 300, 10, 0, {}},
        {"velmora2", false, 256, 1, 0, {}},
        {"velmora2", true, 0, 0, 0, {}},
        {"velmora2", false, 224, 224, 0, {{224, 32}}},
        // Quendel2 reaches 4096.
        {"quendel2", false, 0, 4096, 0, chunks(0, 224, 18, 64)},
        {"quendel2", true, 0, 4096, 0, chunks(0, 112, 36, 64)},
        {"quendel2", true, 0, 4096, 2, chunks(0, 112, 2, 0)},
        {"quendel2", false, 4000, 112, 0, {{4000, 96}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.write ? " write " : " read ") +
                     std::to_string(c.offset) + "+" + std::to_string(c.size));
        useBoard(c.type);
        const char *op = c.write ? "hilSetVpdData" : "hilGetVpdData";
        if (c.failAt > 0)
            board.faults.push_back({op, {}, c.failAt, FAIL});
        std::vector<unsigned char> buf(8192, 0xEE);
        std::string out = run([&](sysModHandle_t *h) {
            return (c.write ? embeddedHilSetVpdData : embeddedHilGetVpdData)(
                h, SYS_HW_MMI, 1, buf.data(), 1, c.offset, c.size);
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(rc, c.failAt > 0 ? FAIL : 0);
        EXPECT_EQ(boardsim::traceLines(board), traceOf(op, c.calls, c.failAt, FAIL));
    }
}

// The bytes land in VPD order, and nothing beyond the cut is touched.
TEST_F(VpdRouteTest, CutReadFillsOnlyWhatItReaches)
{
    useBoard("corvan2");
    std::vector<unsigned char> buf(4096, 0xEE);
    run([&](sysModHandle_t *h) {
        return embeddedHilGetVpdData(h, SYS_HW_MMI, 1, buf.data(), 1, 0, 4096);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2728, board.vpd.begin()));
    EXPECT_EQ(std::vector<unsigned char>(buf.begin() + 2728, buf.end()),
              std::vector<unsigned char>(4096 - 2728, 0xEE));
}

TEST_F(VpdRouteTest, FailedChunkedWriteLeavesEarlierChunksWritten)
{
    useBoard("quendel2");
    std::vector<uint8_t> before = board.vpd;
    board.faults.push_back({"hilSetVpdData", {{"offset", 112}}, 0, -1});
    std::vector<unsigned char> buf(4096, 0x3C);
    run([&](sysModHandle_t *h) {
        return embeddedHilSetVpdData(h, SYS_HW_MMI, 1, buf.data(), 1, 0, 4096);
    });
    EXPECT_EQ(rc, -1);
    std::vector<uint8_t> expect = before;
    std::fill(expect.begin(), expect.begin() + 112, 0x3C);
    EXPECT_EQ(board.vpd, expect);
}

TEST_F(VpdRouteTest, OffsetsAdvanceWithTheBuffer)
{
    useBoard("velmora2");
    std::vector<unsigned char> buf(256);
    for (int i = 0; i < 256; ++i)
        buf[i] = (unsigned char)(255 - i);
    run([&](sysModHandle_t *h) {
        return embeddedHilSetVpdData(h, SYS_HW_MMI, 1, buf.data(), 1, 0, 256);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(board.vpd, std::vector<uint8_t>(buf.begin(), buf.end()));
}

TEST_F(VpdRouteTest, ReachFromOffsetZero)
{
    const struct {
        const char *type;
        int size, reach;
    } cases[] = {
        {"corvan", 4096, 4096},   {"velmora", 256, 256},    {"quendel", 32768, 32768},
        {"corvan2", 4096, 2728},  {"corvan2", 2728, 2728},  {"corvan2", 100, 100},
        {"velmora2", 256, 256},   {"velmora2", 300, 256},   {"quendel2", 4096, 4096},
    };
    for (const auto &c : cases) {
        useBoard(c.type);
        EXPECT_EQ(embeddedVpdReach(c.size), c.reach) << c.type << " " << c.size;
    }
}

}  // namespace
