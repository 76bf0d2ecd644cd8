// Quendel I2C service requests: the request blocks byte for byte as the
// service receives them, invalid units, failed requests and the activity
// lines of the IOX and SEEPROM access functions.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "quendel_test_support.h"

using qtest::QuendelTest;

namespace {

// On the board the task block follows two 32-bit addresses at offset 24;
// a 64-bit host build has wider addresses and lays the header out longer.
constexpr size_t TASK = 16 + 2 * sizeof(void *);
static_assert(offsetof(sysctrl_i2c_reqtcb_t, taskcb) == TASK);
#if defined(__powerpc__)
// The PowerPC build checks the board's own layout and byte order.
static_assert(std::endian::native == std::endian::big);
static_assert(TASK == 24 && sizeof(sysctrl_i2c_reqtcb_t) == 56);
#endif

// `size` bytes of `value` at `at`, in the byte order of the processor the
// service runs on.
void put(std::vector<uint8_t> &raw, size_t at, size_t size, uint64_t value)
{
    for (size_t i = 0; i < size; ++i) {
        size_t shift = std::endian::native == std::endian::big ? size - 1 - i : i;
        raw[at + i] = (uint8_t)(value >> (8 * shift));
    }
}

// What one request must carry; everything else is 0.
struct Block {
    uint8_t dev_obj, dev_unit, opcode;
    uint16_t slaveaddr, parameter;
    uint8_t mem_hi, mem_lo;
    uint16_t num_data;
    int inline_byte;  // the first data byte, or -1 when data holds a pointer
    size_t ptr_at;    // the pointer: this many bytes into the caller's buffer
};

std::vector<uint8_t> expectedRaw(const Block &b, const unsigned char *buf)
{
    std::vector<uint8_t> raw(sizeof(sysctrl_i2c_reqtcb_t), 0);
    raw[2] = 0x11;  // reqt_opcode
    raw[3] = 0x12;  // exit_opcode
    raw[15] = 1;    // num_taskcb
    raw[TASK + 0] = 1;  // obj
    raw[TASK + 8] = b.dev_obj;
    raw[TASK + 9] = b.dev_unit;
    raw[TASK + 10] = b.opcode;
    put(raw, TASK + 16, 2, b.slaveaddr);
    put(raw, TASK + 18, 2, b.parameter);
    raw[TASK + 20] = b.mem_hi;
    raw[TASK + 21] = b.mem_lo;
    put(raw, TASK + 22, 2, b.num_data);
    if (b.inline_byte >= 0)
        raw[TASK + 24] = (uint8_t)b.inline_byte;
    else
        put(raw, TASK + 24, sizeof(void *), (uint64_t)(uintptr_t)(buf + b.ptr_at));
    return raw;
}

TEST_F(QuendelTest, RequestBlocksAsTheServiceReceivesThem)
{
    static unsigned char buf[512];
    unsigned char byte = 0;
    const struct {
        const char *what;
        std::function<int(sysModHandle_t *)> op;
        std::vector<Block> blocks;
    } cases[] = {
        {"IOX 2 read", [&](sysModHandle_t *h) { return quendelReadMMI(h, 2, &byte); },
         {{12, 2, 0x01, 0x24, 0, 0, 0, 1, 0, 0}}},
        {"IOX 0 write 0xe1", [](sysModHandle_t *h) { return quendelWriteMMI(h, 0, 0xE1); },
         {{12, 0, 0x02, 0x25, 0, 0, 0, 1, 0xE1, 0}}},
        {"IOX 3 read", [&](sysModHandle_t *h) { return quendelReadMMI(h, 3, &byte); },
         {{12, 3, 0x01, 0x26, 0, 0, 0, 1, 0, 0}}},
        {"SEEPROM 3 page write",
         [](sysModHandle_t *h) { return quendelWriteSEEPROMPage(h, 3, 256, 0, buf); },
         {{7, 3, 0x21, 0x53, 0x8000, 0x00, 0x00, 256, -1, 0}}},
        {"SEEPROM 1 read at 0x1234",
         [](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, 1, 0x14, 0x1234, buf); },
         {{7, 1, 0x11, 0x50, 0, 0x12, 0x34, 0x14, -1, 0}}},
        // Answered inline, but the block still names the caller's buffer.
        {"SEEPROM 5 read of 4",
         [](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, 5, 4, 0xFC, buf); },
         {{7, 5, 0x11, 0x55, 0x8000, 0x00, 0xFC, 4, -1, 0}}},
        {"SEEPROM 0 span write of 512",
         [](sysModHandle_t *h) { return quendelWriteSEEPROM(h, 0, 512, buf); },
         {{7, 0, 0x21, 0x50, 0, 0x00, 0x00, 256, -1, 0},
          {7, 0, 0x21, 0x50, 0, 0x01, 0x00, 256, -1, 256}}},
        {"SEEPROM 4 span read from 0x80",
         [](sysModHandle_t *h) { return quendelReadSEEPROM(h, 0x80, 0x80, 4, buf); },
         {{7, 4, 0x11, 0x55, 0x8000, 0x00, 0x80, 0x80, -1, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto blocks = std::make_shared<std::vector<std::vector<uint8_t>>>();
        hooks.script = [blocks](boardsim::Board &, boardsim::Call &call, int &) {
            if (call.is(boardsim::OP_I2CSVC)) {
                auto p = static_cast<const uint8_t *>(call.block);
                blocks->emplace_back(p, p + sizeof(sysctrl_i2c_reqtcb_t));
            }
            return false;  // the board answers
        };
        run(c.op);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(blocks->size(), c.blocks.size());
        for (size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ((*blocks)[i], expectedRaw(c.blocks[i], buf)) << "request " << i;
    }
}

TEST_F(QuendelTest, InvalidUnitsMakeNoRequest)
{
    unsigned char buf[16] = {};
    unsigned char byte = 0;
    const struct {
        std::function<int(sysModHandle_t *)> op;
        const char *out;
    } cases[] = {
        {[&](sysModHandle_t *h) { return quendelReadMMI(h, 4, &byte); },
         "quendelReadMMI: Invalid IOX dev_unit 4\n"},
        {[](sysModHandle_t *h) { return quendelWriteMMI(h, -1, 0xE9); },
         "quendelWriteMMI: Invalid IOX dev_unit -1\n"},
        {[&](sysModHandle_t *h) { return quendelWriteSEEPROMPage(h, 6, 16, 0, buf); },
         "quendelWriteSEEPROMPage: Invalid ID seeprom dev_unit 6\n"},
        {[&](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, -1, 16, 0, buf); },
         "quendelReadSEEPROMPage: Invalid ID seeprom dev_unit -1\n"},
        {[&](sysModHandle_t *h) { return quendelWriteSEEPROM(h, 6, 16, buf); },
         "quendelWriteSEEPROMPage: Invalid ID seeprom dev_unit 6\n"
         "quendelWriteSEEPROM: Failed to read VPD \n"},
        {[&](sysModHandle_t *h) { return quendelReadSEEPROM(h, 0, 16, 0xFFFFFFFFu, buf); },
         "quendelReadSEEPROMPage: Invalid ID seeprom dev_unit -1\n"
         "quendelReadSEEPROM: Failed to read VPD \n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.op), c.out);
        EXPECT_EQ(rc, 1) << c.out;
        EXPECT_TRUE(board.calls.empty()) << c.out;
    }
}

// A failed read still hands back the block's byte and shows it at level 3.
TEST_F(QuendelTest, FailedRequestsReportTheServiceResult)
{
    unsigned char byte = 0x77;
    unsigned char page[16] = {0xA5};
    const struct {
        std::function<int(sysModHandle_t *)> op;
        int result;
        const char *out;
    } cases[] = {
        {[&](sysModHandle_t *h) { return quendelReadMMI(h, 1, &byte); }, -5,
         "quendelReadMMI: sysctrl_reqt_i2csvc failed: -5 (0xfffffffb)\n"
         "quendelReadMMI: dev_unit = 1, data = 0x0\n"},
        {[](sysModHandle_t *h) { return quendelWriteMMI(h, 0, 0xE1); }, -22,
         "quendelWriteMMI: sysctrl_reqt_i2csvc failed: -22 (0xffffffea)\n"},
        {[&](sysModHandle_t *h) { return quendelWriteSEEPROMPage(h, 2, 16, 0, page); }, -6,
         "quendelWriteSEEPROMPage: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)\n"},
        {[&](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, 0, 16, 0, page); }, -1,
         "quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -1 (0xffffffff)\n"},
    };
    dbg = ACTIVITY_DATA_V;
    for (const auto &c : cases) {
        board.faults = {diagtest::failing("sysctrl_reqt_i2csvc", std::vector<std::pair<std::string, long long>>{}, 0, c.result)};
        EXPECT_EQ(run(c.op), c.out);
        EXPECT_EQ(rc, c.result) << c.out;
    }
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(board[boardsim::QuendelReg::IOX0], 0xE9);
    EXPECT_EQ(board.seeprom, original);
}

TEST_F(QuendelTest, ActivityLinesAtLevelThree)
{
    unsigned char byte = 0;
    // Heap blocks of the exact length, so a look past them shows.
    auto three = std::make_unique<unsigned char[]>(3);
    auto page = std::make_unique<unsigned char[]>(128);
    const struct {
        std::function<int(sysModHandle_t *)> op;
        const char *out;
    } cases[] = {
        {[&](sysModHandle_t *h) { return quendelReadMMI(h, 0, &byte); },
         "quendelReadMMI: dev_unit = 0, data = 0xe9\n"},
        {[](sysModHandle_t *h) { return quendelWriteMMI(h, 3, 0xF4); }, ""},
        {[&](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, 2, 3, 0, three.get()); },
         "seeprom 2\n0x42 0x56 0x50 0x0 0x0 0x0 0x0 0x0\n"},
        {[&](sysModHandle_t *h) { return quendelReadSEEPROMPage(h, 4, 128, 0, page.get()); },
         "seeprom 4\n0x42 0x56 0x50 0x44 0x1 0x4 0x0 0x30\n"},
        {[&](sysModHandle_t *h) { return quendelWriteSEEPROMPage(h, 4, 128, 0, page.get()); },
         ""},
    };
    dbg = ACTIVITY_DATA_V;
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.op), c.out);
        EXPECT_EQ(rc, 0) << c.out;
    }
    EXPECT_EQ(byte, 0xE9);
    EXPECT_EQ(std::vector<uint8_t>(three.get(), three.get() + 3),
              std::vector<uint8_t>(original[2].begin(), original[2].begin() + 3));
    EXPECT_EQ(board.seeprom, original);
}

}  // namespace
