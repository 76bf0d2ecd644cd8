// A model source that reaches for the session's header: the model's users
// do not have the layers above it on their include path.
#include "platform/sim/session/session.h"
