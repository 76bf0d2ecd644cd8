// The register files of the simulated boards: every register and pin a
// board family models, by family. A model reaches its registers through the
// enum of its own family, so a register the family lacks cannot be named.
// Names for board.json and the boardsim command line are in each family's
// table (model_*.cpp), in enum order.
#ifndef PLATFORM_SIM_REGISTERS_H
#define PLATFORM_SIM_REGISTERS_H

#include <cstddef>

namespace boardsim {

// Every board type has these.
enum class CoreReg {
    BOARD_ID,  // ID byte of hilGetIOXinfo register 17
    EXT_ID,    // ID byte of register 16
    IOCARD,    // test-fixture byte: non-zero when an IO card is fitted
    SLOT,      // the VPD slot the management module reports
    COUNT
};

enum class CorvanReg {
    ENET_SELECT,      // the Ethernet port in use: 0 or 1
    CPLD_INT_MASK,    // CPLD interrupt mask
    CPLD_INT_STATUS,  // CPLD interrupt status; a bit is cleared by writing 1
    I2C_SELECT,       // bus A selected: bit 0, bus B: bit 1
    SPECIAL,          // special register as last written
    IOX1,             // bus A expander as last written
    IOX2,             // bus B expander bits 7..3; its bits 2..0 are CoreReg::SLOT
    MM_CONTROL,       // management-module control register
    MM_EXT_CONTROL,   // extended control
    MM_STATUS,        // status; bits 7, 5 and 4 do not exist
    MM_DIAG_STATUS,   // diagnostic status
    // Bus A loopback wires, non-zero when cut: the wire then reads 0.
    CUT_SP5_IOX1B3,   // special-register bit 5 to IOX1 bit 3
    CUT_SP6_IOX1B2,   // special-register bit 6 to IOX1 bit 2
    CUT_IOX1B1_SP2,   // IOX1 bit 1 to special-register bit 2
    CUT_IOX1B0_SP3,   // IOX1 bit 0 to special-register bit 3
    COUNT
};

enum class VelmoraReg {
    FC_PRE_N,     // FC_PRE_N input pin; 1: no FC present
    IOX1,         // MMI_IOX_DEV1_ID as last written; FC_ID in bits 1..0
    IOX2,         // test fixture byte as last written
    CTRL_STATUS,  // MMB control status; bits 3..0 latched by the fixture
    TEST_CTRL,    // MMI_VELMORA_TEST_CTRL_DATA
    POST_STATUS,  // MMI_POST_STATUS
    SW_STATUS,    // MMI_SW_STATUS
    TEMPERATURE,  // LM75 reading, degrees Celsius
    COUNT
};

enum class QuendelReg {
    IOX0,               // I/O expander register bytes, by dev_unit; IOX 0 bit 3
    IOX1,               //   drives the board's reset line low
    IOX2,
    IOX3,
    CONTROL,            // MMI_GET_CONTROL as last written; bit 4 reads the reset indication
    SEEPROM4_BAD_CSUM,  // 1: the VPD area of SEEPROM 4 fails its checksum
    SEEPROM5_BAD_CSUM,  // the same for SEEPROM 5
    COUNT
};

// Which family file an enum indexes; a board's family row names its own.
enum class RegFamily { NONE, CORVAN, VELMORA, QUENDEL };

template <class R> struct RegFamilyOf;
template <> struct RegFamilyOf<CorvanReg> {
    static constexpr RegFamily value = RegFamily::CORVAN;
};
template <> struct RegFamilyOf<VelmoraReg> {
    static constexpr RegFamily value = RegFamily::VELMORA;
};
template <> struct RegFamilyOf<QuendelReg> {
    static constexpr RegFamily value = RegFamily::QUENDEL;
};

template <class R>
concept FamilyReg = requires { RegFamilyOf<R>::value; };

// Room for the largest family file.
constexpr size_t MAX_FAMILY_REGS = 16;
static_assert((size_t)CorvanReg::COUNT <= MAX_FAMILY_REGS);
static_assert((size_t)VelmoraReg::COUNT <= MAX_FAMILY_REGS);
static_assert((size_t)QuendelReg::COUNT <= MAX_FAMILY_REGS);

}  // namespace boardsim

#endif
