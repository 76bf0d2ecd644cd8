/*
 * Turns the raw bytes of a captured console log into clean lines of text. decodeLog works on the
 * whole capture: it settles the encoding, drops NULs and refuses what still holds control bytes.
 * readFieldLog splits text at its line ends and passes each line through plainLine and trimEnd,
 * the same two steps cleanLine makes for a single line. The functions share no state, but UTF-16
 * has to be decoded before the splitting, which looks at single bytes.
 */
#include "analysis/field_log.h"

#include <algorithm>

namespace analysis {

namespace {

constexpr char ESC = '\x1b';

// The length of the escape sequence at line[at] (an ESC): a control
// sequence (ESC [ ... final byte), an operating-system command (ESC ] ...
// BEL or ESC \), or ESC and one character.
size_t escapeLength(const std::string &line, size_t at)
{
    // The result is at least 1 on every path, so plainLine moves on whatever follows the ESC. For
    // ESC [ 3 1 m it is 5.
    size_t i = at + 1;
    if (i >= line.size())
        return 1;
    if (line[i] == '[') {
        // The scan starts after the '[', which is itself in the range of final bytes (0x5B) and
        // would end the sequence at once.
        for (++i; i < line.size(); ++i)
            if (line[i] >= 0x40 && line[i] <= 0x7E)
                return i + 1 - at;
        // A sequence without its final byte takes the rest of the line with it.
        return line.size() - at;
    }
    if (line[i] == ']') {
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\a')
                return i + 1 - at;
            if (line[i] == ESC && i + 1 < line.size() && line[i + 1] == '\\')
                return i + 2 - at;
        }
        return line.size() - at;
    }
    return 2;
}

// The line without escape sequences and carriage returns, its end kept.
std::string plainLine(const std::string &line)
{
    std::string out;
    out.reserve(line.size());
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ESC) {
            at += escapeLength(line, at);
            continue;
        }
        if (line[at] != '\r')
            out += line[at];
        ++at;
    }
    return out;
}

