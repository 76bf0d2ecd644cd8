// A board in its folder: board.json and the images, loaded and saved as
// one change (storage.cpp), and where the default board's folder is
// (folder_run.cpp): the store's entry points.
#ifndef PLATFORM_SIM_STORE_STORAGE_H
#define PLATFORM_SIM_STORE_STORAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/boardsim.h"

namespace boardsim {

// Folder storage. Each returns false and sets `err` to a message naming the
// file on failure. loadBoard reads the board as readers see it: through a
// commit record a killed writer left, with a register journal a run left
// applied.
bool loadBoard(const std::string &dir, Board &out, std::string &err);
// One change of the folder; with `was`, the board as loaded, only the files
// whose content differs from it are written.
bool saveBoard(const std::string &dir, const Board &b, std::string &err,
               const Board *was = nullptr);

// BOARDSIM_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/boardsim/default;
// false with a message when none of the three is set, or BOARDSIM_DIR is
// set but empty. `is_default` tells which.
bool boardDir(std::string &dir, std::string &err, bool *is_default = nullptr);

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
