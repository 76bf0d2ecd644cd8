// The dump reader of boardsim import: the input's first byte picks the
// device size, the rest is the dump text. A refused dump leaves the image
// as it was; an accepted one changes only bytes that its lines name. A
// dump line read back must be what vpdRead prints for those bytes.
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tools/boardsim/vpd_dump.h"

namespace {

using boardsim_cli::DumpLine;

// The sizes of the devices a dump seeds, and a few that end inside a line.
const size_t device_sizes[] = {256, 4096, 32768, 1, 16, 17, 2728};

// What vpdRead prints for the bytes of a line.
std::string asPrinted(const DumpLine &l)
{
    char word[16];
    snprintf(word, sizeof word, "%04zx: ", l.address);
    std::string out = word;
    for (size_t k = 0; k < l.count; ++k) {
        snprintf(word, sizeof word, "%02x ", l.bytes[k]);
        out += word;
    }
    return out;
}

void checkLine(std::string_view line, size_t size, std::vector<bool> &named)
{
    DumpLine l = boardsim_cli::parseDumpLine(line, size);
    if (l.kind != boardsim_cli::DUMP_BYTES)
        return;
    if (l.count == 0 || l.count > boardsim_cli::DUMP_LINE_BYTES || l.address + l.count > size)
        fuzz::fail("a dump line names bytes outside the line's limits or the device");
    DumpLine again = boardsim_cli::parseDumpLine(asPrinted(l), size);
    if (again.kind != boardsim_cli::DUMP_BYTES || again.address != l.address ||
        again.count != l.count || memcmp(again.bytes, l.bytes, l.count) != 0)
        fuzz::fail("a dump line as vpdRead prints it reads back otherwise");
    for (size_t k = 0; k < l.count; ++k)
        named[l.address + k] = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t device = device_sizes[data[0] % (sizeof device_sizes / sizeof device_sizes[0])];
    std::string_view text((const char *)data + 1, size - 1);

    std::vector<bool> named(device, false);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        checkLine(text.substr(at, end - at), device, named);
        at = end + 1;
    }

    std::vector<uint8_t> img(device), seeded;
    for (size_t k = 0; k < device; ++k)
        img[k] = (uint8_t)(k * 7 + 3);
    seeded = img;
    boardsim_cli::DumpError err;
    bool ok = boardsim_cli::applyDump(text, seeded, err);
    if (seeded.size() != device)
        fuzz::fail("the dump changed the image's size");
    if (!ok && seeded != img)
        fuzz::fail("a refused dump changed the image");
    if (!ok && err.why.empty())
        fuzz::fail("a refused dump says not why");
    for (size_t k = 0; ok && k < device; ++k)
        if (seeded[k] != img[k] && !named[k])
            fuzz::fail("an accepted dump changed a byte that no line names");
    return 0;
}
