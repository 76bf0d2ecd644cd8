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

// The board that the text of a board.json describes, without its images;
// false with a message (not naming the file) when the text is refused.
bool boardFromText(const std::string &text, Board &out, std::string &err);

// loadBoard; with `for_run` the images are opened for writing too and carry
// their files.
bool loadBoardFiles(const std::string &dir, Board &out, bool for_run, std::string &err);

// An upper bound of board.json's length for b, whatever values its
// registers take.
size_t boardJsonBound(const Board &b);

}  // namespace boardsim

#endif
