// A store source that names the session's header in angle brackets.
#include <platform/sim/session/session.h>
