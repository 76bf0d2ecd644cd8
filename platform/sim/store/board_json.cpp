// board.json's text: the type, the registers by name, the defects and the
// fault rules. The writer lays it out as a two-space indented JSON object
// with its keys in order; the reader takes any JSON of that shape and
// refuses what a board cannot hold.
#include <nlohmann/json.hpp>

#include <climits>
#include <cstring>

#include "platform/sim/store/board_json.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/model/model.h"

using nlohmann::json;

namespace boardsim {

namespace {

// ---- the reader ---------------------------------------------------------------

// An integer that fits a long long; a larger unsigned one would otherwise
// wrap to a negative value and slip past the range checks.
bool asInteger(const json &v, long long &out)
{
    // Refuses 3.0 as well as text: the parser stores a literal with a decimal point or an exponent
    // as floating point, and likewise an integer too long for 64 bits.
    if (!v.is_number_integer())
        return false;
    if (v.is_number_unsigned() && v.get<unsigned long long>() > (unsigned long long)LLONG_MAX)
        return false;
    out = v.get<long long>();
    return true;
}

// Both ends of lo..hi are allowed. `out` is written only after every check has passed, so the
// caller must put the default there first.
bool intField(const json &obj, const char *key, long long lo, long long hi, long long &out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return true;  // keeps the default
    long long v = 0;
    if (!asInteger(*it, v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// On failure r may be half filled. The operation's name goes in before the later checks, so that
// faultsFromJson can quote it in its message.
bool faultFromJson(const json &j, FaultRule &r)
{
    // The order matters: operator[] on a const object must not be asked for a key that is absent,
    // so contains() comes first.
    if (!j.is_object() || !j.contains("op") || !j["op"].is_string())
        return false;
    r.op = j["op"].get<std::string>();
    // What a rule gets when it leaves these keys out. The ranges passed to intField are those of
    // int, so the casts below lose nothing.
    long long nth = 0, result = -1;
    if (findOp(r.op) < 0 || !intField(j, "nth", 0, INT_MAX, nth) ||
        !intField(j, "result", INT_MIN, INT_MAX, result))
        return false;
    r.nth = (int)nth;
    r.result = (int)result;
    auto m = j.find("match");
    if (m != j.end()) {
        if (!m->is_object())
            return false;
        for (const auto &[name, value] : m->items()) {
            long long v = 0;
            if (!asInteger(value, v))
                return false;
            r.match.emplace_back(name, v);
        }
    }
    // A rule that names an argument its operation lacks would never fire.
    return checkFaultRule(r).empty();
}

// Values go into b one by one, so a refusal leaves the earlier ones set. boardFromText reads into
// a board of its own and drops it then.
bool regsFromJson(const json &regs, Board &b, std::string &err)
{
    if (!regs.is_object()) {
        err = "\"registers\" is not an object";
        return false;
    }
    for (const auto &[name, value] : regs.items()) {
        RegRef r{};
        if (!findRegRef(b.family, name, r)) {
            err = "a " + b.type() + " board has no register " + name;
            return false;
        }
        long long v = 0;
        // The limits are inclusive, and v is compared only once asInteger has filled it.
        if (!asInteger(value, v) || v < r.def->min || v > r.def->max) {
            err = "register " + name + " out of range " + std::to_string(r.def->min) + ".." +
                  std::to_string(r.def->max);
            return false;
        }
        regAt(b, r) = v;
    }
    return true;
}

bool faultsFromJson(const json &j, Board &b, std::string &err)
{
    auto faults = j.find("faults");
    if (faults == j.end())
        return true;
    if (!faults->is_array()) {
        err = "\"faults\" is not a list";
        return false;
    }
    // A bad rule is named by its place in the list: printing it back could
    // recurse as deep as whatever the file nests there.
    for (size_t i = 0; i < faults->size(); ++i) {
        FaultRule r;
        if (!faultFromJson((*faults)[i], r)) {
            err = "bad fault rule " + std::to_string(i + 1) + " of " +
                  std::to_string(faults->size());
            // Empty when the rule was no object or had no "op" string. Otherwise the message reads
            // like "bad fault rule 2 of 3 (NAME)", even for a name findOp does not know.
            if (r.op.size() > 0)
                err += " (" + r.op + ")";
            return false;
        }
        b.faults.push_back(r);
    }
    return true;
}

bool defectsFromJson(const json &j, Board &b, std::string &err)
{
    auto list = j.find("defects");
    if (list == j.end())
        return true;
    if (!list->is_array()) {
        err = "\"defects\" is not a list";
        return false;
    }
    // The whole list is collected before the board is touched, so an entry that is not a string
    // changes nothing in b. setDefects then judges the names together.
    std::vector<std::string> names;
    for (const json &name : *list) {
        if (!name.is_string()) {
            err = "\"defects\" holds something other than a defect name";
            return false;
        }
        names.push_back(name.get<std::string>());
    }
    return setDefects(b, names, err);
}

// The registers not stored keep a new board's values.
bool boardFromJson(const json &j, Board &b, std::string &err)
{
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string() ||
        !isKnownType(j["type"].get<std::string>())) {
        err = "no known board \"type\"";
        return false;
    }
    // The images are read next; "unknown" has only the core registers.
    blankBoard(findFamily(j["type"].get<std::string>()), b);
    // Needs the family that blankBoard has just set: it decides which register names exist and
    // their limits.
    if (j.contains("registers") && !regsFromJson(j["registers"], b, err))
        return false;
    return defectsFromJson(j, b, err) && faultsFromJson(j, b, err);
}

// ---- the writer ---------------------------------------------------------------

struct Out {
    // The next free byte; p never passes end.
    char *p;
    char *end;
    // Once false it stays false and nothing more is written. The functions below therefore need
    // not check each put; formatBoardJson looks once at the end.
    bool ok = true;

    void put(const char *s, size_t n)
    {
        // A piece goes in whole or not at all. The room left is compared with n, so no pointer
        // past the buffer is ever formed.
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
        // The longest value, -9223372036854775808, takes 20 characters. putDecimal adds no NUL, so
        // the length comes from the end it returns.
        char digits[24];
        put(digits, (size_t)(putDecimal(digits, v) - digits));
    }
    void string(const char *s)
    {
        static const char hex[] = "0123456789abcdef";
        put("\"", 1);
        for (; *s != '\0'; ++s) {
            // Unsigned, or bytes from 0x80 up could turn negative, pass for control characters and
            // index hex out of range. As it is, UTF-8 text goes out unchanged.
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

// Ends without a newline, since putFaults knows whether a comma must follow.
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
    // The comma is always right, because putFaults writes its key even for an empty list.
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
    // Room for the largest board. The core loop has no check against MAX, so b.core may hold no
    // more than CoreReg::COUNT values.
    constexpr size_t MAX = (size_t)CoreReg::COUNT + MAX_FAMILY_REGS;
    struct Named {
        const char *name;
        long long value;
    } regs[MAX];
    size_t n = 0;
    const RegDef *core = coreRegDefs();
    // Definitions and values are paired by index alone, so both must keep the same order; the
    // family's registers below work the same way.
    for (size_t i = 0; i < b.core.size(); ++i)
        regs[n++] = {core[i].name, b.core[i]};
    const Family *f = b.family;
    for (size_t i = 0; f != nullptr && i < f->nregs && n < MAX; ++i)
        regs[n++] = {f->regs[i].name, b.fam[i]};
    // An insertion sort in strcmp's byte order: regs[0..i-1] is sorted already, and entry i moves
    // down past each greater name. From b, c, a the last step swaps a with c, then with b.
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
    // The sections come in alphabetical order of their keys. Each but the last ends in a comma, so
    // "type" has to stay last.
    Out o{out, out + cap};
    o.put("{\n");
    putDefects(o, b);
    putFaults(o, b);
    putRegisters(o, b);
    o.key(1, "type");
    o.string(b.family != nullptr ? b.family->type : "unknown");
    o.put("\n}\n");
    // No NUL is added. Since a text that fits is never empty, 0 can only mean failure, and `out`
    // then holds a cut-off text.
    return o.ok ? (size_t)(o.p - out) : 0;
}

bool boardFromText(const std::string &text, Board &out, std::string &err)
{
    // With exceptions turned off, bad text yields a discarded value instead of a throw.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        err = "damaged: not valid JSON";
        return false;
    }
    // Filled apart from `out`, which stays as it was when the text is refused.
    Board b;
    if (!boardFromJson(j, b, err))
        return false;
    out = std::move(b);
    return true;
}

bool boardJsonText(const Board &b, std::string &out)
{
    // One buffer shared by all calls, so two must not run at once; formatBoardJson takes the
    // caller's own buffer instead.
    static char buf[BOARD_JSON_MAX];
    size_t n = formatBoardJson(b, buf, sizeof buf);
    out.assign(buf, n);
    return n > 0;
}

size_t boardJsonBound(const Board &b)
{
    std::string text;
    // Each register's value takes at most 20 characters.
    size_t regs = b.core.size() + (b.family != nullptr ? b.family->nregs : 0);
    // Generous on purpose: the text already counts the present digits, and 20 more are added per
    // register. 1000 bytes with 30 registers give 1600.
    return boardJsonText(b, text) ? text.size() + 20 * regs : BOARD_JSON_MAX;
}

}  // namespace boardsim
