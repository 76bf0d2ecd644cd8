// Many runs of the tool at once: forked worker processes, each taking
// every workers-th job and sending the outcomes back through a pipe.
#ifndef ANALYSIS_WORKERS_H
#define ANALYSIS_WORKERS_H

#include <functional>
#include <string>
#include <vector>

#include "analysis/runs.h"

namespace analysis {

// Worker processes forked once, while the caller is still small, that
// take jobs in rounds: each worker makes the healthy run of each type and
// command line it meets once, and sends each line and each output it has
// sent before by number.
class WorkerPool {
public:
    explicit WorkerPool(int workers);  // 0: one per core
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    // Runs every job, job i on worker i mod n; `progress` sees the count
    // done so far. False with a message when a worker could not be started
    // or died; the pool is of no further use then.
    bool run(const std::vector<Job> &jobs, std::vector<Outcome> &out, std::string &err,
             const std::function<void(size_t)> &progress = nullptr);
    // The same with each output kept once in the pool's table (texts()):
    // what a worker sends comes as lines by number, each distinct line
    // once, and is never held whole.
    bool run(const std::vector<Job> &jobs, std::vector<SharedOutcome> &out, std::string &err,
             const std::function<void(size_t)> &progress = nullptr);
    // Every output the pool's workers have sent, each once.
    Outputs &texts() { return texts_; }

private:
    struct Worker;
    bool start(std::string &err);
    int wanted_;
    std::vector<Worker> workers_;
    bool broken_ = false;
    Outputs texts_;  // the workers send by number what they sent before
};

// One round on a pool of its own.
bool runJobs(const std::vector<Job> &jobs, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress = nullptr);

}  // namespace analysis

#endif
