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
    for (const auto &[n, v] : c.args)
        if (n == name)
            return v;
    return -1;
}

inline bool isCall(const std::string &line, const char *op, int kind)
{
    std::string head = std::string(op) + " obj=8 kind=" + std::to_string(kind) + " ";
    return line.rfind(head, 0) == 0;
}

// The bytes handed to every write of `kind`, failed ones too, in order.
inline std::vector<int> writesOf(const std::vector<std::string> &trace, int kind)
{
    std::vector<int> out;
    for (const std::string &line : trace) {
        size_t at = line.find(" data=0x");
        if (isCall(line, "hilSetMMIData", kind) && at != std::string::npos)
            out.push_back((int)std::stoul(line.substr(at + 8, 2), nullptr, 16));
    }
    return out;
}

inline int callsOf(const std::vector<std::string> &trace, const char *op, int kind)
{
    int n = 0;
    for (const std::string &line : trace)
        n += isCall(line, op, kind);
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
        if (c.op != "hilGetMMIData" || argOf(c, "kind") != kind)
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

inline boardsim::FaultRule failing(const char *op, int kind, int nth = 0)
{
    return boardsim::FaultRule{op, {{"kind", kind}}, nth, -1};
}

}  // namespace veltest

#endif
