// A model source that lets an attached board go: attach and detach are the
// session's, and the model's headers do not declare them.
#include "platform/sim/model/model.h"

void letGo() { boardsim::detach(); }
