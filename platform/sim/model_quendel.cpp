// Quendel and Quendel2 hardware beyond the core. The Quendel board keeps
// its VPD in six serial EEPROMs behind the I2C service instead of the
// management module's VPD device.
#include "platform/sim/model.h"

namespace boardsim {

namespace {

const size_t quendel_seeprom_sizes[] = {32768, 32768, 256, 256, 256, 256};

}  // namespace

const Family quendel_family = {
    .type = "quendel", .board_id = 0x80, .ext_id = 20,
    .reg_family = RegFamily::QUENDEL, .regs = nullptr, .nregs = 0,
    .vpd_size = 0, .seeprom_sizes = quendel_seeprom_sizes,
    .seeproms = std::size(quendel_seeprom_sizes),
    .get_mmi = nullptr, .set_mmi = nullptr, .get_mmi_data = nullptr, .set_mmi_data = nullptr,
    .i2c = nullptr, .ni2c = 0,
};
const Family quendel2_family = {
    .type = "quendel2", .board_id = 0x80, .ext_id = 28,
    .reg_family = RegFamily::NONE, .regs = nullptr, .nregs = 0,
    .vpd_size = 4096, .seeprom_sizes = nullptr, .seeproms = 0,
    .get_mmi = nullptr, .set_mmi = nullptr, .get_mmi_data = nullptr, .set_mmi_data = nullptr,
    .i2c = nullptr, .ni2c = 0,
};

}  // namespace boardsim
