// The calls of a run, and the trace text made from them when the run is
// stored.
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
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

CallLog &CallLog::operator=(CallLog &&other) noexcept
{
    if (this == &other)
        return *this;
    release();
    blocks_ = other.blocks_;
    made_ = other.made_;
    count_ = other.count_;
    dropped_ = other.dropped_;
    other.blocks_ = nullptr;
    other.made_ = other.count_ = other.dropped_ = 0;
    return *this;
}

CallLog::~CallLog()
{
    release();
}

void CallLog::release()
{
    for (size_t i = 0; i < made_; ++i)
        delete[] blocks_[i];
    free(blocks_);
    blocks_ = nullptr;
    made_ = 0;
}

void CallLog::push(const CallRecord &r)
{
    size_t block = count_ / BLOCK;
    if (block >= MAX_BLOCKS) {
        ++dropped_;
        return;
    }
    if (blocks_ == nullptr) {
        blocks_ = static_cast<CallRecord **>(calloc(MAX_BLOCKS, sizeof *blocks_));
        if (blocks_ == nullptr) {
            ++dropped_;
            return;
        }
    }
    if (block >= made_) {
        // Blocks are made in order: the one after the last made.
        blocks_[block] = new (std::nothrow) CallRecord[BLOCK];
        if (blocks_[block] == nullptr) {
            ++dropped_;
            return;
        }
        made_ = block + 1;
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

namespace {

char *putPrefix(const CallRecord &r, char *p)
{
    const OpText &t = op_texts[r.op];
    p = put(p, t.name);
    for (int i = 0; i < op_defs[r.op].nargs; ++i) {
        p = put(p, t.args[i]);
        p = putDecimal(p, r.args[i]);
    }
    return p;
}

// The data byte and the result: pieces of fixed sizes, and the usual
// result, a single digit, without a call.
inline char *putSuffix(const CallRecord &r, char *p)
{
    static const char hex[] = "0123456789abcdef";
    if (r.has_data) {
        memcpy(p, " data=0x", 8);
        p[8] = hex[r.data >> 4];
        p[9] = hex[r.data & 15];
        p += 10;
    }
    memcpy(p, " -> ", 4);
    p += 4;
    if ((unsigned)r.result < 10) {
        *p = (char)('0' + r.result);
        return p + 1;
    }
    return putDecimal(p, r.result);
}

}  // namespace

size_t formatTraceLine(const CallRecord &r, char *out)
{
    return (size_t)(putSuffix(r, putPrefix(r, out)) - out);
}

size_t formatTraceLine(const CallRecord &r, char *out, TraceLineMemo &memo)
{
    static_assert(TRACE_LINE_MAX >= sizeof memo.ops[0].text);
    TraceLineMemo::Last &last = memo.ops[r.op];
    char *p;
    if (last.len != 0 && memcmp(last.args, r.args, sizeof r.args) == 0) {
        // A fixed size the compiler inlines, within the line buffer's room.
        memcpy(out, last.text, sizeof last.text);
        p = out + last.len;
    } else {
        p = putPrefix(r, out);
        size_t len = (size_t)(p - out);
        // Only a text that fits is kept; a longer one is made each time.
        last.len = len <= sizeof last.text ? (uint8_t)len : 0;
        memcpy(last.args, r.args, sizeof r.args);
        memcpy(last.text, out, sizeof last.text);
    }
    return (size_t)(putSuffix(r, p) - out);
}

std::string traceText(const CallLog &log)
{
    std::string out;
    out.reserve(log.size() * 48);
    char line[TRACE_LINE_MAX];
    auto memo = std::make_unique<TraceLineMemo>();
    for (const CallRecord &r : log) {
        out.append(line, formatTraceLine(r, line, *memo));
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
