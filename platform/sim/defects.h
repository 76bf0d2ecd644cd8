// Hardware defects of the simulated boards: named faults of the modelled
// hardware (stuck register and pin bits, open wires, absent devices, stuck
// memory cells, checksum states), listed per board type from the models'
// own tables, and what they do to a board.
#ifndef PLATFORM_SIM_DEFECTS_H
#define PLATFORM_SIM_DEFECTS_H

#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim {

struct DefectInfo {
    std::string name;   // iox1.b3=0, wire.strobe=open, absent.seeprom2, ...
    std::string about;  // one line for people
};

// The single defects of a board type. Memory cells are each image's first
// and last byte, and the first and last byte of every VPD or SEEPROM
// transfer in `healthy` (the calls of a healthy self-test), if given.
std::vector<DefectInfo> listDefects(const Family *f, const CallLog *healthy);

// Puts exactly these defects on b, in this order, or returns false with a
// message naming the first name that is no defect of b's type (b is then
// unchanged). Names are kept as the list spells them, each once.
bool setDefects(Board &b, const std::vector<std::string> &names, std::string &err);

// The board's stored registers and memory cells take their stuck values,
// as the hardware would show them; a session does this when it opens.
void settleDefects(Board &b);

}  // namespace boardsim

#endif
