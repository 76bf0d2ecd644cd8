// The dump lines of vpdRead's output, read back into a device image.
//
// A dump of a whole SEEPROM is some 2,000 lines: each is read in one pass
// over its characters, and a message is only made for a line refused.
#include "tools/boardsim/vpd_dump.h"

#include <algorithm>
#include <cstring>

namespace boardsim_cli {

namespace {

// One table tells a character's class and, for a hexadecimal digit, its
// value: digits 0..15, then the other word characters, the blanks and the
// line feed that ends every line handed to readLine.
enum : unsigned char { CH_OTHER = 16, CH_BLANK, CH_END };

struct CharTable {
    unsigned char cls[256];
};

constexpr CharTable makeTable()
{
    CharTable t{};
    for (int c = 0; c < 256; ++c)
        t.cls[c] = CH_OTHER;
    // A capture from a serial console ends its lines with "\r\n".
    for (char c : {' ', '\t', '\r', '\v', '\f'})
        t.cls[(unsigned char)c] = CH_BLANK;
    t.cls[(unsigned char)'\n'] = CH_END;
    for (int d = 0; d < 10; ++d)
        t.cls['0' + d] = (unsigned char)d;
    for (int d = 0; d < 6; ++d) {
        t.cls['a' + d] = (unsigned char)(10 + d);
        t.cls['A' + d] = (unsigned char)(10 + d);
    }
    return t;
}

constexpr CharTable chars = makeTable();

unsigned classOf(const char *p)
{
    return chars.cls[(unsigned char)*p];
}

const char *skipBlanks(const char *p)
{
    while (classOf(p) == CH_BLANK)
        ++p;
    return p;
}

// The end of the address word at p, just past its colon, when the word is
// hexadecimal digits and a colon ("root@board:~#" and "0x10:" are none);
// null otherwise. Its value goes to *address, or `limit` + 1 for any
// larger one: however many digits a damaged line holds, the value cannot
// wrap into the device.
const char *addressWord(const char *p, size_t limit, size_t *address)
{
    const char *start = p;
    size_t v = 0;
    unsigned d;
    for (; (d = classOf(p)) < CH_OTHER; ++p)
        if (v <= limit)
            v = v * 16 + d;
    if (p == start || *p != ':')
        return nullptr;
    ++p;
    if (classOf(p) < CH_BLANK)
        return nullptr;
    *address = v > limit ? limit + 1 : v;
    return p;
}

DumpLineKind refuse(std::string *why, std::string text)
{
    *why = std::move(text);
    return DUMP_MALFORMED;
}

std::string deviceText(size_t device_size)
{
    return "the device's " + std::to_string(device_size) + " bytes";
}

// parseDumpLine for a line whose text is followed by a line feed, which
// ends every loop below without a check of the line's length.
DumpLineKind readLine(const char *line, size_t device_size, DumpLine &out, std::string *why)
{
    const char *address = skipBlanks(line);
    const char *p = addressWord(address, device_size, &out.address);
    if (p == nullptr)
        return DUMP_SKIPPED;
    size_t digits = (size_t)(p - 1 - address);
    size_t count = 0;
    for (p = skipBlanks(p); classOf(p) != CH_END; p = skipBlanks(p)) {
        // The second digit is no line feed, so a third character follows.
        unsigned hi = classOf(p), lo = hi < CH_OTHER ? classOf(p + 1) : (unsigned)CH_OTHER;
        if (lo >= CH_OTHER || classOf(p + 2) < CH_BLANK) {
            const char *word = p;
            while (classOf(p) < CH_BLANK)
                ++p;
            return refuse(why, "not a byte: " + std::string(word, (size_t)(p - word)));
        }
        if (count == DUMP_LINE_BYTES)
            return refuse(why, "more than 16 bytes on the line");
        out.bytes[count++] = (uint8_t)(hi * 16 + lo);
        p += 2;
    }
    out.count = count;
    // An address word alone is no dump line.
    if (count == 0)
        return DUMP_SKIPPED;
    std::string_view shown(address, digits);
    if (out.address >= device_size)
        return refuse(why, "address " + std::string(shown) + " lies outside " +
                               deviceText(device_size));
    if (out.count > device_size - out.address)
        return refuse(why, std::to_string(out.count) + " bytes from " + std::string(shown) +
                               " run past the end of " + deviceText(device_size));
    return DUMP_BYTES;
}

}  // namespace

DumpLine parseDumpLine(std::string_view line, size_t device_size)
{
    std::string ended(line);
    ended += '\n';
    DumpLine out;
    out.kind = readLine(ended.c_str(), device_size, out, &out.why);
    if (out.kind != DUMP_BYTES)
        out.address = out.count = 0;
    return out;
}

bool applyDump(std::string_view text, std::vector<uint8_t> &img, size_t reach, DumpError &err)
{
    // A refused dump leaves img as it was: the lines go into a copy.
    std::vector<uint8_t> seeded = img;
    reach = std::min(reach, seeded.size());
    size_t number = 0, dump_lines = 0;
    DumpLine l;
    std::string last;  // a last line without its line feed, given one
    for (size_t at = 0; at < text.size();) {
        const char *line = text.data() + at;
        const char *nl = (const char *)memchr(line, '\n', text.size() - at);
        if (nl == nullptr) {
            last.assign(line, text.size() - at);
            last += '\n';
            line = last.c_str();
            at = text.size();
        } else {
            at += (size_t)(nl - line) + 1;
        }
        ++number;
        DumpLineKind kind = readLine(line, seeded.size(), l, &err.why);
        if (kind == DUMP_MALFORMED) {
            err.line = number;
            return false;
        }
        if (kind != DUMP_BYTES)
            continue;
        ++dump_lines;
        if (l.address < reach)
            memcpy(seeded.data() + l.address, l.bytes, std::min(l.count, reach - l.address));
    }
    // Most likely the wrong file: seeding nothing would pass for success.
    if (dump_lines == 0) {
        err = {0, "holds no dump lines"};
        return false;
    }
    img.swap(seeded);
    return true;
}

bool applyDump(std::string_view text, std::vector<uint8_t> &img, DumpError &err)
{
    return applyDump(text, img, img.size(), err);
}

}  // namespace boardsim_cli
