// Many runs of the tool at once: forked worker processes, each taking
// every workers-th job and sending the outcomes back through a pipe.
#ifndef ANALYSIS_WORKERS_H
#define ANALYSIS_WORKERS_H

#include <functional>
#include <string>
#include <vector>

#include "analysis/runs.h"

namespace analysis {

// Runs every job over `workers` processes (0: one per core); `progress`
// sees the count done so far. Each worker makes the healthy run of each
// type and command line it meets once. False with a message when a worker
// could not be started or died.
bool runJobs(const std::vector<Job> &jobs, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress = nullptr);

}  // namespace analysis

#endif
