// The I2C service's bus: the request check, addressing by the task block,
// and the two chip emulators, on a board of a test-only family that places
// one of each on its bus.
#include "diag_test.h"

#include <fcntl.h>

#include <cstring>

#include "platform/sim/model/model.h"

namespace {

using boardsim::I2cChip;
using boardsim::I2cDevice;

// These device object numbers appear both in the bus table and in the requests the tests build, so
// the two sides agree by construction.
constexpr uint8_t IOX_OBJ = 12, SEEPROM_OBJ = 7;

// A request reaches an entry when its object, unit, slave address and parameter all match; index
// then picks the storage behind the chip. The expander is unit 1 but keeps its byte in
// board.fam[3], and the SEEPROM is unit 2 but keeps its image in board.seeprom[1]. Units and
// indexes differ on purpose of the checks: a lookup that used one for the other would miss the
// data.
const I2cDevice bench_bus[] = {
    {.dev_obj = IOX_OBJ, .dev_unit = 1, .slaveaddr = 0x27, .parameter = 0,
     .chip = I2cChip::IOX, .index = 3, .after = nullptr},
    {.dev_obj = SEEPROM_OBJ, .dev_unit = 2, .slaveaddr = 0x53, .parameter = 0x8000,
     .chip = I2cChip::SEEPROM, .index = 1, .after = nullptr},
};

const size_t bench_seeproms[] = {32768, 512};

// The register table is empty, so the tests reach the expander's byte as board.fam[3] directly and
// not by a register name.
const boardsim::Family bench_family = {
    .type = "bench", .board_id = 0x80, .ext_id = 99, .reg_family = boardsim::RegFamily::NONE,
    .regs = nullptr, .nregs = 0, .vpd_size = 0, .seeprom_sizes = bench_seeproms,
    .seeproms = std::size(bench_seeproms), .get_mmi = nullptr, .set_mmi = nullptr,
    .get_mmi_data = nullptr, .set_mmi_data = nullptr, .i2c = bench_bus,
    .ni2c = std::size(bench_bus),
};

// Addresses the bench SEEPROM with the four matching fields filled in. The caller still has to set
// data.ptr for a write of any length, and for a read of more than 8 bytes.
sysctrl_i2c_reqtcb_t seeprom(uint8_t op, unsigned memaddr, uint16_t n)
{
    return diagtest::i2cRequest(SEEPROM_OBJ, 2, op, 0x53, 0x8000, memaddr, n);
}

class I2cBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image sizes below have to agree with bench_seeproms. The 512 byte chip gets a
        // pattern stepping by 7, which repeats no value within 256 consecutive bytes, so a read
        // that starts a byte off is noticed.
        board.family = &bench_family;
        board.seeprom = {std::vector<uint8_t>(32768, 0xFF), std::vector<uint8_t>(512)};
        for (size_t i = 0; i < 512; ++i)
            board.seeprom[1][i] = (uint8_t)(i * 7 + 1);
        board.fam[3] = 0xE9;
    }
    // Returns the live content of the chip under test. Tests that need the earlier content copy it
    // into a vector before the request.
    std::vector<uint8_t> &image() { return board.seeprom[1]; }
    boardsim::Board board;
};

TEST_F(I2cBusTest, ExpanderReadsAndWritesItsRegisterByte)
{
    sysctrl_i2c_reqtcb_t r = diagtest::i2cRequest(IOX_OBJ, 1, boardsim::I2C_IOX_READ, 0x27, 0, 0, 1);
    EXPECT_EQ(boardsim::i2cRequest(board, r), 0);
    EXPECT_EQ(r.taskcb[0].data.u8data[0], 0xE9);

    r = diagtest::i2cRequest(IOX_OBJ, 1, boardsim::I2C_IOX_WRITE, 0x27, 0, 0, 1);
    r.taskcb[0].data.u8data[0] = 0x3C;
    EXPECT_EQ(boardsim::i2cRequest(board, r), 0);
    EXPECT_EQ(board.fam[3], 0x3C);

    // One register: no longer transfers, no other transactions.
    for (auto [op, n] : {std::pair{boardsim::I2C_IOX_READ, 2}, {boardsim::I2C_IOX_WRITE, 0},
                         {boardsim::I2C_SEEPROM_READ, 1}}) {
        // The address matches in all three cases, so the answer is SIM_EIO and not SIM_ENXIO. The
        // third case has a valid count of 1, which leaves the operation as the only thing wrong.
        r = diagtest::i2cRequest(IOX_OBJ, 1, (uint8_t)op, 0x27, 0, 0, (uint16_t)n);
        // Differs from the 0x3C already stored, so a refused write that still reached the register
        // would show.
        r.taskcb[0].data.u8data[0] = 0x11;
        EXPECT_EQ(boardsim::i2cRequest(board, r), boardsim::SIM_EIO) << op << "/" << n;
        EXPECT_EQ(board.fam[3], 0x3C);
    }
}

