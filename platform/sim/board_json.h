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

// How a board is loaded from its folder.
enum class LoadFor {
    READER,     // as readers see it: a journal a run left applied
    RUN,        // a run's, under the lock after recovery: the images carry their files
    AS_STORED,  // board.json and the images alone
};
// loadBoard, for one of those uses.
bool loadBoardFiles(const std::string &dir, Board &out, LoadFor use, std::string &err);

// saveBoard, as one change that also removes the files `drop` names.
bool saveBoardFiles(const std::string &dir, const Board &b, std::string &err, const Board *was,
                    const std::vector<std::string> &drop);

// An upper bound of board.json's length for b, whatever values its
// registers take.
size_t boardJsonBound(const Board &b);

}  // namespace boardsim

#endif
