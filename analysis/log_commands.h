// Which commands of the tool a field log shows besides the self-test: the
// command line the technician typed, when the prompt shows it, else what
// the lines give away (a vpdRead dump's range, corvanEnetSel's port).
#ifndef ANALYSIS_LOG_COMMANDS_H
#define ANALYSIS_LOG_COMMANDS_H

#include <string>
#include <vector>

#include "analysis/field_log.h"

namespace analysis {

// The vpdRead and corvanEnetSel command lines of the log, argv[0] the
// link, each once; the self-test is not among them. On a board whose VPD
// devices are chosen with -dev (of these sizes), a vpdRead whose -dev is
// not in sight comes once per device that holds its range.
std::vector<std::vector<std::string>> otherCommands(const FieldLog &log,
                                                    const std::vector<size_t> &devices);

// The words of the command line the prompt shows for this link, if a line
// shows one: "root@board:~# vpdRead -offset 0 -size 20" gives
// {"vpdRead", "-offset", "0", "-size", "20"}; empty when none does.
std::vector<std::string> typedCommand(const FieldLog &log, const std::string &link);

}  // namespace analysis

#endif