TEST_F(I2cBusTest, SerialEepromReadsInlineUpToEightBytesAndThroughThePointerBeyond)
{
    // The read at 0x0FF for 9 bytes is one byte over the inline limit and also crosses address
    // 0x100. A count of 0 succeeds and delivers nothing, so for that case only the result is
    // really tested.
    struct {
        unsigned at;
        uint16_t n;
        bool inline_bytes;
    } cases[] = {
        {0, 1, true}, {0x102, 8, true}, {0x0FF, 9, false}, {0, 256, false},
        {511, 1, true}, {256, 256, false},  // both end exactly at the last byte
        {5, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.n));
        std::vector<uint8_t> got(256, 0xEE);
        sysctrl_i2c_reqtcb_t r = seeprom(boardsim::I2C_SEEPROM_READ, c.at, c.n);
        if (!c.inline_bytes)
            r.taskcb[0].data.ptr = got.data();
        ASSERT_EQ(boardsim::i2cRequest(board, r), 0);
        const uint8_t *from = c.inline_bytes ? r.taskcb[0].data.u8data : got.data();
        EXPECT_TRUE(std::equal(from, from + c.n, image().begin() + c.at));
        // With a count of 256 the buffer is full and got[256] would lie outside it.
        if (!c.inline_bytes && c.n < got.size()) {
            EXPECT_EQ(got[c.n], 0xEE) << "nothing past the count";
        }
    }
}

TEST_F(I2cBusTest, SerialEepromWritesFromThePointerWhateverTheCount)
{
    uint8_t bytes[300];
    for (int i = 0; i < 300; ++i)
        bytes[i] = (uint8_t)(0xA0 + i);
    // Carries the expected content on from case to case. Comparing the whole image also catches a
    // byte written outside the requested range.
    std::vector<uint8_t> want = image();
    // The 3 byte write goes through the pointer too, unlike a read of that size. 0x1F0 + 16 =
    // 0x200 ends exactly at the chip's end.
    for (auto [at, n] : {std::pair{0x10u, 3}, {0x1F0u, 16}, {0x80u, 256}}) {
        sysctrl_i2c_reqtcb_t r = seeprom(boardsim::I2C_SEEPROM_WRITE, at, (uint16_t)n);
        r.taskcb[0].data.ptr = bytes;
        ASSERT_EQ(boardsim::i2cRequest(board, r), 0) << at;
        std::copy(bytes, bytes + n, want.begin() + at);
        EXPECT_EQ(image(), want) << at;
    }
}

TEST_F(I2cBusTest, RequestPastTheEndOrOverAPageFailsAndChangesNothing)
{
    uint8_t bytes[300] = {};
    std::vector<uint8_t> before = image();
    // 511 + 2 = 513 runs one byte past the 512 byte chip. 0 + 257 fits the chip but exceeds the
    // 256 byte limit of one transfer, and 0x200 is the first address that does not exist.
    struct {
        unsigned at;
        uint16_t n;
    } cases[] = {{511, 2}, {256, 257}, {0, 257}, {0x200, 1}, {0xFFFF, 1}};
    for (const auto &c : cases) {
        for (uint8_t op : {boardsim::I2C_SEEPROM_READ, boardsim::I2C_SEEPROM_WRITE}) {
            // 300 bytes is more than the largest count tried, 257, so a transfer wrongly carried
            // out would stay within the buffer and be reported by the comparison.
            std::vector<uint8_t> got(300, 0xEE);
            sysctrl_i2c_reqtcb_t r = seeprom(op, c.at, c.n);
            r.taskcb[0].data.ptr = op == boardsim::I2C_SEEPROM_READ ? got.data() : bytes;
            EXPECT_EQ(boardsim::i2cRequest(board, r), boardsim::SIM_EIO) << c.at << "+" << c.n;
            EXPECT_EQ(image(), before);
            EXPECT_EQ(got, std::vector<uint8_t>(300, 0xEE)) << "a failed read delivers nothing";
        }
    }
}

