// Quendel and Quendel2 hardware beyond the core. The Quendel board keeps
// its VPD in six serial EEPROMs behind the I2C service instead of the
// management module's VPD device.
#include "platform/sim/sim_internal.h"

namespace boardsim {

const size_t quendel_seeprom_sizes[6] = {32768, 32768, 256, 256, 256, 256};

const Family quendel_family = {"quendel", 0x80, 20, nullptr, 0, 0, 6,
                               nullptr, nullptr, nullptr, nullptr, nullptr};
const Family quendel2_family = {"quendel2", 0x80, 28, nullptr, 0, 4096, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace boardsim
