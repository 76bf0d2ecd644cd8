// The board.json writer: the type, the registers by name, the defects and
// the fault rules, in the layout of a two-space indented JSON object with its keys
// in order.
#include <cstring>

#include "platform/sim/board_json.h"
#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"

namespace boardsim {

namespace {

// Formats a board as text directly into the caller's buffer, through one cursor that the section
// writers share. formatBoardJson sets up the cursor and calls those writers in key order, and each
// leaves the cursor where the next one starts. Writers don't check for space themselves: the first
// piece that doesn't fit clears ok, later pieces are then dropped, and the failure shows only in
// the final return value. No terminating NUL is written, so callers must use the returned length.
struct Out {
    char *p;
    char *end;
    bool ok = true;

    void put(const char *s, size_t n)
    {
        // Comparing with the space left, rather than computing p + n, never forms a pointer past
        // the buffer. A piece goes in whole or not at all.
        if (!ok || (size_t)(end - p) < n) {
            ok = false;
            return;
        }
        memcpy(p, s, n);
        p += n;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void indent(int level)
    {
        for (int i = 0; i < level; ++i)
            put("  ", 2);
    }
    void number(long long v)
    {
        // The longest long long, sign included, takes 20 characters.
        char digits[24];
        put(digits, (size_t)(putDecimal(digits, v) - digits));
    }
    void string(const char *s)
    {
        static const char hex[] = "0123456789abcdef";
        put("\"", 1);
        for (; *s != '\0'; ++s) {
            // Unsigned, so bytes from 0x80 up don't count as control characters and pass through
            // unchanged.
            unsigned char c = (unsigned char)*s;
            if (c == '"' || c == '\\') {
                char esc[2] = {'\\', (char)c};
                put(esc, 2);
            } else if (c < 0x20) {
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                put(esc, 6);
            } else {
                put((const char *)&c, 1);
            }
        }
        put("\"", 1);
    }
    void key(int level, const char *name)
    {
        indent(level);
        string(name);
        put(": ", 2);
    }
};

// Ends without a comma or newline, because only putFaults knows whether another rule follows.
void putRule(Out &o, const FaultRule &r)
{
    o.indent(2);
    o.put("{\n");
    o.key(3, "match");
    if (r.match.empty()) {
        o.put("{},\n");
    } else {
        o.put("{\n");
        for (size_t i = 0; i < r.match.size(); ++i) {
            o.key(4, r.match[i].first.c_str());
            o.number(r.match[i].second);
            o.put(i + 1 < r.match.size() ? ",\n" : "\n");
        }
        o.indent(3);
        o.put("},\n");
    }
    o.key(3, "nth");
    o.number(r.nth);
    o.put(",\n");
    o.key(3, "op");
    o.string(r.op.c_str());
    o.put(",\n");
    o.key(3, "result");
    o.number(r.result);
    o.put("\n");
    o.indent(2);
    o.put("}");
}

// Only a board that has defects lists them, so a healthy board's file is
// as it always was.
void putDefects(Out &o, const Board &b)
{
    if (b.defects.empty())
        return;
    o.key(1, "defects");
    o.put("[\n");
    for (size_t i = 0; i < b.defects.size(); ++i) {
        o.indent(2);
        o.string(b.defects[i].c_str());
        o.put(i + 1 < b.defects.size() ? ",\n" : "\n");
    }
    o.indent(1);
    // The comma needs no check: faults, registers and type always follow.
    o.put("],\n");
}

void putFaults(Out &o, const Board &b)
{
    o.key(1, "faults");
    if (b.faults.empty()) {
        o.put("[],\n");
        return;
    }
    o.put("[\n");
    for (size_t i = 0; i < b.faults.size(); ++i) {
        putRule(o, b.faults[i]);
        o.put(i + 1 < b.faults.size() ? ",\n" : "\n");
    }
    o.indent(1);
    o.put("],\n");
}

// The registers by name, sorted on the stack: no allocation.
void putRegisters(Out &o, const Board &b)
{
    constexpr size_t MAX = (size_t)CoreReg::COUNT + MAX_FAMILY_REGS;
    struct Named {
        const char *name;
        long long value;
    } regs[MAX];
    size_t n = 0;
    const RegDef *core = coreRegDefs();
    for (size_t i = 0; i < b.core.size(); ++i)
        regs[n++] = {core[i].name, b.core[i]};
    const Family *f = b.family;
    // With no family, only the core registers are listed.
    for (size_t i = 0; f != nullptr && i < f->nregs && n < MAX; ++i)
        regs[n++] = {f->regs[i].name, b.fam[i]};
    // Insertion sort in strcmp byte order: c, a, b becomes a, c, b, then a, b, c.
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && strcmp(regs[j - 1].name, regs[j].name) > 0; --j) {
            Named t = regs[j];
            regs[j] = regs[j - 1];
            regs[j - 1] = t;
        }
    o.key(1, "registers");
    o.put("{\n");
    for (size_t i = 0; i < n; ++i) {
        o.key(2, regs[i].name);
        o.number(regs[i].value);
        o.put(i + 1 < n ? ",\n" : "\n");
    }
    o.indent(1);
    o.put("},\n");
}

}  // namespace

size_t formatBoardJson(const Board &b, char *out, size_t cap)
{
    Out o{out, out + cap};
    o.put("{\n");
    putDefects(o, b);
    putFaults(o, b);
    putRegisters(o, b);
    o.key(1, "type");
    o.string(b.family != nullptr ? b.family->type : "unknown");
    o.put("\n}\n");
    // On 0 the buffer may still hold the beginning of the text.
    return o.ok ? (size_t)(o.p - out) : 0;
}

}  // namespace boardsim