TEST_F(I2cBusTest, RequestCheckAndAddressing)
{
    using Change = void (*)(sysctrl_i2c_reqtcb_t &);
    // Each case spoils one field of a request that otherwise succeeds. A malformed request gives
    // SIM_EINVAL, while a well formed one that names no device on the bus gives SIM_ENXIO.
    const struct {
        const char *what;
        Change change;
        int result;
    } cases[] = {
        {"well formed", [](sysctrl_i2c_reqtcb_t &) {}, 0},
        {"rev_control", [](sysctrl_i2c_reqtcb_t &r) { r.rev_control = 1; }, boardsim::SIM_EINVAL},
        {"reqt_flags", [](sysctrl_i2c_reqtcb_t &r) { r.reqt_flags = 4; }, boardsim::SIM_EINVAL},
        {"reqt_opcode", [](sysctrl_i2c_reqtcb_t &r) { r.reqt_opcode = 0; }, boardsim::SIM_EINVAL},
        {"exit_opcode", [](sysctrl_i2c_reqtcb_t &r) { r.exit_opcode = 0x11; }, boardsim::SIM_EINVAL},
        {"no task block", [](sysctrl_i2c_reqtcb_t &r) { r.num_taskcb = 0; }, boardsim::SIM_EINVAL},
        {"two task blocks", [](sysctrl_i2c_reqtcb_t &r) { r.num_taskcb = 2; }, boardsim::SIM_EINVAL},
        {"task obj", [](sysctrl_i2c_reqtcb_t &r) { r.taskcb[0].obj = 0; }, boardsim::SIM_EINVAL},
        {"other unit", [](sysctrl_i2c_reqtcb_t &r) { r.taskcb[0].dev_unit = 0; }, boardsim::SIM_ENXIO},
        {"other address", [](sysctrl_i2c_reqtcb_t &r) { r.taskcb[0].i2c_slaveaddr = 0x55; },
         boardsim::SIM_ENXIO},
        {"other parameter", [](sysctrl_i2c_reqtcb_t &r) { r.taskcb[0].dev_parameter = 0; },
         boardsim::SIM_ENXIO},
        {"other kind", [](sysctrl_i2c_reqtcb_t &r) { r.taskcb[0].dev_obj = IOX_OBJ; },
         boardsim::SIM_ENXIO},
    };
    uint8_t bytes[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The well formed case really writes the chip. Without restoring the board, the later
        // cases would find 1 at 0x20 already and fail the check below.
        SetUp();
        std::vector<uint8_t> before = image();
        sysctrl_i2c_reqtcb_t r = seeprom(boardsim::I2C_SEEPROM_WRITE, 0x20, 4);
        r.taskcb[0].data.ptr = bytes;
        c.change(r);
        EXPECT_EQ(boardsim::i2cRequest(board, r), c.result);
        // The pattern holds 0x20 * 7 + 1 = 225 there, so a 1 can only come from the write.
        EXPECT_EQ(image()[0x20] == 1, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(image(), before);
        }
    }
}

// A folder session keeps writes in the image file first; when that fails
// the chip keeps its old content and the request fails.
TEST_F(I2cBusTest, WriteThatCannotBeStoredChangesNothing)
{
    board.seeprom[1].setFile(open("/dev/null", O_RDONLY | O_CLOEXEC));  // takes no write
    // The first two image bytes are 1 and 8, so storing 9 in either place would be seen.
    uint8_t bytes[2] = {9, 9};
    std::vector<uint8_t> before = image();
    sysctrl_i2c_reqtcb_t r = seeprom(boardsim::I2C_SEEPROM_WRITE, 0, 2);
    r.taskcb[0].data.ptr = bytes;
    EXPECT_EQ(boardsim::i2cRequest(board, r), boardsim::SIM_EIO);
    EXPECT_EQ(image(), before);
}

}  // namespace
