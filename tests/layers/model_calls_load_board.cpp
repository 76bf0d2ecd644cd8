// A model source that loads a board folder: loading is the store's, and the
// model's headers do not declare it.
#include <string>

#include "platform/sim/model/model.h"

bool load(boardsim::Board &b, std::string &err) { return boardsim::loadBoard("x", b, err); }
