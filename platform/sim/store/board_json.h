// board.json's text: its reader and its writer (board_json.cpp). The
// writer allocates nothing, so a run ended by a signal can still store its
// registers. storage.h keeps the text with the images in a board folder.
#ifndef PLATFORM_SIM_STORE_BOARD_JSON_H
#define PLATFORM_SIM_STORE_BOARD_JSON_H

#include <cstddef>
#include <string>

#include "platform/sim/boardsim.h"

namespace boardsim {

// The text of board.json for b into out; its length, or 0 when it does not
// fit `cap` bytes.
size_t formatBoardJson(const Board &b, char *out, size_t cap);

// The board that the text of a board.json describes, without its images;
// false with a message (not naming the file) when the text is refused.
bool boardFromText(const std::string &text, Board &out, std::string &err);

// board.json's text for b; false when it does not fit BOARD_JSON_MAX.
bool boardJsonText(const Board &b, std::string &out);

// An upper bound of board.json's length for b, whatever values its
// registers take.
size_t boardJsonBound(const Board &b);

}  // namespace boardsim

#endif
