// The calls of a run, and the trace text made from them when the run is
// stored.
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/sim/operations.h"
#include "platform/sim/signal_safe.h"

namespace boardsim {

CallLog::CallLog(const CallLog &other)
{
    *this = other;
}

CallLog &CallLog::operator=(const CallLog &other)
{
    if (this == &other)
        return *this;
    clear();
    for (const CallRecord &r : other)
        push(r);
    dropped_ = other.dropped_;
    return *this;
}

void CallLog::push(const CallRecord &r)
{
    size_t block = count_ / BLOCK;
    if (block >= MAX_BLOCKS) {
        ++dropped_;
        return;
    }
    if (!blocks_) {
        blocks_.reset(new (std::nothrow) std::unique_ptr<CallRecord[]>[MAX_BLOCKS]());
        if (!blocks_) {
            ++dropped_;
            return;
        }
    }
    if (!blocks_[block]) {
        blocks_[block].reset(new (std::nothrow) CallRecord[BLOCK]);
        if (!blocks_[block]) {
            ++dropped_;
            return;
        }
    }
    blocks_[block][count_ % BLOCK] = r;
    // A signal handler that stores the run reads only whole records.
    std::atomic_signal_fence(std::memory_order_release);
    ++count_;
}

void CallLog::clear()
{
    // The blocks stay for the next run.
    count_ = 0;
    dropped_ = 0;
}

namespace {

// The trace text of each operation, measured once at compile time: the
// trace of a long run is formatted call by call when the run is stored.
struct Piece {
    char text[32];
    size_t len;
};
struct OpText {
    Piece name;
    Piece args[MAX_OP_ARGS];  // " name="
};

constexpr Piece piece(const char *a, const char *b = "", const char *c = "")
{
    Piece p{};
    for (const char *s : {a, b, c})
        for (; *s != '\0'; ++s)
            p.text[p.len++] = *s;
    return p;
}

constexpr std::array<OpText, OP_COUNT> makeOpTexts()
{
    std::array<OpText, OP_COUNT> out{};
    for (int op = 0; op < OP_COUNT; ++op) {
        out[op].name = piece(op_defs[op].name);
        for (int i = 0; i < op_defs[op].nargs; ++i)
            out[op].args[i] = piece(" ", op_defs[op].args[i], "=");
    }
    return out;
}

constexpr std::array<OpText, OP_COUNT> op_texts = makeOpTexts();

// Whole pieces are copied, a fixed size the compiler inlines; the line
// buffer has room for the overhang.
char *put(char *p, const Piece &piece)
{
    memcpy(p, piece.text, sizeof piece.text);
    return p + piece.len;
}

}  // namespace

size_t formatTraceLine(const CallRecord &r, char *out)
{
    static const char hex[] = "0123456789abcdef";
    static constexpr Piece data = piece(" data=0x"), arrow = piece(" -> ");
    const OpText &t = op_texts[r.op];
    char *p = put(out, t.name);
    for (int i = 0; i < op_defs[r.op].nargs; ++i) {
        p = put(p, t.args[i]);
        p = putDecimal(p, r.args[i]);
    }
    if (r.has_data) {
        p = put(p, data);
        *p++ = hex[r.data >> 4];
        *p++ = hex[r.data & 15];
    }
    p = put(p, arrow);
    p = putDecimal(p, r.result);
    return (size_t)(p - out);
}

std::string traceText(const CallLog &log)
{
    std::string out;
    out.reserve(log.size() * 48);
    char line[TRACE_LINE_MAX];
    for (const CallRecord &r : log) {
        out.append(line, formatTraceLine(r, line));
        out += '\n';
    }
    return out;
}

std::vector<std::string> traceLines(const Board &b)
{
    std::vector<std::string> out;
    char line[TRACE_LINE_MAX];
    for (const CallRecord &r : b.calls)
        out.emplace_back(line, formatTraceLine(r, line));
    return out;
}

}  // namespace boardsim
