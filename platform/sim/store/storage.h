// A board in its folder: board.json and the images, loaded and saved as
// one change (storage.cpp). loadBoard and saveBoard (boardsim.h) are the
// plain uses.
#ifndef PLATFORM_SIM_STORE_STORAGE_H
#define PLATFORM_SIM_STORE_STORAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim {

// How a board is loaded from its folder.
enum class LoadFor {
    READER,     // as readers see it: a journal a run left applied
    RUN,        // a run's, under the lock after recovery: the images carry their files
    AS_STORED,  // board.json and the images alone
};
// loadBoard, for one of those uses; `board_check`, if given, gets the
// check of board.json's bytes (boardJsonCheck). A reader passes over a
// journal that does not belong to board.json.
bool loadBoardFiles(const std::string &dir, Board &out, LoadFor use, std::string &err,
                    uint64_t *board_check = nullptr);

// saveBoard, as one change that also removes the files `drop` names.
bool saveBoardFiles(const std::string &dir, const Board &b, std::string &err, const Board *was,
                    const std::vector<std::string> &drop);

}  // namespace boardsim

#endif
