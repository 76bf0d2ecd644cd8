// A session source that reaches for the analysis, which stands above the
// simulator and the tool.
#include "analysis/tool_run.h"
