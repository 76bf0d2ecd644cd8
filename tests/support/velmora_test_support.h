// Helpers of the Velmora tests: reading the management-module calls back
// from the trace, and scripted answers for reads of one kind.
#ifndef TESTS_UNIT_VELMORA_TEST_SUPPORT_H
#define TESTS_UNIT_VELMORA_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diag_test.h"
#include "velmora_internal.h"

namespace veltest {

inline long long argOf(const boardsim::Call &c, const char *name)
{
    return c.arg(name);
}

// A management-module data call of `op` for `kind`; args are obj, kind, count.
inline bool isCall(const boardsim::CallRecord &r, boardsim::OpId op, int kind)
{
    return r.op == op && r.args[0] == SYS_HW_MMI && r.args[1] == kind;
}

// The bytes handed to every write of `kind`, failed ones too, in order.
inline std::vector<int> writesOf(const boardsim::CallLog &calls, int kind)
{
    std::vector<int> out;
    for (const boardsim::CallRecord &r : calls)
        if (isCall(r, boardsim::OP_SET_MMI_DATA, kind) && r.has_data)
            out.push_back(r.data);
    return out;
}

inline int callsOf(const boardsim::CallLog &calls, boardsim::OpId op, int kind)
{
    int n = 0;
    for (const boardsim::CallRecord &r : calls)
        n += isCall(r, op, kind);
    return n;
}

inline std::vector<std::string> firstLines(const std::string &text, size_t n)
{
    std::vector<std::string> all = diagtest::lines(text);
    all.resize(std::min(n, all.size()));
    return all;
}

// Fills the buffer of the nth read (from 0) of a kind; false leaves that
// read to the board.
using Answer = std::function<bool(int n, unsigned char *buf)>;

inline boardsim::Script answerReads(int kind, Answer answer)
{
    auto reads = std::make_shared<int>(0);
    return [kind, answer, reads](boardsim::Board &, boardsim::Call &c, int &result) {
        if (!c.is(boardsim::OP_GET_MMI_DATA) || argOf(c, "kind") != kind)
            return false;
        if (!answer((*reads)++, c.buf))
            return false;
        result = 0;
        return true;
    };
}

// The bytes in turn, the last one for every read after them.
inline Answer bytesInTurn(std::vector<unsigned char> bytes)
{
    return [bytes](int n, unsigned char *buf) {
        buf[0] = bytes[std::min<size_t>((size_t)n, bytes.size() - 1)];
        return true;
    };
}

// A 16-bit value for the nth read only.
inline Answer wordAt(int nth, uint16_t value)
{
    return [nth, value](int n, unsigned char *buf) {
        if (n != nth)
            return false;
        std::memcpy(buf, &value, sizeof value);
        return true;
    };
}

// The same slot ID text for every read.
inline Answer slotText(const char *text)
{
    return [text](int, unsigned char *buf) {
        std::memset(buf, 0, VELMORA_SLOT_ID_LEN);
        std::memcpy(buf, text, std::min<size_t>(std::strlen(text), VELMORA_SLOT_ID_LEN));
        return true;
    };
}


}  // namespace veltest

#endif
