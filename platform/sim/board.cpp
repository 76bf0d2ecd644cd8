// Board types, their register tables and the state of a new board.
#include <cctype>
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/sim_internal.h"

namespace boardsim {

// Registers every board has. The ID bytes take the family's values.
static const RegDef core_regs[] = {
    {"board_id", 0x80, 0, 255},
    {"ext_id", 0, 0, 255},
    {"iocard", 1, 0, 255},  // non-zero: an IO card is fitted
    {"slot", 1, 0, 255},    // the VPD slot the management module reports
};

// The order here is that of boardTypes() and so of the fuzz targets' board indexes: moving an
// entry changes which board a first byte picks.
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
    // True does not promise a Family: for "unknown" findFamily still returns null.
    return type == "unknown" || findFamily(type) != nullptr;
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

std::vector<RegDef> regDefsOf(const std::string &type)
{
    // Core registers come first, and findRegDef takes the first match. A family register must not
    // reuse a core name, or findRegDef would return the core entry while setCoreRegs stored the
    // family's initial value.
    std::vector<RegDef> out(std::begin(core_regs), std::end(core_regs));
    const Family *f = findFamily(type);
    if (f != nullptr && f->regs != nullptr)
        out.insert(out.end(), f->regs, f->regs + f->nregs);
    return out;
}

bool findRegDef(const std::string &type, const std::string &name, RegDef &out)
{
    for (const RegDef &d : regDefsOf(type)) {
        if (name == d.name) {
            out = d;
            return true;
        }
    }
    return false;
}

std::vector<size_t> seepromSizes(const Family &f)
{
    if (f.seeproms <= 0)
        return {};
    // The families share one size table and take its first f.seeproms entries, so that count must
    // not exceed the table's length.
    return std::vector<size_t>(quendel_seeprom_sizes, quendel_seeprom_sizes + f.seeproms);
}

static void putText(std::vector<uint8_t> &img, size_t at, const std::string &text)
{
    // Neither grows img nor writes a NUL; the caller keeps the text inside the image.
    std::memcpy(img.data() + at, text.data(), text.size());
}

// A header (tag, format, device, length of the fields), a serial number and
// a part number; the rest erased. Unlike a test pattern, it shows whether a
// test put the content back.
std::vector<uint8_t> freshVpd(const std::string &type, int device, size_t size)
{
    std::vector<uint8_t> img(size, 0xFF);
    // The fields end at 0x3F, so a smaller image stays fully erased.
    if (size < 0x40)
        return img;
    std::string upper;
    for (char ch : type)
        upper += (char)std::toupper((unsigned char)ch);
    putText(img, 0, "BVPD");
    img[4] = 1;
    img[5] = (uint8_t)device;
    img[6] = 0x00;
    // Bytes 6 and 7 hold 0x0030, high byte first: the 48 bytes from 0x10 to 0x3F that are cleared
    // below.
    img[7] = 0x30;
    // Type "corvan" with device 2 gives "SNCORV001019".
    std::string serial = "SN" + upper.substr(0, 4) + "00" + std::to_string(1017 + device);
    std::string part = "PN-" + upper + "-A0" + std::to_string(device);
    std::memset(img.data() + 0x10, 0, 0x30);
    // Each text is cut to 15 characters in a 16-byte field, so at least one zero from the memset
    // ends it. "PN-QUENDEL2-A01" just fits.
    putText(img, 0x10, serial.substr(0, 15));
    putText(img, 0x20, part.substr(0, 15));
    img[0x3F] = 0x5A;  // end of fields
    return img;
}

static void setCoreRegs(Board &out, int board_id, int ext_id)
{
    for (const RegDef &d : regDefsOf(out.type))
        out.regs[d.name] = d.initial;
    // Set after the loop, which would otherwise put the table's initial values over the IDs. The
    // loop goes by out.type, so the callers set that first.
    out.regs["board_id"] = board_id;
    out.regs["ext_id"] = ext_id;
}

bool makeBoard(const std::string &type, Board &out)
{
    const Family *f = findFamily(type);
    if (f == nullptr)
        return false;
    // Cleared only once the type is found, so a refused type leaves out as it was. The type
    // argument must not refer to out.type, which this line empties.
    out = Board{};
    out.type = type;
    setCoreRegs(out, f->board_id, f->ext_id);
    if (f->vpd_size > 0)
        out.vpd = freshVpd(type, 0, f->vpd_size);
    std::vector<size_t> sizes = seepromSizes(*f);
    for (size_t i = 0; i < sizes.size(); ++i)
        out.seeprom.push_back(freshVpd(type, (int)i, sizes[i]));
    return true;
}

void makeBoardWithIds(int board_id, int ext_id, Board &out)
{
    for (const Family *f : families) {
        // Only the top three bits of the board ID choose the family, while ext_id must match in
        // full: 0x45 is looked up as 0x40.
        if (f->board_id == (board_id & 0xE0) && f->ext_id == ext_id) {
            makeBoard(f->type, out);
            // makeBoard stored the family's own ID, so the given one, with its low five bits, is
            // put back here.
            setCoreRegs(out, board_id, ext_id);
            return;
        }
    }
    // No family matched: the board gets the core registers alone, with no VPD or SEEPROM content.
    out = Board{};
    out.type = "unknown";
    setCoreRegs(out, board_id, ext_id);
}

}  // namespace boardsim
