// A source of the board's API that reaches for the model above it.
#include "platform/sim/model/model.h"
