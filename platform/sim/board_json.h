// board.json as the simulator writes it. The writer allocates nothing, so a
// run ended by a signal can still store its registers.
#ifndef PLATFORM_SIM_BOARD_JSON_H
#define PLATFORM_SIM_BOARD_JSON_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim {

// The text of board.json for b into out; its length, or 0 when it does not
// fit `cap` bytes.
size_t formatBoardJson(const Board &b, char *out, size_t cap);

// loadBoard, and with image_fds also the images opened for writing.
bool loadBoardFiles(const std::string &dir, Board &out, std::vector<int> *image_fds,
                    std::string &err);

}  // namespace boardsim

#endif
