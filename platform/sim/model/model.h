// Hardware models of the simulated board families. The core (ID registers,
// IO card byte, VPD slot and VPD device) answers what every board has; a
// family's handlers see a call first and return NOT_MODELLED to leave it to
// the core, which fails what no model answers. A family's handlers work on
// its own register file (Regs<R>), so they cannot name another family's
// registers.
#ifndef PLATFORM_SIM_MODEL_MODEL_H
#define PLATFORM_SIM_MODEL_MODEL_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"
#include "platform/sysmod.h"

namespace boardsim {

constexpr int NOT_MODELLED = INT_MIN;
constexpr int SIM_EIO = -5;     // what the board answers for an access it rejects
constexpr int SIM_ENXIO = -6;   // an I2C address that nobody acknowledges
constexpr int SIM_EINVAL = -22; // a request block the I2C service does not take

// A named register or pin, with its healthy value and the values it takes.
// `bits` are the bits the hardware has, each of which can stick at 0 or 1;
// a switch of the model (a cut wire, a checksum state) has none, and may
// instead name the defect that turns it on.
// `unit` is the family's unit (UnitDef) that its defects belong to.
struct RegDef {
    const char *name;
    long long initial;
    long long min;
    long long max;
    unsigned bits = 0;
    const char *defect = nullptr;  // "wire.X=open": the defect sets it to 1
    const char *about = nullptr;   // what that defect is
    const char *unit = nullptr;
    bool hex = false;  // a byte of bits: boardsim show prints it in hexadecimal
};

// A part that a repair bench replaces or mends as a whole: a device, a
// wire, a group of lines, a register block. Every defect of a board
// belongs to one of its family's units.
struct UnitDef {
    const char *name;   // vpd, iox1, wire.sp5_iox1b3, id_straps, ...
    const char *about;  // for people: "VPD device", ...
};

// A register as a handler stores it: the board's stuck bits hold whatever
// is written, so that what a handler reads back is what the hardware drives.
class RegCell {
public:
    RegCell(long long &v, const StuckBits &stuck) : v_(v), stuck_(stuck) {}
    operator long long() const { return v_; }
    RegCell &operator=(long long x)
    {
        v_ = stuck_.apply(x);
        return *this;
    }
    RegCell &operator=(const RegCell &o) { return *this = (long long)o; }

private:
    long long &v_;
    const StuckBits &stuck_;
};

// A family's register file together with the board's core registers.
template <class R> struct Regs {
    Board &b;
    RegCell operator[](R r) const
    {
        size_t i = (size_t)r;
        return {b.fam[i], b.hw.fam[i]};
    }
    RegCell operator[](CoreReg r) const
    {
        size_t i = (size_t)r;
        return {b.core[i], b.hw.core[i]};
    }
    unsigned char byte(R r) const { return (unsigned char)b.fam[(size_t)r]; }
    unsigned char byte(CoreReg r) const { return (unsigned char)b.core[(size_t)r]; }
    // A value the hardware computes for r, as r's stuck bits let it read.
    unsigned char forced(R r, unsigned v) const
    {
        return (unsigned char)b.hw.fam[(size_t)r].apply(v);
    }
};

// ---- defects the models look at ---------------------------------------------
// Bits of DefectMasks::absent: the board's own VPD device, then the
// family's devices by table index, then its I2C devices by table index.
constexpr int ABSENT_VPD = 0;
constexpr int ABSENT_FAMILY = 1;
constexpr int ABSENT_I2C = 16;
inline bool isAbsent(const Board &b, int bit) { return (b.hw.absent >> bit & 1u) != 0; }
inline bool isOpen(const Board &b, int wire) { return (b.hw.open >> wire & 1u) != 0; }

// A wire or line of a family that can be open, or a device that can be
// absent. A wire whose open end reads like a stuck bit names it: `core`
// or family register `reg`, whose bits `stuck` then stick.
struct PartDef {
    const char *name;
    const char *about;
    int reg = -1;
    bool core = false;
    StuckBits stuck{};
    const char *unit = nullptr;  // the family's unit it belongs to
};

using GetMmiFn = int (*)(Board &b, int cmd, unsigned char &v);
using SetMmiFn = int (*)(Board &b, int cmd, unsigned char v);
// buf holds at least the kind's width.
using GetMmiDataFn = int (*)(Board &b, int kind, unsigned char *buf);
using SetMmiDataFn = int (*)(Board &b, int kind, const unsigned char *buf, int count);
// hilGetVpdData; buf holds size bytes.
using GetVpdFn = int (*)(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset,
                         int size);

// Adapters from a handler over Regs<R> to a row's plain function pointer.
template <class R, int (*F)(Regs<R>, int, unsigned char &)>
int onGetMmi(Board &b, int cmd, unsigned char &v) { return F(Regs<R>{b}, cmd, v); }
template <class R, int (*F)(Regs<R>, int, unsigned char)>
int onSetMmi(Board &b, int cmd, unsigned char v) { return F(Regs<R>{b}, cmd, v); }
template <class R, int (*F)(Regs<R>, int, unsigned char *)>
int onGetMmiData(Board &b, int kind, unsigned char *buf) { return F(Regs<R>{b}, kind, buf); }
template <class R, int (*F)(Regs<R>, int, const unsigned char *, int)>
int onSetMmiData(Board &b, int kind, const unsigned char *buf, int count)
{
    return F(Regs<R>{b}, kind, buf, count);
}
template <class R, int (*F)(Regs<R>, int, int, unsigned char *, int, int, int)>
int onGetVpd(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size)
{
    return F(Regs<R>{b}, obj, unit, buf, sel, offset, size);
}

// ---- the I2C bus -----------------------------------------------------------
enum class I2cChip {
    IOX,      // an I/O expander: one register byte
    SEEPROM,  // a serial EEPROM over one of the board's SEEPROM images
};

struct I2cDevice;
// A family's own behaviour around a chip: called after the chip answered
// a task with `rc`; returns the service's result.
using I2cAfterFn = int (*)(Board &b, const I2cDevice &d, sysctrl_i2c_taskcb_t &t, int rc);

// A device on the bus and the address that it answers at.
struct I2cDevice {
    uint8_t dev_obj;
    uint8_t dev_unit;
    uint16_t slaveaddr;
    uint16_t parameter;
    I2cChip chip;
    size_t index;  // IOX: its family register; SEEPROM: its image
    I2cAfterFn after;
    const char *unit = nullptr;  // the family's unit it is
};

// I2C opcodes of the chips.
enum {
    I2C_IOX_READ = 0x01,
    I2C_IOX_WRITE = 0x02,
    I2C_SEEPROM_READ = 0x11,
    I2C_SEEPROM_WRITE = 0x21,
    I2C_SEEPROM_MAX = 256,  // bytes one request moves at most
    I2C_INLINE_MAX = 8,     // transfers this short travel in the block itself
};

// The request check, the bus walk and the chip emulators behind
// sysctrl_reqt_i2csvc.
int i2cRequest(Board &b, sysctrl_i2c_reqtcb_t &reqt);

// ---- families ----------------------------------------------------------------
struct Family {
    const char *type;  // "velmora", ...
    int board_id;
    int ext_id;
    RegFamily reg_family;
    const RegDef *regs;  // the family's register file in enum order
    size_t nregs;
    size_t vpd_size;                // bytes of vpd.bin, 0 for none
    const size_t *seeprom_sizes;    // bytes of seeprom0.bin ..
    size_t seeproms;
    GetMmiFn get_mmi;  // sysctrl_get_mmi / sysctrl_set_mmi, one byte
    SetMmiFn set_mmi;
    GetMmiDataFn get_mmi_data;  // hilGetMMIData / hilSetMMIData
    SetMmiDataFn set_mmi_data;
    const I2cDevice *i2c;  // what answers on the I2C service's bus
    size_t ni2c;
    GetVpdFn get_vpd = nullptr;  // VPD devices beside the core's one
    // Bytes of vpd.bin from 0 that the tool's VPD transfers reach on this
    // board; 0 for all of them. What a dump shows past it was never read.
    size_t vpd_reach = 0;
    const PartDef *wires = nullptr;    // lines that can be open, by DefectMasks::open bit
    size_t nwires = 0;
    const PartDef *devices = nullptr;  // devices that can be absent, from ABSENT_FAMILY on
    size_t ndevices = 0;
    // The units a repair bench would replace or mend, in the order it
    // would look at them. The core registers belong to id_straps, iocard
    // and mm_registers, and the VPD device to vpd; on a board whose slot
    // address is driven by expander pins, `slot_pins` of the slot register
    // belong to `slot_pins_unit` instead.
    const UnitDef *units = nullptr;
    size_t nunits = 0;
    long long slot_pins = 0;
    const char *slot_pins_unit = nullptr;
    // What the board's stuck bits and open lines drive, stored where it
    // arrives, as the hardware shows it from the moment it is powered.
    void (*settle)(Board &b) = nullptr;
};

// Width in bytes that a kind's data occupies in the caller's buffer
// (1, 2, or 6 for the slot ID text); 0 for a kind no board has.
int mmiDataWidth(int kind);

const Family *findFamily(const std::string &type);

// Stores bytes into an image, through its file first when it has one;
// SIM_EIO and nothing changed when they could not be kept.
int writeImage(Image &img, size_t offset, const uint8_t *bytes, size_t n);

// After a write of n bytes at `offset` of image `image` (0: vpd.bin, 1 + i:
// SEEPROM i): the board's stuck cells there take their stuck bits again.
void settleCellsSlow(Board &b, int image, size_t offset, size_t n);
inline void settleCells(Board &b, int image, size_t offset, size_t n)
{
    if (!b.hw.cells.empty())
        settleCellsSlow(b, image, offset, n);
}

// ---- registers ---------------------------------------------------------------
// A register of a board by name: in the core file or the family's.
struct RegRef {
    const RegDef *def;
    bool core;
    size_t index;
};
// The core registers' table, in CoreReg order.
const RegDef *coreRegDefs();
// The core registers followed by the family's, for a board of this family.
std::vector<RegRef> regRefsOf(const Family *f);
bool findRegRef(const Family *f, const std::string &name, RegRef &out);
inline long long &regAt(Board &b, const RegRef &r) { return r.core ? b.core[r.index] : b.fam[r.index]; }
inline long long regAt(const Board &b, const RegRef &r)
{
    return r.core ? b.core[r.index] : b.fam[r.index];
}
// A board of this family (null: of no known type) with its registers as
// shipped and its images not yet read.
void blankBoard(const Family *f, Board &out);
bool isKnownType(const std::string &type);  // the six types or "unknown"

// The six board types by name, in board-type order.
const std::vector<std::string> &boardTypes();

// A healthy board of a type (false for an unknown name).
bool makeBoard(const std::string &type, Board &out);
// A board with these ID bytes: the type whose IDs they match, else "unknown".
void makeBoardWithIds(int board_id, int ext_id, Board &out);

// ---- core model ------------------------------------------------------------
// Each answers what every board has; SIM_EIO for what no model answers.
int coreGetIox(Board &b, int obj, int unit, int reg, unsigned char &v);
int coreGetMmi(Board &b, int cmd, unsigned char &v);
int coreGetVpd(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size);
int coreSetVpd(Board &b, int obj, int unit, const unsigned char *buf, int sel, int offset,
               int size);

// Family tables, one per model file.
extern const Family corvan_family, corvan2_family, velmora_family, velmora2_family,
    quendel_family, quendel2_family;

}  // namespace boardsim

#endif
