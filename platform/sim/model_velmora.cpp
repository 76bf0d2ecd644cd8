// Velmora and Velmora2 hardware: placeholder tables until the model lands.
#include "platform/sim/model.h"

namespace boardsim {

const Family velmora_family = {"velmora", 0x80, 24, nullptr, 0, 256, 0,
                               nullptr, nullptr, nullptr, nullptr, nullptr};
const Family velmora2_family = {"velmora2", 0x80, 30, nullptr, 0, 256, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace boardsim
