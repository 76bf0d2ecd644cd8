// Reading back the text vpdRead prints, so that a dump taken on a real board
// can seed a simulated board's VPD device.
//
// A dump line is what vpdRead prints for up to 16 bytes: an address word of
// hexadecimal digits ending in ':' ("0ff0:"), then one or more words of two
// hexadecimal digits, one byte each, for consecutive addresses. Words are
// separated by blanks, tabs or a carriage return; either letter case is
// taken. A line whose first word is not an address word, or that has no
// word after it, is no dump line and is skipped: the "Done." line, shell
// prompts (which may hold a colon), the tool's other messages, blank lines.
// A line that starts with an address word but has a word that is not a
// byte, more than 16 bytes, or bytes outside the device is malformed.
#ifndef TOOLS_BOARDSIM_VPD_DUMP_H
#define TOOLS_BOARDSIM_VPD_DUMP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim_cli {

// vpdRead shows at most this many bytes on one line.
constexpr size_t DUMP_LINE_BYTES = 16;

enum DumpLineKind { DUMP_SKIPPED, DUMP_BYTES, DUMP_MALFORMED };

struct DumpLine {
    DumpLineKind kind = DUMP_SKIPPED;
    size_t address = 0;  // DUMP_BYTES: where the first byte goes
    size_t count = 0;    // DUMP_BYTES: 1..16
    uint8_t bytes[DUMP_LINE_BYTES] = {};
    std::string why;     // DUMP_MALFORMED: what is wrong with the line
};

// One line, without its line end, for a device of `device_size` bytes.
DumpLine parseDumpLine(std::string_view line, size_t device_size);

// Where a dump was refused: line 0 when the fault is the whole text's.
struct DumpError {
    size_t line = 0;
    std::string why;
};

// Stores the bytes of every dump line of `text` into img, which holds the
// whole device; bytes no line names keep their value, and of two lines that
// name one address the later wins. A malformed line, or a text without any
// dump line, leaves img as it was and returns false with the first fault.
bool applyDump(std::string_view text, std::vector<uint8_t> &img, DumpError &err);
// The same for a device whose transfers reach only its first `reach`
// bytes: the bytes from there on keep their value, whatever the dump shows
// for them (what vpdRead printed there was never read from the device).
bool applyDump(std::string_view text, std::vector<uint8_t> &img, size_t reach, DumpError &err);

}  // namespace boardsim_cli

#endif
