// Board types, their register tables and the state of a new board.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/model/model.h"

namespace boardsim {

// Registers every board has, in CoreReg order. The ID bytes take the
// family's values.
static const RegDef core_regs[] = {
    {.name = "board_id", .initial = 0x80, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "id_straps", .hex = true},
    {.name = "ext_id", .initial = 0, .min = 0, .max = 255, .bits = 0xFF,
     .unit = "id_straps", .hex = true},
    {.name = "iocard", .initial = 1, .min = 0, .max = 255, .bits = 0xFF, .unit = "iocard"},
    {.name = "slot", .initial = 1, .min = 0, .max = 255, .bits = 0xFF, .unit = "mm_registers"},
};
// Checks the number of rows only: a CoreReg added without its row stops the build, but two swapped
// rows would compile and give each register the other's name and range.
static_assert(std::size(core_regs) == (size_t)CoreReg::COUNT);

const RegDef *coreRegDefs()
{
    return core_regs;
}

// boardTypes() hands out this order, and makeBoardWithIds() tries the families in it and takes the
// first match.
static const Family *const families[] = {
    &corvan_family, &velmora_family, &quendel_family,
    &corvan2_family, &velmora2_family, &quendel2_family,
};

const std::vector<std::string> &boardTypes()
{
    static const std::vector<std::string> types = [] {
        std::vector<std::string> out;
        for (const Family *f : families)
            out.push_back(f->type);
        return out;
    }();
    return types;
}

const Family *findFamily(const std::string &type)
{
    for (const Family *f : families)
        if (type == f->type)
            return f;
    return nullptr;
}

bool isKnownType(const std::string &type)
{
    // "unknown" has no family, so findFamily() returns null for it just as for a misspelt name;
    // the extra test tells the two apart.
    return type == "unknown" || findFamily(type) != nullptr;
}

std::string Board::type() const
{
    return family != nullptr ? family->type : "unknown";
}

void Board::checkFamily(RegFamily f) const
{
    // A board of unknown type has no family registers, so it fails here whatever f is asked for.
    if (family == nullptr || family->reg_family != f) {
        fprintf(stderr, "boardsim: a %s board has no such register\n", type().c_str());
        abort();
    }
}

int mmiDataWidth(int kind)
{
    switch (kind) {
    case MMI_REG_CONTROL_ID: case MMI_REG_EXTCONTROL_ID: case MMI_REG_STATUS_ID:
    case MMI_REG_DIAG_STATUS_ID: case MMI_IOX_DEV1_ID: case MMI_IOX_DEV2_ID:
    case MMI_POST_STATUS: case MMI_SW_STATUS: case MMI_VELMORA_CTRL_STATUS_DATA:
    case MMI_VELMORA_TEST_CTRL_DATA:
        return 1;
    case MMI_VELMORA_IOX_DATA: case MMI_VELMORA_LM75_DATA:
        return 2;
    case MMI_SLOT_ID:
        return 6;
    default:
        return 0;
    }
}

std::vector<RegRef> regRefsOf(const Family *f)
{
    // The index restarts at 0 for the family's registers, because it counts within the file that
    // `core` selects; regAt() relies on that. A null family gives the core registers alone.
    std::vector<RegRef> out;
    for (size_t i = 0; i < std::size(core_regs); ++i)
        out.push_back({&core_regs[i], true, i});
    if (f != nullptr)
        for (size_t i = 0; i < f->nregs; ++i)
            out.push_back({&f->regs[i], false, i});
    return out;
}

bool findRegRef(const Family *f, const std::string &name, RegRef &out)
{
    // The first letter first: a board's file names every register.
    const char *want = name.c_str();
    auto same = [&](const char *n) { return want[0] == n[0] && strcmp(want, n) == 0; };
    // strcmp() stops at the first NUL, so without this test "slot" followed by a NUL and more text
    // would pass for "slot".
    if (name.size() != strlen(want))
        return false;  // a NUL in the name: no register's
    for (size_t i = 0; i < std::size(core_regs); ++i) {
        if (same(core_regs[i].name)) {
            out = {&core_regs[i], true, i};
            return true;
        }
    }
    for (size_t i = 0; f != nullptr && i < f->nregs; ++i) {
        if (same(f->regs[i].name)) {
            out = {&f->regs[i], false, i};
            return true;
        }
    }
    return false;
}

static void putText(std::vector<uint8_t> &img, size_t at, const std::string &text)
{
    std::memcpy(img.data() + at, text.data(), text.size());
}

// A header (tag, format, device, length of the fields), a serial number and
// a part number; the rest erased. Unlike a test pattern, it shows whether a
// test put the content back.
static std::vector<uint8_t> freshVpd(const std::string &type, int device, size_t size)
{
    std::vector<uint8_t> img(size, 0xFF);
    // The fields written below end at 0x3F, and putText() checks no bounds, so an image under 0x40
    // bytes stays wholly erased.
    if (size < 0x40)
        return img;
    std::string upper;
    for (char ch : type)
        upper += (char)std::toupper((unsigned char)ch);
    putText(img, 0, "BVPD");
    img[4] = 1;
    img[5] = (uint8_t)device;
    img[6] = 0x00;
    img[7] = 0x30;
    // For type "velmora" and device 2 the two texts are SNVELM001019 and PN-VELMORA-A02.
    std::string serial = "SN" + upper.substr(0, 4) + "00" + std::to_string(1017 + device);
    std::string part = "PN-" + upper + "-A0" + std::to_string(device);
    // Clears 0x10 to 0x3F, the 0x30 bytes that img[7] gives as the length. The texts are cut to 15
    // characters, so each is followed by at least one zero.
    std::memset(img.data() + 0x10, 0, 0x30);
    putText(img, 0x10, serial.substr(0, 15));
    putText(img, 0x20, part.substr(0, 15));
    img[0x3F] = 0x5A;  // end of fields
    return img;
}

static void setRegs(Board &out, int board_id, int ext_id)
{
    // Stores straight into the register files, not through RegCell, so stuck bits have no effect
    // until settleDefects() runs.
    for (const RegRef &r : regRefsOf(out.family))
        regAt(out, r) = r.def->initial;
    out[CoreReg::BOARD_ID] = board_id;
    out[CoreReg::EXT_ID] = ext_id;
}

void blankBoard(const Family *f, Board &out)
{
    // Nothing that `out` held before, its defects included, may carry over into the new board.
    out = Board{};
    out.family = f;
    setRegs(out, f != nullptr ? f->board_id : 0, f != nullptr ? f->ext_id : 0);
    out.seeprom.resize(f != nullptr ? f->seeproms : 0);
}

bool makeBoard(const std::string &type, Board &out)
{
    const Family *f = findFamily(type);
    // Decided before blankBoard() runs, so an unknown name leaves `out` as it was.
    if (f == nullptr)
        return false;
    blankBoard(f, out);
    if (f->vpd_size > 0)
        out.vpd = freshVpd(type, 0, f->vpd_size);
    for (size_t i = 0; i < f->seeproms; ++i)
        out.seeprom[i] = freshVpd(type, (int)i, f->seeprom_sizes[i]);
    return true;
}

void makeBoardWithIds(int board_id, int ext_id, Board &out)
{
    for (const Family *f : families) {
        // The top three bits of board_id choose the type and the low five may vary, while ext_id
        // must match exactly. With a family board_id of 0x80, 0x85 matches because 0x85 & 0xE0 is
        // 0x80.
        if (f->board_id == (board_id & 0xE0) && f->ext_id == ext_id) {
            makeBoard(f->type, out);
            // makeBoard() has stored the family's own IDs; without this second pass a board asked
            // for as 0x85 would read back 0x80.
            setRegs(out, board_id, ext_id);
            return;
        }
    }
    blankBoard(nullptr, out);
    setRegs(out, board_id, ext_id);
}

}  // namespace boardsim
