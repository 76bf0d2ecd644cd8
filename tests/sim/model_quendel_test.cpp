// The Quendel hardware model: the devices on its I2C bus and the addresses
// they answer at, the reset line between IOX 0 and the control register,
// and the bad-checksum setting of SEEPROMs 4 and 5.
#include "diag_test.h"

#include <algorithm>
#include <vector>

using boardsim::QuendelReg;
using diagtest::BoardTest;

namespace {

struct Addr {
    uint8_t dev_obj, dev_unit;
    uint16_t slaveaddr, parameter;
};

class QuendelModelTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        useBoard("quendel");
    }
    // One transaction of `n` bytes at memory address `at`: an IOX write
    // sends buf[0] in the block, reads of at most 8 bytes come back in it,
    // the rest goes through buf. Returns the service's result.
    int request(Addr a, uint8_t opcode, unsigned at, unsigned n, uint8_t *buf)
    {
        sysctrl_i2c_reqtcb_t r = diagtest::i2cRequest(a.dev_obj, a.dev_unit, opcode, a.slaveaddr,
                                                      a.parameter, at, (uint16_t)n);
        sysctrl_i2c_taskcb_t &t = r.taskcb[0];
        if (opcode == 0x02)
            t.data.u8data[0] = buf[0];
        else
            t.data.ptr = buf;
        int rc = sysctrl_reqt_i2csvc(handle, &r);
        if (opcode == 0x01 || (opcode == 0x11 && n <= 8))
            std::copy(t.data.u8data, t.data.u8data + n, buf);
        return rc;
    }
    int ioxRead(Addr a, uint8_t &v) { return request(a, 0x01, 0, 1, &v); }
    int ioxWrite(Addr a, uint8_t v) { return request(a, 0x02, 0, 1, &v); }
    uint8_t control()
    {
        uint8_t v = 0;
        EXPECT_EQ(sysctrl_get_mmi(handle, MMI_GET_CONTROL, &v, 1), 0);
        return v;
    }
};

const Addr iox_at[] = {{12, 0, 0x25, 0}, {12, 1, 0x27, 0}, {12, 2, 0x24, 0}, {12, 3, 0x26, 0}};
const Addr seeprom_at[] = {{7, 0, 0x50, 0},      {7, 1, 0x50, 0},      {7, 2, 0x53, 0x8000},
                           {7, 3, 0x53, 0x8000}, {7, 4, 0x55, 0x8000}, {7, 5, 0x55, 0x8000}};

// Each device answers at its own four fields and holds its own byte or
// image; one field off and nothing acknowledges.
TEST_F(QuendelModelTest, DevicesAnswerOnlyAtTheirOwnAddress)
{
    const QuendelReg regs[] = {QuendelReg::IOX0, QuendelReg::IOX1, QuendelReg::IOX2,
                               QuendelReg::IOX3};
    const uint8_t healthy[] = {0xE9, 0xF2, 0xF8, 0xF4};
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE(testing::Message() << "IOX " << u);
        uint8_t v = 0;
        EXPECT_EQ(ioxRead(iox_at[u], v), 0);
        EXPECT_EQ(v, healthy[u]);
        EXPECT_EQ(ioxWrite(iox_at[u], (uint8_t)(0x10 + u)), 0);
        EXPECT_EQ(board[regs[u]], 0x10 + u);
        for (Addr off : {Addr{12, 4, 0x25, 0}, Addr{12, iox_at[u].dev_unit, 0x23, 0},
                         Addr{12, iox_at[u].dev_unit, iox_at[u].slaveaddr, 0x8000},
                         Addr{7, iox_at[u].dev_unit, iox_at[u].slaveaddr, 0}})
            EXPECT_EQ(ioxRead(off, v), -6);
    }
    std::vector<boardsim::Image> want = board.seeprom;
    for (uint8_t u = 0; u < 6; ++u) {
        SCOPED_TRACE(testing::Message() << "SEEPROM " << (int)u);
        uint8_t page[16];
        std::fill(page, page + 16, (uint8_t)(0xA0 + u));
        EXPECT_EQ(request(seeprom_at[u], 0x21, 0x20, 16, page), 0);
        std::copy(page, page + 16, want[u].begin() + 0x20);
        Addr a = seeprom_at[u];
        for (Addr off : {Addr{7, 6, a.slaveaddr, a.parameter}, Addr{7, u, 0x51, a.parameter},
                         Addr{7, u, a.slaveaddr, (uint16_t)(a.parameter ^ 0x8000)},
                         Addr{12, u, a.slaveaddr, a.parameter}})
            EXPECT_EQ(request(off, 0x11, 0, 16, page), -6);
    }
    EXPECT_EQ(board.seeprom, want);
}

// Bit 4 shows the reset line: low only while control bit 0 lets IOX 0 pull
// it and IOX 0's bit 3 is low. The other bits read as written.
TEST_F(QuendelModelTest, ResetLineShowsInControlBitFour)
{
    const struct {
        uint8_t control_written, iox0;
        uint8_t control_read;
    } cases[] = {
        {0x42, 0xE9, 0x42}, {0x43, 0xE9, 0x43}, {0x42, 0xE1, 0x42},
        {0x43, 0xE1, 0x53}, {0x01, 0x00, 0x11}, {0xFF, 0xFF, 0xEF},
        {0x10, 0xE1, 0x00}, {0xFE, 0x00, 0xEE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "control " << (int)c.control_written
                                        << " iox0 " << (int)c.iox0);
        uint8_t v = c.control_written;
        ASSERT_EQ(sysctrl_set_mmi(handle, MMI_GET_CONTROL, &v, 1), 0);
        ASSERT_EQ(ioxWrite(iox_at[0], c.iox0), 0);
        EXPECT_EQ(control(), c.control_read);
        EXPECT_EQ(board[QuendelReg::CONTROL], c.control_written & ~0x10) << "bit 4 is not stored";
    }
}

// A bad checksum answers every read of that device with -5 after the bytes
// went out; writes and the other devices are not affected.
TEST_F(QuendelModelTest, BadChecksumAnswersReadsWithTheirData)
{
    board[QuendelReg::SEEPROM4_BAD_CSUM] = 1;
    const std::vector<boardsim::Image> original = board.seeprom;
    for (unsigned n : {4u, 200u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> buf(n);
        EXPECT_EQ(request(seeprom_at[4], 0x11, 8, n, buf.data()), -5);
        EXPECT_EQ(buf, std::vector<uint8_t>(original[4].begin() + 8, original[4].begin() + 8 + n));
        for (int u : {0, 1, 2, 3, 5})
            EXPECT_EQ(request(seeprom_at[u], 0x11, 8, n, buf.data()), 0) << u;
    }
    uint8_t page[16] = {1, 2, 3};
    EXPECT_EQ(request(seeprom_at[4], 0x21, 0, 16, page), 0);
    EXPECT_EQ(board.seeprom[4][2], 3);
    board[QuendelReg::SEEPROM4_BAD_CSUM] = 0;
    EXPECT_EQ(request(seeprom_at[4], 0x11, 0, 16, page), 0);
}

}  // namespace
