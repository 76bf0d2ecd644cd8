// The dump lines of vpdRead's output, read back into a device image.
#include "platform/sim/tool/vpd_dump.h"

#include <cstring>

namespace boardsim_cli {

namespace {

// A capture from a serial console ends its lines with "\r\n".
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated word from `at` on; empty at the line's end.
std::string_view nextWord(std::string_view line, size_t &at)
{
    while (at < line.size() && isBlank(line[at]))
        ++at;
    size_t start = at;
    while (at < line.size() && !isBlank(line[at]))
        ++at;
    return line.substr(start, at - start);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool allHex(std::string_view w)
{
    for (char c : w)
        if (hexDigit(c) < 0)
            return false;
    return !w.empty();
}

// Only digits before the colon: "root@board:~#" and "0x10:" are no address.
bool isAddressWord(std::string_view w)
{
    return w.size() >= 2 && w.back() == ':' && allHex(w.substr(0, w.size() - 1));
}

// The address, or `limit` + 1 for any larger one: however many digits a
// damaged line holds, the value cannot wrap into the device.
size_t addressValue(std::string_view digits, size_t limit)
{
    size_t v = 0;
    for (char c : digits) {
        v = v * 16 + (size_t)hexDigit(c);
        if (v > limit)
            return limit + 1;
    }
    return v;
}

void refuse(DumpLine &out, const std::string &why)
{
    out.kind = DUMP_MALFORMED;
    out.why = why;
}

}  // namespace

DumpLine parseDumpLine(std::string_view line, size_t device_size)
{
    DumpLine out;
    size_t at = 0;
    std::string_view address = nextWord(line, at);
    std::string_view word = nextWord(line, at);
    if (!isAddressWord(address) || word.empty())
        return out;
    for (; !word.empty(); word = nextWord(line, at)) {
        if (word.size() != 2 || !allHex(word)) {
            refuse(out, "not a byte: " + std::string(word));
            return out;
        }
        if (out.count == DUMP_LINE_BYTES) {
            refuse(out, "more than 16 bytes on the line");
            return out;
        }
        out.bytes[out.count++] = (uint8_t)(hexDigit(word[0]) * 16 + hexDigit(word[1]));
    }
    address.remove_suffix(1);
    out.address = addressValue(address, device_size);
    std::string device = "the device's " + std::to_string(device_size) + " bytes";
    if (out.address >= device_size) {
        refuse(out, "address " + std::string(address) + " lies outside " + device);
        return out;
    }
    if (out.count > device_size - out.address) {
        refuse(out, std::to_string(out.count) + " bytes from " + std::string(address) +
                        " run past the end of " + device);
        return out;
    }
    out.kind = DUMP_BYTES;
    return out;
}

bool applyDump(std::string_view text, std::vector<uint8_t> &img, DumpError &err)
{
    std::vector<uint8_t> seeded = img;
    size_t number = 0, dump_lines = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        DumpLine l = parseDumpLine(text.substr(at, end - at), seeded.size());
        ++number;
        at = end + 1;
        if (l.kind == DUMP_MALFORMED) {
            err = {number, l.why};
            return false;
        }
        if (l.kind == DUMP_BYTES) {
            memcpy(seeded.data() + l.address, l.bytes, l.count);
            ++dump_lines;
        }
    }
    // Most likely the wrong file: seeding nothing would pass for success.
    if (dump_lines == 0) {
        err = {0, "holds no dump lines"};
        return false;
    }
    img.swap(seeded);
    return true;
}

}  // namespace boardsim_cli
