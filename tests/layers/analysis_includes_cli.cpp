// An analysis source that reaches for boardsim's CLI above it.
#include "tools/boardsim/cli.h"
