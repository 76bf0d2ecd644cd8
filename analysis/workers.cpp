// The tool's settings are process-wide, so the cores are used by forked
// workers. Many runs print the same output: a worker sends each text once
// and names it by number after that.
#include "analysis/workers.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "analysis/tool_run.h"
#include "platform/sim/signal_safe.h"

namespace analysis {

namespace {

// Spreads a list of jobs over forked worker processes and gathers their outcomes in job order. The
// pool deals out encoded jobs round robin, then one poll loop feeds each worker's pipe and reads
// its replies until there are as many outcomes as jobs. A worker decodes a job, runs it against a
// cached healthy run and replies through its Sender. Both ends number lines and outputs in the
// order they are first sent, so the replies of one worker must be decoded in order by the Inbox
// that belongs to it. After a failure the pool stays broken.
constexpr uint32_t NEW_TEXT = 0xFFFFFFFFu;

// The bytes go in the machine's own order, which is enough because both ends are the same program,
// forked.
void putU32(std::string &s, uint32_t v)
{
    s.append((const char *)&v, sizeof v);
}

void putText(std::string &s, const std::string &t)
{
    putU32(s, (uint32_t)t.size());
    s += t;
}

// A failed read clears ok, and nothing sets it again, so callers may read a group of fields and
// check once at the end. Loops over a count that was read test ok too, so a wrong count stops at
// the first read past the end. It refers to the record and does not copy it: the string must
// outlive the Reader.
struct Reader {
    const std::string &s;
    size_t at;
    bool ok = true;
    uint32_t u32()
    {
        uint32_t v = 0;
        if (at + sizeof v > s.size()) {
            ok = false;
            return 0;
        }
        memcpy(&v, s.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text()
    {
        uint32_t n = u32();
        if (!ok || at + n > s.size()) {
            ok = false;
            return "";
        }
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
};

// What one worker sends: a record per job, its output by number once
// sent, and when new, its lines, each by number once sent.
class Sender {
public:
    // Splits the output into lines, turns them into line numbers, and looks that list up among the
    // outputs sent before. For a first output "a\nb\na\n" the numbers are 0, 1, 0, sent as new
    // "a", new "b", then plain 0; the same output again is sent as its number alone.
    std::string encode(uint32_t index, const Outcome &o)
    {
        std::string s;
        putU32(s, index);
        putU32(s, (uint32_t)o.status);
        std::vector<uint32_t> ids;
        const std::string &t = o.out;
        for (size_t at = 0; at < t.size();) {
            size_t end = t.find('\n', at);
            if (end == std::string::npos)
                end = t.size();
            ids.push_back(lines_.add(std::string_view(t).substr(at, end - at)));
            at = end + 1;
        }
        // "a\nb" and "a\nb\n" split into the same lines; this flag keeps them apart, both in the
        // index and for the parent.
        bool closed = !t.empty() && t.back() == '\n';
        // The number offered is the index's size before the insertion, so outputs count 0, 1, 2 in
        // step with the parent's list of texts for this worker.
        auto [it, fresh] = outs_.emplace(std::make_pair(ids, closed), (uint32_t)outs_.size());
        // NEW_TEXT stands where a number would, and says that the content itself follows.
        putU32(s, fresh ? NEW_TEXT : it->second);
        if (fresh) {
            putU32(s, (uint32_t)ids.size());
            putU32(s, closed ? 1 : 0);
            // Lines are numbered as first met, and so sent: a line new to
            // the parent is the next number.
            for (uint32_t id : ids) {
                if (id < sent_lines_) {
                    putU32(s, id);
                } else {
                    putU32(s, NEW_TEXT);
                    putText(s, lines_[id]);
                    ++sent_lines_;
                }
            }
        }
        putU32(s, (uint32_t)o.damage.size());
        for (const std::string &d : o.damage)
            putText(s, d);
        // The length in front does not count its own four bytes; the parent needs it to tell a
        // whole record from the start of one.
        std::string framed;
        putU32(framed, (uint32_t)s.size());
        return framed + s;
    }

private:
    LineTable lines_;
    uint32_t sent_lines_ = 0;
    OutputIndex outs_;
};

// What the parent keeps of one worker: its bytes not yet read whole, and
// the numbers its lines and outputs have in the parent's table.
struct Inbox {
    std::string buf;
    std::vector<uint32_t> lines;
    std::vector<uint32_t> texts;
};

// Complete records at the front of the inbox move to out; false on a bad one.
bool takeRecords(Inbox &in, Outputs &table, std::vector<SharedOutcome> &out, size_t &done)
{
    size_t at = 0;
    while (in.buf.size() - at >= 4) {
        uint32_t len = 0;
        memcpy(&len, in.buf.data() + at, 4);
        // The rest of this record has not arrived: it stays in the buffer until a later read
        // completes it.
        if (in.buf.size() - at - 4 < len)
            break;
        std::string rec = in.buf.substr(at + 4, len);
        Reader r{rec, 0};
        uint32_t index = r.u32();
        SharedOutcome o;
        o.status = (int)r.u32();
        uint32_t text = r.u32();
        if (text == NEW_TEXT) {
            uint32_t n = r.u32();
            bool closed = r.u32() != 0;
            std::vector<uint32_t> ids;
            for (uint32_t i = 0; r.ok && i < n; ++i) {
                uint32_t line = r.u32();
                if (line == NEW_TEXT) {
                    in.lines.push_back(table.line(r.text()));
                    line = (uint32_t)in.lines.size() - 1;
                }
                // A number not yet given out means the two ends no longer agree. This also catches
                // a line number read after the record ran out only by way of the check of r.ok
                // below, since a failed read gives 0.
                if (line >= in.lines.size())
                    return false;
                ids.push_back(in.lines[line]);
            }
            if (!r.ok)
                return false;
            in.texts.push_back(table.add(std::move(ids), closed));
            o.out = in.texts.back();
        } else if (text < in.texts.size()) {
            o.out = in.texts[text];
        } else {
            return false;
        }
        uint32_t n = r.u32();
        for (uint32_t i = 0; r.ok && i < n; ++i)
            o.damage.push_back(r.text());
        // The index came over the pipe, so it is checked before it is used to place the outcome.
        if (!r.ok || index >= out.size())
            return false;
        out[index] = std::move(o);
        ++done;
        at += 4 + len;
    }
    in.buf.erase(0, at);
    return true;
}

void putTexts(std::string &s, const std::vector<std::string> &t)
{
    putU32(s, (uint32_t)t.size());
    for (const std::string &x : t)
        putText(s, x);
}

std::vector<std::string> texts(Reader &r)
{
    std::vector<std::string> out;
    uint32_t n = r.u32();
    for (uint32_t i = 0; r.ok && i < n; ++i)
        out.push_back(r.text());
    return out;
}

// The order of the fields here must match the order in which work() reads them.
std::string encodeJob(uint32_t index, const Job &j)
{
    std::string s;
    putU32(s, index);
    putText(s, j.type);
    putTexts(s, j.defects);
    putTexts(s, j.argv);
    putU32(s, (uint32_t)j.before.size());
    for (const std::vector<std::string> &argv : j.before)
        putTexts(s, argv);
    std::string framed;
    putU32(framed, (uint32_t)s.size());
    return framed + s;
}

// A worker: jobs in on `in` until it closes, outcomes out on `out`.
void work(int in, int out)
{
    // Healthy runs kept by type, earlier commands and command line. The defects are not in the
    // key, so jobs that differ only in them share one healthy run.
    std::map<std::tuple<std::string, Commands, std::vector<std::string>>, HealthyRun> healthy;
    Sender sender;
    for (;;) {
        uint32_t len = 0;
        // A short read is the normal end: the parent has closed its end of the pipe.
        if (boardsim::readAll(in, (char *)&len, sizeof len) != (ssize_t)sizeof len)
            return;
        std::string rec(len, '\0');
        if (boardsim::readAll(in, rec.data(), len) != (ssize_t)len)
            return;
        Reader r{rec, 0};
        uint32_t index = r.u32();
        Job j;
        j.type = r.text();
        j.defects = texts(r);
        j.argv = texts(r);
        for (uint32_t n = r.u32(); r.ok && n > 0; --n)
            j.before.push_back(texts(r));
        if (!r.ok)
            return;
        auto key = std::make_tuple(j.type, j.before, j.argv);
        auto it = healthy.find(key);
        if (it == healthy.end()) {
            HealthyRun h;
            healthyRun(j.type, j.before, j.argv, h);
            it = healthy.emplace(key, std::move(h)).first;
        }
        std::string reply = sender.encode(index, runJob(j, it->second));
        if (!boardsim::writeAll(out, reply.data(), reply.size()))
            return;
    }
}

// The cores this process may run on (taskset, a container's share), not
// all the machine has.
int coresToUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return (int)sysconf(_SC_NPROCESSORS_ONLN);
}

}  // namespace

struct WorkerPool::Worker {
    pid_t pid = -1;
    int to = -1;    // jobs go in here
    int from = -1;  // outcomes come out here
    std::string pending;
    size_t sent = 0;
    Inbox inbox;
};

// Zero or less asks for one worker per usable core. No process is made here; the first run with
// jobs forks them.
WorkerPool::WorkerPool(int workers) : wanted_(std::max(1, workers > 0 ? workers : coresToUse()))
{
}

WorkerPool::~WorkerPool()
{
    // All pipes are closed before any wait: a worker idle in a read then meets the end of its
    // input, and one blocked writing a reply gets an error, so both leave their loop.
    for (Worker &w : workers_) {
        if (w.to >= 0)
            close(w.to);
        if (w.from >= 0)
            close(w.from);
    }
    for (Worker &w : workers_) {
        int status = 0;
        while (w.pid > 0 && waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool WorkerPool::start(std::string &err)
{
    // Text still buffered at the fork would be copied into each child and could be printed again
    // when the child flushes.
    fflush(stdout);
    fflush(stderr);
    for (int n = 0; n < wanted_; ++n) {
        int jobs[2], outs[2];
        if (pipe(jobs) != 0) {
            err = std::string("pipe: ") + strerror(errno);
            return false;
        }
        if (pipe(outs) != 0) {
            err = std::string("pipe: ") + strerror(errno);
            close(jobs[0]);
            close(jobs[1]);
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            err = std::string("fork: ") + strerror(errno);
            for (int fd : {jobs[0], jobs[1], outs[0], outs[1]})
                close(fd);
            return false;
        }
        if (pid == 0) {
            close(jobs[1]);
            close(outs[0]);
            // A later worker inherits the parent's ends of the earlier workers' pipes. Kept open,
            // they would hold back the end of input an earlier worker waits for when the parent
            // closes its own.
            for (const Worker &w : workers_) {
                close(w.to);
                close(w.from);
            }
            // With the signal ignored, writing to a pipe the parent has closed fails with an
            // error, and work() returns.
            signal(SIGPIPE, SIG_IGN);
            freshCaptureAfterFork();
            work(jobs[0], outs[1]);
            _exit(0);
        }
        // The parent must not keep the worker's writing end, or its read would never report the
        // end of file when the worker dies.
        close(jobs[0]);
        close(outs[1]);
        Worker w;
        w.pid = pid;
        w.to = jobs[1];
        w.from = outs[0];
        // A blocking write could deadlock: the parent stuck on a full job pipe while the worker is
        // stuck on a full outcome pipe that nobody reads.
        fcntl(w.to, F_SETFL, fcntl(w.to, F_GETFL) | O_NONBLOCK);
        workers_.push_back(std::move(w));
    }
    return true;
}

// Runs the shared form below, then replaces each text number by the text from the pool's table. On
// failure out is left empty.
bool WorkerPool::run(const std::vector<Job> &jobs, std::vector<Outcome> &out, std::string &err,
                     const std::function<void(size_t)> &progress)
{
    std::vector<SharedOutcome> got;
    out.clear();
    if (!run(jobs, got, err, progress))
        return false;
    out.resize(got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        out[i].status = got[i].status;
        out[i].out = texts_.str(got[i].out);
        out[i].damage = std::move(got[i].damage);
    }
    return true;
}

bool WorkerPool::run(const std::vector<Job> &jobs, std::vector<SharedOutcome> &out,
                     std::string &err, const std::function<void(size_t)> &progress)
{
    out.assign(jobs.size(), SharedOutcome{});
    if (jobs.empty())
        return true;
    // Once broken, the pool refuses further jobs: replies may be half read, and the numbering at
    // the two ends may differ.
    if (broken_ || (workers_.empty() && !start(err))) {
        broken_ = true;
        if (err.empty())
            err = "the worker processes are gone";
        return false;
    }
    // With two workers and five jobs, the first gets 0, 2, 4 and the second 1, 3. The index
    // travels with the job, so outcomes may arrive in any order.
    for (size_t i = 0; i < jobs.size(); ++i)
        workers_[i % workers_.size()].pending += encodeJob((uint32_t)i, jobs[i]);
    size_t done = 0;
    std::vector<char> chunk(1 << 16);
    std::vector<pollfd> p;
    while (done < jobs.size()) {
        p.clear();
        for (const Worker &w : workers_) {
            p.push_back({w.from, POLLIN, 0});
            // Worker k has slots 2k for outcomes and 2k + 1 for jobs. A negative descriptor makes
            // poll skip the slot, else an idle, writable job pipe would wake the loop constantly.
            p.push_back({w.sent < w.pending.size() ? w.to : -1, POLLOUT, 0});
        }
        if (poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            err = std::string("poll: ") + strerror(errno);
            broken_ = true;
            return false;
        }
        for (size_t k = 0; k < workers_.size(); ++k) {
            Worker &w = workers_[k];
            if (p[2 * k + 1].revents != 0) {
                ssize_t n = write(w.to, w.pending.data() + w.sent, w.pending.size() - w.sent);
                // The pipe may take only part of the jobs; the rest goes out after a later poll,
                // as it does when the write fails for want of room.
                if (n > 0)
                    w.sent += (size_t)n;
                if (w.sent == w.pending.size()) {
                    w.pending.clear();
                    w.sent = 0;
                }
            }
            if (p[2 * k].revents == 0)
                continue;
            ssize_t n = read(w.from, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            // End of file here comes while outcomes are still awaited, so the whole run fails and
            // does not wait for jobs that may be lost.
            if (n <= 0) {
                err = "a worker process died";
                broken_ = true;
                return false;
            }
            w.inbox.buf.append(chunk.data(), (size_t)n);
            if (!takeRecords(w.inbox, texts_, out, done)) {
                err = "a worker sent a damaged record";
                broken_ = true;
                return false;
            }
            if (progress)
                progress(done);
        }
    }
    return true;
}

bool runJobs(const std::vector<Job> &jobs, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress)
{
    if (workers <= 0)
        workers = coresToUse();
    // Three jobs on sixteen cores fork three workers. The pool lasts for this call only, so its
    // workers are waited for before the return, and out holds full texts that do not depend on the
    // pool's table.
    WorkerPool pool(std::max(1, std::min(workers, (int)std::max<size_t>(jobs.size(), 1))));
    return pool.run(jobs, out, err, progress);
}

}  // namespace analysis
