// Helpers of the Quendel tests: a fixture on a healthy Quendel board, the
// I2C requests read back from the call records, and fault rules on them.
#ifndef TESTS_UNIT_QUENDEL_TEST_SUPPORT_H
#define TESTS_UNIT_QUENDEL_TEST_SUPPORT_H

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "diag_test.h"
#include "quendel_internal.h"

namespace qtest {

// One I2C service request as the board saw it.
struct Request {
    int dev_obj, dev_unit, opcode, memaddr, num_data;
    int result;
    bool operator==(const Request &) const = default;
};

inline void PrintTo(const Request &r, std::ostream *os)
{
    *os << "{dev_obj " << r.dev_obj << " unit " << r.dev_unit << " opcode 0x" << std::hex
        << r.opcode << " memaddr 0x" << r.memaddr << std::dec << " n " << r.num_data << " -> "
        << r.result << "}";
}

inline std::vector<Request> requestsOf(const boardsim::CallLog &calls)
{
    std::vector<Request> out;
    for (const boardsim::CallRecord &r : calls)
        if (r.op == boardsim::OP_I2CSVC)
            out.push_back({r.args[0], r.args[1], r.args[2], r.args[5], r.args[6], r.result});
    return out;
}

// SEEPROM requests of `unit`: read 0x11, write 0x21.
inline Request seepromRead(int unit, int memaddr, int n, int result = 0)
{
    return {QUENDEL_DEV_SEEPROM, unit, QUENDEL_OP_SEEPROM_READ, memaddr, n, result};
}
inline Request seepromWrite(int unit, int memaddr, int n, int result = 0)
{
    return {QUENDEL_DEV_SEEPROM, unit, QUENDEL_OP_SEEPROM_WRITE, memaddr, n, result};
}


// SEEPROM reads of `unit` answer `result` and deliver nothing, the first
// `times` of them (every one when times is 0); others go to the board.
inline boardsim::Script emptyReads(int unit, int result, int times = 0)
{
    auto left = std::make_shared<int>(times);
    return [=](boardsim::Board &, boardsim::Call &c, int &rc) {
        if (!c.is(boardsim::OP_I2CSVC) || c.arg("dev_unit") != unit ||
            c.arg("i2c_opcode") != QUENDEL_OP_SEEPROM_READ)
            return false;
        if (times != 0 && (*left)-- <= 0)
            return false;
        rc = result;
        return true;
    };
}

class QuendelTest : public diagtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        useBoard("quendel");
        original = board.seeprom;
    }
    std::vector<boardsim::Image> original;  // the SEEPROMs as the board shipped
};

}  // namespace qtest

#endif
