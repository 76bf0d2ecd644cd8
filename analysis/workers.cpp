// The tool's settings are process-wide, so the cores are used by forked
// workers. Many runs print the same output: a worker sends each text once
// and names it by number after that.
#include "analysis/workers.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "analysis/tool_run.h"

namespace analysis {

namespace {

constexpr uint32_t NEW_TEXT = 0xFFFFFFFFu;

void putU32(std::string &s, uint32_t v)
{
    s.append((const char *)&v, sizeof v);
}

void putText(std::string &s, const std::string &t)
{
    putU32(s, (uint32_t)t.size());
    s += t;
}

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

// What one worker sends: a record per job, its output by number once sent.
class Sender {
public:
    std::string encode(uint32_t index, const Outcome &o)
    {
        std::string s;
        putU32(s, index);
        putU32(s, (uint32_t)o.status);
        auto [it, fresh] = sent_.emplace(o.out, (uint32_t)sent_.size());
        putU32(s, fresh ? NEW_TEXT : it->second);
        if (fresh)
            putText(s, o.out);
        putU32(s, (uint32_t)o.damage.size());
        for (const std::string &d : o.damage)
            putText(s, d);
        std::string framed;
        putU32(framed, (uint32_t)s.size());
        return framed + s;
    }

private:
    std::unordered_map<std::string, uint32_t> sent_;
};

// What the parent keeps of one worker: its bytes not yet read whole, and
// the texts it has sent.
struct Inbox {
    std::string buf;
    std::vector<std::string> texts;
};

// Complete records at the front of the inbox move to out; false on a bad one.
bool takeRecords(Inbox &in, std::vector<Outcome> &out, size_t &done)
{
    size_t at = 0;
    while (in.buf.size() - at >= 4) {
        uint32_t len = 0;
        memcpy(&len, in.buf.data() + at, 4);
        if (in.buf.size() - at - 4 < len)
            break;
        std::string rec = in.buf.substr(at + 4, len);
        Reader r{rec, 0};
        uint32_t index = r.u32();
        Outcome o;
        o.status = (int)r.u32();
        uint32_t text = r.u32();
        if (text == NEW_TEXT) {
            in.texts.push_back(r.text());
            o.out = in.texts.back();
        } else if (text < in.texts.size()) {
            o.out = in.texts[text];
        } else {
            return false;
        }
        uint32_t n = r.u32();
        for (uint32_t i = 0; r.ok && i < n; ++i)
            o.damage.push_back(r.text());
        if (!r.ok || index >= out.size())
            return false;
        out[index] = std::move(o);
        ++done;
        at += 4 + len;
    }
    in.buf.erase(0, at);
    return true;
}

bool writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// A worker: the jobs from `first` on in steps of `step`.
void work(const std::vector<Job> &jobs, size_t first, size_t step, int fd)
{
    std::map<std::pair<std::string, std::vector<std::string>>, HealthyRun> healthy;
    Sender sender;
    for (size_t i = first; i < jobs.size(); i += step) {
        const Job &j = jobs[i];
        auto key = std::make_pair(j.type, j.argv);
        auto it = healthy.find(key);
        if (it == healthy.end()) {
            HealthyRun h;
            healthyRun(j.type, j.argv, h);
            it = healthy.emplace(key, std::move(h)).first;
        }
        if (!writeAll(fd, sender.encode((uint32_t)i, runJob(j, it->second))))
            return;
    }
}

bool collect(std::vector<int> &fds, std::vector<Outcome> &out, std::string &err,
             const std::function<void(size_t)> &progress)
{
    std::vector<Inbox> inboxes(fds.size());
    size_t done = 0, open = fds.size();
    std::vector<char> chunk(1 << 16);
    while (open > 0) {
        std::vector<pollfd> p;
        for (int fd : fds)
            p.push_back({fd, POLLIN, 0});
        if (poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            err = std::string("poll: ") + strerror(errno);
            return false;
        }
        for (size_t w = 0; w < fds.size(); ++w) {
            if (fds[w] < 0 || p[w].revents == 0)
                continue;
            ssize_t n = read(fds[w], chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[w]);
                fds[w] = -1;
                --open;
                continue;
            }
            inboxes[w].buf.append(chunk.data(), (size_t)n);
            if (!takeRecords(inboxes[w], out, done)) {
                err = "a worker sent a damaged record";
                return false;
            }
            if (progress)
                progress(done);
        }
    }
    if (done != out.size()) {
        err = "a worker ended before its runs were done";
        return false;
    }
    return true;
}

}  // namespace

bool runJobs(const std::vector<Job> &jobs, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress)
{
    out.assign(jobs.size(), Outcome{});
    if (workers <= 0)
        workers = (int)sysconf(_SC_NPROCESSORS_ONLN);
    workers = std::max(1, std::min(workers, (int)std::max<size_t>(jobs.size(), 1)));
    fflush(stdout);
    fflush(stderr);
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (int w = 0; w < workers; ++w) {
        int p[2];
        if (pipe(p) != 0) {
            err = std::string("pipe: ") + strerror(errno);
            break;
        }
        pid_t pid = fork();
        if (pid < 0) {
            err = std::string("fork: ") + strerror(errno);
            close(p[0]);
            close(p[1]);
            break;
        }
        if (pid == 0) {
            close(p[0]);
            for (int fd : fds)
                close(fd);
            signal(SIGPIPE, SIG_IGN);
            freshCaptureAfterFork();
            work(jobs, (size_t)w, (size_t)workers, p[1]);
            close(p[1]);
            _exit(0);
        }
        close(p[1]);
        fds.push_back(p[0]);
        pids.push_back(pid);
    }
    bool ok = err.empty() && collect(fds, out, err, progress);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            err = "a worker process died";
            ok = false;
        }
    }
    return ok;
}

}  // namespace analysis