std::string trimEnd(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// UTF-16 text without a byte-order mark: of its first units (up to 4096),
// most hold a NUL in one byte and a character in the other. -1 for none,
// else the byte that holds the NULs: 1 little endian, 0 big endian.
int utf16Order(const std::string &b)
{
    size_t units = std::min(b.size() / 2, (size_t)4096);
    if (units < 2)
        return -1;
    size_t nul[2] = {0, 0};
    // A unit counts only if exactly one of its bytes is NUL, so a run of NULs speaks for neither
    // order. "OK" as 4F 00 4B 00 gives nul[1] = 2 of 2 units.
    for (size_t i = 0; i < units; ++i)
        for (int k = 0; k < 2; ++k)
            nul[k] += b[2 * i + (size_t)k] == '\0' && b[2 * i + 1 - (size_t)k] != '\0';
    // Three quarters of the units must agree. A unit counts for one order at most, so both can't
    // pass.
    for (int k = 0; k < 2; ++k)
        if (nul[k] * 4 >= units * 3)
            return k;
    return -1;
}

// The lead byte tells the length and each further byte carries six bits: 0xE9 becomes C3 A9.
void appendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// big: the first byte of each unit holds its high bits.
std::string fromUtf16(const std::string &b, size_t at, bool big)
{
    std::string out;
    out.reserve(b.size() / 2);
    auto unit = [&](size_t i) {
        unsigned x = (unsigned char)b[i], y = (unsigned char)b[i + 1];
        return big ? (x << 8 | y) : (y << 8 | x);
    };
    // An odd byte at the end makes no unit and is left out.
    for (size_t i = at; i + 1 < b.size(); i += 2) {
        unsigned u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            unsigned v = unit(i + 2);
            if (v >= 0xDC00 && v < 0xE000) {
                // Each half of a surrogate pair gives ten bits: D83D DE00 is 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of 2 below skips the second half.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

// Bytes from 0x80 up pass, so UTF-8 text does too. ESC, BEL and backspace pass because terminal
// captures hold them.
bool controlByte(unsigned char c)
{
    return (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1b &&
            c != '\a' && c != '\b') ||
           c == 0x7F;
}

std::string hexByte(unsigned char c)
{
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

}  // namespace

std::string cleanLine(const std::string &line)
{
    return trimEnd(plainLine(line));
}

// text is set, and notes may be added, even when the result is false; err is touched only then.
bool decodeLog(const std::string &bytes, std::string &text, std::vector<std::string> &notes,
               std::string &err)
{
    const std::string le = "\xff\xfe", be = "\xfe\xff", utf8 = "\xef\xbb\xbf";
    int order = utf16Order(bytes);
    if (bytes.compare(0, 2, le) == 0 || bytes.compare(0, 2, be) == 0) {
        bool big = bytes.compare(0, 2, be) == 0;
        text = fromUtf16(bytes, 2, big);
        notes.push_back(std::string("the log is UTF-16 (") + (big ? "big" : "little") +
                        " endian, with a byte-order mark); it is read decoded");
    } else if (order >= 0) {
        // Order 0 means the NULs come first in each unit, and for plain characters the NUL is the
        // high byte: big endian.
        text = fromUtf16(bytes, 0, order == 0);
        notes.push_back(std::string("the log is UTF-16 (") + (order == 0 ? "big" : "little") +
                        " endian); it is read decoded");
    } else {
        text = bytes;
    }
    // The mark would otherwise stand as three stray bytes at the start of the first line.
    if (text.compare(0, 3, utf8) == 0)
        text.erase(0, 3);
    // The text is packed in place: kept never runs ahead of the byte being read.
    size_t nuls = 0, kept = 0;
    for (char c : text) {
        if (c == '\0')
            ++nuls;
        else
            text[kept++] = c;
    }
    text.resize(kept);
    if (nuls > 0)
        notes.push_back(std::to_string(nuls) + " NUL byte" + (nuls == 1 ? " is" : "s are") +
                        " dropped");
    size_t line = 1, bad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            ++line;
        if (!controlByte((unsigned char)text[i]))
            continue;
        // Only the first control byte is named with its line; the others are just counted for the
        // end of the message.
        if (bad++ == 0)
            err = "a binary file, not the text of a run's output: control byte " +
                  hexByte((unsigned char)text[i]) + " in line " + std::to_string(line);
    }
    if (bad == 0)
        return true;
    err += bad == 1 ? std::string(", the only one")
                    : ", and " + std::to_string(bad - 1) + " more of " +
                          std::to_string(text.size()) + " bytes";
    if (order < 0 && nuls > 0)
        err += " (not UTF-16 either)";
    return false;
}

FieldLog readFieldLog(const std::string &text)
{
    FieldLog log;
    size_t at = 0;
    while (at < text.size()) {
        // The line end is found before escape sequences are removed, so an unfinished sequence
        // can't swallow the next line.
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        size_t next = end;
        if (next < text.size() && text[next] == '\r') {
            // CR LF and CR CR LF end one line; so does a CR alone.
            size_t k = next;
            while (k < text.size() && k < next + 2 && text[k] == '\r')
                ++k;
            // If no LF follows, only the first CR is used up: "a\r\rb" gives "a", an empty line
            // and "b", while "a\r\r\nb" gives "a" and "b".
            next = k < text.size() && text[k] == '\n' ? k + 1 : next + 1;
        } else if (next < text.size()) {
            ++next;
        } else {
            // A last line of only what ends a line is no cut line.
            log.cut = !cleanLine(text.substr(at)).empty();
        }
        std::string raw = plainLine(text.substr(at, end - at));
        // The trimmed copy has to be taken before raw is moved away. Both vectors grow together,
        // so an index means the same line in each.
        log.lines.push_back(trimEnd(raw));
        log.raw.push_back(std::move(raw));
        at = next;
    }
    return log;
}

}  // namespace analysis
