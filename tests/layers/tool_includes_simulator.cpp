// A tool source that reaches for the simulator's registers: the tool sees
// the platform's two declaration headers only.
#include "platform/sim/registers.h"
