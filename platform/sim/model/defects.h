// Hardware defects of the simulated boards: named faults of the modelled
// hardware (stuck register and pin bits, open wires, absent devices, stuck
// memory cells, checksum states), listed per board type from the models'
// own tables, and what they do to a board.
#ifndef PLATFORM_SIM_MODEL_DEFECTS_H
#define PLATFORM_SIM_MODEL_DEFECTS_H

#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim {

// The kinds of defect, for the tables by kind. An ID strap is a stuck bit
// of the board's ID bytes; a checksum state is no fault of the hardware.
enum class DefectKind { STUCK_BIT, ID_STRAP, OPEN_WIRE, ABSENT, CELL, CHECKSUM };
constexpr int DEFECT_KINDS = 6;
const char *kindName(DefectKind k);  // "stuck bit", "ID strap", ...

struct DefectInfo {
    std::string name;   // iox1.b3=0, wire.strobe=open, absent.seeprom2, ...
    std::string about;  // one line for people
    DefectKind kind = DefectKind::STUCK_BIT;
    size_t unit = 0;    // the family's unit (Family::units) it belongs to
};

// Every defect of a board type but its memory cells, which are too many
// to list one by one: see cellDevices.
std::vector<DefectInfo> listDefects(const Family *f);

// A device each bit of whose every byte can stick at 0 or at 1, each such
// cell a defect named by cellName.
struct CellDevice {
    int image;         // 0: vpd.bin, 1 + i: SEEPROM i
    std::string name;  // vpd, seeprom2
    size_t size;       // bytes
    size_t unit;
};
std::vector<CellDevice> cellDevices(const Family *f);
std::string cellName(int image, size_t offset, int bit, int value);  // cell.vpd.0x0ff.b7=1

// The index of the family's unit of this name; f->nunits for none.
size_t unitIndex(const Family *f, const char *name);

// Puts exactly these defects on b, in this order, or returns false with a
// message naming the first name that is no defect of b's type (b is then
// unchanged). Names are kept as the list spells them, each once.
bool setDefects(Board &b, const std::vector<std::string> &names, std::string &err);

// The board's stored registers and memory cells take their stuck values,
// as the hardware would show them; a session does this when it opens.
void settleDefects(Board &b);

}  // namespace boardsim

#endif
