// Hardware models of the simulated board families. The core (ID registers,
// IO card byte, VPD slot and VPD device, tracing, faults) calls a family's
// handlers first; a handler returns NOT_MODELLED to leave the call to the
// core, which fails what no model answers.
#ifndef PLATFORM_SIM_MODEL_H
#define PLATFORM_SIM_MODEL_H

#include <climits>
#include <cstddef>

#include "platform/sim/boardsim.h"
#include "platform/sysmod.h"

namespace boardsim {

constexpr int NOT_MODELLED = INT_MIN;
constexpr int SIM_EIO = -5;  // what the board answers for an access it rejects

// A named register or pin of the board state, with its healthy value.
struct RegDef {
    const char *name;
    long long initial;
    long long min;
    long long max;
};

struct Family {
    const char *type;  // "velmora", ...
    int board_id;
    int ext_id;
    const RegDef *regs;  // family-specific registers and pins
    size_t nregs;
    size_t vpd_size;   // bytes of vpd.bin
    int seeproms;      // serial EEPROMs (Quendel: 6)
    // sysctrl_get_mmi / sysctrl_set_mmi, one byte
    int (*get_mmi)(Board &b, int cmd, unsigned char &v);
    int (*set_mmi)(Board &b, int cmd, unsigned char v);
    // hilGetMMIData / hilSetMMIData; buf holds at least the kind's width
    int (*get_mmi_data)(Board &b, int kind, unsigned char *buf);
    int (*set_mmi_data)(Board &b, int kind, const unsigned char *buf, int count);
    // sysctrl_reqt_i2csvc
    int (*i2csvc)(Board &b, sysctrl_i2c_reqtcb_t &reqt);
};

// Width in bytes that a kind's data occupies in the caller's buffer
// (1, 2, or 6 for the slot ID text); 0 for a kind no board has.
int mmiDataWidth(int kind);

const Family *findFamily(const std::string &type);

// A register of the board state as the byte the hardware holds (0 for one
// the board does not have).
unsigned char regByte(const Board &b, const char *name);

// Family tables, one per model file.
extern const Family corvan_family, corvan2_family, velmora_family, velmora2_family,
    quendel_family, quendel2_family;

}  // namespace boardsim

#endif
