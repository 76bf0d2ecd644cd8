// Defects by name: the list of a board type is derived from its family's
// tables (registers and their bits, wires, devices, I2C devices, images),
// so a register or wire added to a model brings its defects along.
#include "platform/sim/model/defects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sim/model/model.h"

namespace boardsim {

namespace {

// ---- names -------------------------------------------------------------------

std::string bitName(const char *reg, int bit, int value)
{
    return std::string(reg) + ".b" + std::to_string(bit) + "=" + std::to_string(value);
}

std::string i2cName(const I2cDevice &d)
{
    // absentDevice() compares against this same spelling, so the names listDefects() gives are the
    // ones it accepts.
    return (d.chip == I2cChip::IOX ? "iox" : "seeprom") + std::to_string(d.dev_unit);
}

std::string imageName(int image)
{
    return image == 0 ? "vpd" : "seeprom" + std::to_string(image - 1);
}

size_t imageSize(const Family *f, int image)
{
    if (image == 0)
        return f->vpd_size;
    // A SEEPROM that the family lacks has size 0, which lets cell() reject it with the same test
    // as an offset past the end.
    return (size_t)image - 1 < f->seeproms ? f->seeprom_sizes[image - 1] : 0;
}

// The whole word as a number in base 10 (or 16 after 0x); false otherwise.
bool wordNumber(const std::string &w, int base, size_t &out)
{
    // Eight digits are at most 0xFFFFFFFF even in base 16, so strtoul() cannot overflow.
    if (w.empty() || w.size() > 8)
        return false;
    char *end = nullptr;
    unsigned long v = strtoul(w.c_str(), &end, base);
    // strtoul() itself would take a sign or a leading space, neither of which belongs in a defect
    // name.
    if (*end != '\0' || w[0] == '-' || w[0] == '+' || w[0] == ' ')
        return false;
    out = v;
    return true;
}

// "bN=V" at the end of a name: the bit and the stuck value.
bool parseBitTail(const std::string &tail, int &bit, int &value)
{
    size_t eq = tail.find('=');
    size_t b = 0;
    // The shortest tail is four characters, as in "b0=1". For "b12=1" the '=' is at 3, so the two
    // characters from 1 on, "12", are the bit number.
    if (tail.size() < 4 || tail[0] != 'b' || eq == std::string::npos ||
        !wordNumber(tail.substr(1, eq - 1), 10, b) || b > 31)
        return false;
    std::string v = tail.substr(eq + 1);
    if (v != "0" && v != "1")
        return false;
    bit = (int)b;
    value = v[0] - '0';
    return true;
}

// ---- what a name does -----------------------------------------------------------

// The last name that sticks a bit decides its value.
void stick(StuckBits &s, long long bits, int value)
{
    (value != 0 ? s.stuck1 : s.stuck0) |= bits;
    (value != 0 ? s.stuck0 : s.stuck1) &= ~bits;
}

bool regBit(const Family *f, const std::string &name, DefectMasks &hw, std::string &canon)
{
    // Searches from the right, so a register name that itself contains ".b" still splits at its
    // bit part.
    size_t dot = name.rfind(".b");
    int bit = 0, value = 0;
    if (dot == std::string::npos || !parseBitTail(name.substr(dot + 1), bit, value))
        return false;
    RegRef r{};
    // Only bits in the register's `bits` mask can stick, the same test by which listRegBits()
    // leaves bits out of the list.
    if (!findRegRef(f, name.substr(0, dot), r) || (r.def->bits >> bit & 1u) == 0)
        return false;
    // Built from the parsed number, so "iox1.b03=0" is kept as "iox1.b3=0" and setDefects() can
    // recognise the two as one defect.
    canon = bitName(r.def->name, bit, value);
    long long mask = 1LL << bit;
    stick(r.core ? hw.core[r.index] : hw.fam[r.index], mask, value);
    return true;
}

// A switch of the model that a defect turns on (a cut wire, a checksum).
bool regSwitch(const Family *f, const std::string &name, DefectMasks &hw)
{
    for (size_t i = 0; i < f->nregs; ++i) {
        const RegDef &d = f->regs[i];
        if (d.defect != nullptr && name == d.defect) {
            // Holds bit 0 at 1, so the switch reads 1 once settleDefects() applies the mask, and a
            // handler's write through RegCell cannot turn it off.
            stick(hw.fam[i], 1, 1);
            return true;
        }
    }
    return false;
}

bool wire(const Family *f, const std::string &name, DefectMasks &hw)
{
    const std::string pre = "wire.", post = "=open";
    // The length test demands at least one character between prefix and suffix, and keeps the two
    // from overlapping in a short name.
    if (name.size() <= pre.size() + post.size() || name.compare(0, pre.size(), pre) != 0 ||
        name.compare(name.size() - post.size(), post.size(), post) != 0)
        return false;
    std::string w = name.substr(pre.size(), name.size() - pre.size() - post.size());
    for (size_t i = 0; i < f->nwires; ++i) {
        const PartDef &p = f->wires[i];
        if (w != p.name)
            continue;
        // The position in the family's wire table is the bit that isOpen() tests, so reordering
        // that table changes what the models' wire numbers mean.
        hw.open |= 1u << i;
        if (p.reg >= 0) {
            StuckBits &s = p.core ? hw.core[(size_t)p.reg] : hw.fam[(size_t)p.reg];
            s.stuck0 |= p.stuck.stuck0;
            s.stuck1 |= p.stuck.stuck1;
        }
        return true;
    }
    return false;
}

bool absentDevice(const Family *f, const std::string &name, DefectMasks &hw)
{
    const std::string pre = "absent.";
    if (name.compare(0, pre.size(), pre) != 0)
        return false;
    std::string d = name.substr(pre.size());
    if (d == "vpd" && f->vpd_size > 0) {
        // The `absent` mask is shared out by position: bit 0 for the VPD device, family devices
        // from bit 1, I2C devices from bit 16. I2C entry 2 thus gets bit 18, and a family has room
        // for 15 devices before they run into the I2C bits.
        hw.absent |= 1u << ABSENT_VPD;
        return true;
    }
    for (size_t i = 0; i < f->ndevices; ++i) {
        if (d == f->devices[i].name) {
            hw.absent |= 1u << (ABSENT_FAMILY + i);
            return true;
        }
    }
    for (size_t i = 0; i < f->ni2c; ++i) {
        if (d == i2cName(f->i2c[i])) {
            hw.absent |= 1u << (ABSENT_I2C + i);
            return true;
        }
    }
    return false;
}

bool cell(const Family *f, const std::string &name, DefectMasks &hw, std::string &canon)
{
    const std::string pre = "cell.";
    if (name.compare(0, pre.size(), pre) != 0)
        return false;
    // In "cell.vpd.0x0ff.b7=1" the dots are at 8 and 14, which gives the image "vpd", the offset
    // "0x0ff" and the tail "b7=1".
    size_t d1 = name.find('.', pre.size()), d2 = d1 == std::string::npos ? d1 : name.find('.', d1 + 1);
    if (d2 == std::string::npos)
        return false;
    std::string img = name.substr(pre.size(), d1 - pre.size());
    std::string at = name.substr(d1 + 1, d2 - d1 - 1);
    int image = -1;
    size_t unit = 0, offset = 0;
    if (img == "vpd")
        image = 0;
    else if (img.compare(0, 7, "seeprom") == 0 && wordNumber(img.substr(7), 10, unit))
        image = 1 + (int)unit;
    int bit = 0, value = 0;
    // Everything is checked before `hw` is touched. A cell is one byte, hence the limit of 7 on a
    // bit number that parseBitTail() allows up to 31.
    if (image < 0 || at.compare(0, 2, "0x") != 0 || !wordNumber(at.substr(2), 16, offset) ||
        !parseBitTail(name.substr(d2 + 1), bit, value) || bit > 7 ||
        offset >= imageSize(f, image))
        return false;
    canon = cellName(image, offset, bit, value);
    // One StuckCell serves a whole byte: bits 7 and 0 of the same offset share an entry, so
    // stick() can also let a later name override an earlier one for the same bit.
    StuckCell *c = nullptr;
    for (StuckCell &s : hw.cells)
        if (s.image == image && s.offset == offset)
            c = &s;
    if (c == nullptr) {
        hw.cells.push_back({(uint8_t)image, (uint32_t)offset, {}});
        // Taken only after push_back(), which may move the vector's elements.
        c = &hw.cells.back();
    }
    stick(c->bits, 1LL << bit, value);
    return true;
}

// `canon` is the name as the list spells it ("0x0ff", not "0xFF").
bool compileDefect(const Family *f, const std::string &name, DefectMasks &hw, std::string &canon)
{
    // Switches, wires and absent devices match only in their exact spelling, so the name stands as
    // given; cell() and regBit() replace it with their own.
    canon = name;
    if (f == nullptr)
        return false;
    // The first parser that accepts the name ends the search, and one that refuses it leaves `hw`
    // as it was. Switches come before wire() because a register's defect may also be spelt
    // "wire.X=open".
    return regSwitch(f, name, hw) || wire(f, name, hw) || absentDevice(f, name, hw) ||
           cell(f, name, hw, canon) || regBit(f, name, hw, canon);
}

Image *imageOf(Board &b, int image)
{
    if (image == 0)
        return &b.vpd;
    return (size_t)image - 1 < b.seeprom.size() ? &b.seeprom[(size_t)image - 1] : nullptr;
}

void forceCell(Image &img, const StuckCell &c)
{
    // The image can be shorter than the family's table says: blankBoard() leaves images empty
    // until they are read.
    if (c.offset >= img.size())
        return;
    uint8_t v = (uint8_t)c.bits.apply(img[c.offset]);
    // writeImage() goes through to the file when there is one, so a byte that already has its
    // stuck value is not written again.
    if (v != img[c.offset])
        writeImage(img, c.offset, &v, 1);
}

// ---- the list ------------------------------------------------------------------

size_t bitUnit(const Family *f, const RegRef &r, int bit)
{
    // Slot bits driven by expander pins belong to the unit of those pins, so one register can have
    // its bits in two units.
    if (r.core && r.index == (size_t)CoreReg::SLOT && (f->slot_pins >> bit & 1) != 0)
        return unitIndex(f, f->slot_pins_unit);
    return unitIndex(f, r.def->unit);
}

void listRegBits(const Family *f, const RegRef &r, std::vector<DefectInfo> &out)
{
    bool strap = r.core && (r.index == (size_t)CoreReg::BOARD_ID || r.index == (size_t)CoreReg::EXT_ID);
    for (int bit = 0; bit < 32; ++bit) {
        // A switch of the model has no bits and so adds nothing here; listDefects() lists it by
        // its `defect` name.
        if ((r.def->bits >> bit & 1u) == 0)
            continue;
        // Two defects for each bit, so a register with `bits` of 0xFF brings 16.
        for (int v = 0; v <= 1; ++v)
            out.push_back({bitName(r.def->name, bit, v),
                           std::string(r.def->name) + " bit " + std::to_string(bit) +
                               " stuck at " + std::to_string(v),
                           strap ? DefectKind::ID_STRAP : DefectKind::STUCK_BIT,
                           bitUnit(f, r, bit)});
    }
}

const char *imageUnit(const Family *f, int image)
{
    if (image == 0)
        return "vpd";
    for (size_t i = 0; i < f->ni2c; ++i)
        if (f->i2c[i].chip == I2cChip::SEEPROM && f->i2c[i].index == (size_t)image - 1)
            return f->i2c[i].unit;
    // unitIndex() turns this null into f->nunits, its answer for no unit.
    return nullptr;
}

}  // namespace

const char *kindName(DefectKind k)
{
    // Indexed by the enum's value, so the order must follow DefectKind.
    static const char *const names[DEFECT_KINDS] = {"stuck bit",     "ID strap",    "open wire",
                                                    "absent device", "memory cell", "checksum state"};
    return names[(int)k];
}

size_t unitIndex(const Family *f, const char *name)
{
    // The result can be one past the last unit, so a caller must compare it with nunits before
    // indexing `units`.
    for (size_t i = 0; name != nullptr && i < f->nunits; ++i)
        if (strcmp(f->units[i].name, name) == 0)
            return i;
    return f->nunits;
}

std::string cellName(int image, size_t offset, int bit, int value)
{
    char at[16];
    // Pads to at least three digits, and longer offsets simply take more: 0xff gives "0x0ff",
    // 0x1234 gives "0x1234".
    snprintf(at, sizeof at, "0x%03zx", offset);
    return "cell." + imageName(image) + "." + at + ".b" + std::to_string(bit) + "=" +
           std::to_string(value);
}

std::vector<DefectInfo> listDefects(const Family *f)
{
    std::vector<DefectInfo> out;
    if (f == nullptr)
        return out;
    // The order is registers, switches, wires, VPD, family devices, I2C devices. Each name must be
    // spelt as compileDefect() reads it, so a new form of name needs a change in both places.
    for (const RegRef &r : regRefsOf(f))
        listRegBits(f, r, out);
    for (size_t i = 0; i < f->nregs; ++i) {
        const RegDef &d = f->regs[i];
        if (d.defect == nullptr)
            continue;
        // A switch can stand for a cut wire or a checksum state, and only the prefix of its name
        // tells which.
        bool wire = strncmp(d.defect, "wire.", 5) == 0;
        out.push_back({d.defect, d.about, wire ? DefectKind::OPEN_WIRE : DefectKind::CHECKSUM,
                       unitIndex(f, d.unit)});
    }
    for (size_t i = 0; i < f->nwires; ++i)
        out.push_back({std::string("wire.") + f->wires[i].name + "=open", f->wires[i].about,
                       DefectKind::OPEN_WIRE, unitIndex(f, f->wires[i].unit)});
    if (f->vpd_size > 0)
        out.push_back({"absent.vpd", "the board's VPD device does not answer", DefectKind::ABSENT,
                       unitIndex(f, "vpd")});
    for (size_t i = 0; i < f->ndevices; ++i)
        out.push_back({std::string("absent.") + f->devices[i].name, f->devices[i].about,
                       DefectKind::ABSENT, unitIndex(f, f->devices[i].unit)});
    for (size_t i = 0; i < f->ni2c; ++i) {
        const I2cDevice &d = f->i2c[i];
        char about[96];
        snprintf(about, sizeof about, "%s %d at I2C address 0x%02x does not acknowledge",
                 d.chip == I2cChip::IOX ? "IOX" : "SEEPROM", d.dev_unit, d.slaveaddr);
        out.push_back({"absent." + i2cName(d), about, DefectKind::ABSENT, unitIndex(f, d.unit)});
    }
    return out;
}

std::vector<CellDevice> cellDevices(const Family *f)
{
    std::vector<CellDevice> out;
    if (f == nullptr)
        return out;
    // Runs up to and including `seeproms`, since image 0 is the VPD device and SEEPROM i is image
    // 1 + i. A family without VPD is skipped by its size of 0.
    for (int image = 0; image <= (int)f->seeproms; ++image)
        if (imageSize(f, image) > 0)
            out.push_back({image, imageName(image), imageSize(f, image),
                           unitIndex(f, imageUnit(f, image))});
    return out;
}

bool setDefects(Board &b, const std::vector<std::string> &names, std::string &err)
{
    // Masks and names are gathered aside and moved into `b` only after the last name is accepted,
    // which keeps `b` unchanged on failure.
    DefectMasks hw;
    std::vector<std::string> kept;
    for (const std::string &name : names) {
        std::string canon;
        if (compileDefect(b.family, name, hw, canon)) {
            // Compares the list's spelling, so cell.vpd.0xFF.b7=1 and cell.vpd.0x0ff.b7=1 are kept
            // once.
            if (std::find(kept.begin(), kept.end(), canon) == kept.end())
                kept.push_back(canon);
            continue;
        }
        // The name is refused by now; trying it on the other types serves only the message, and
        // `other` is thrown away.
        for (const std::string &type : boardTypes()) {
            DefectMasks other;
            const Family *f = findFamily(type);
            if (f != b.family && compileDefect(f, name, other, canon)) {
                err = name + " is a defect of a " + type + " board, not of a " + b.type() +
                      " board";
                return false;
            }
        }
        err = "a " + b.type() + " board has no defect " + name + " (boardsim defects --type " +
              b.type() + " lists them)";
        return false;
    }
    // Registers and cells keep their present values here; settleDefects() is what brings them to
    // their stuck ones.
    b.defects = std::move(kept);
    b.hw = std::move(hw);
    return true;
}

void settleDefects(Board &b)
{
    if (b.defects.empty())
        return;
    // Registers and cells come before the family's settle(), which therefore starts from values
    // that already have their stuck bits.
    for (size_t i = 0; i < b.core.size(); ++i)
        b.core[i] = b.hw.core[i].apply(b.core[i]);
    for (size_t i = 0; i < b.fam.size(); ++i)
        b.fam[i] = b.hw.fam[i].apply(b.fam[i]);
    for (const StuckCell &c : b.hw.cells)
        if (Image *img = imageOf(b, c.image))
            forceCell(*img, c);
    if (b.family != nullptr && b.family->settle != nullptr)
        b.family->settle(b);
}

void settleCellsSlow(Board &b, int image, size_t offset, size_t n)
{
    Image *img = imageOf(b, image);
    // Tests the distance from `offset` rather than computing offset + n, which could wrap; the
    // comparison before it keeps the subtraction from going below zero. With offset 0x10 and n 8,
    // a cell at 0x17 is covered and one at 0x18 is not.
    for (const StuckCell &c : b.hw.cells)
        if (img != nullptr && c.image == image && c.offset >= offset && c.offset - offset < n)
            forceCell(*img, c);
}

}  // namespace boardsim
