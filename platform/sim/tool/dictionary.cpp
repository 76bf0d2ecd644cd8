// Runs of the self-test for the fault dictionary. The tool's settings are
// process-wide, so runs go one after another within a process, and the
// cores are used by forked workers that send their outcomes back through
// pipes.
#include "platform/sim/tool/dictionary.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "embedded_diag.h"
#include "platform/sim/sim_internal.h"

namespace boardsim_cli {

namespace {

using boardsim::Board;

// Standard output of the tool goes to a scratch file while a run lasts.
class Capture {
public:
    Capture() : file_(tmpfile()) {}
    ~Capture()
    {
        if (file_ != nullptr)
            fclose(file_);
    }
    // begin() and end() use the file without looking at it, so a caller must see true here first;
    // tmpfile() may have returned null.
    bool ok() const { return file_ != nullptr; }
    void begin()
    {
        // Text still buffered from before the run has to reach the real standard output now, or it
        // would be flushed into the scratch file and counted as the run's.
        fflush(stdout);
        saved_ = dup(1);
        dup2(fileno(file_), 1);
    }
    std::string end()
    {
        // The run's last buffered text must go out while descriptor 1 is still the scratch file;
        // flushed after the dup2 below, it would show on the real output and be missing from the
        // result.
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        int fd = fileno(file_);
        std::string text;
        // Descriptor 1 was a duplicate of this one and shared its offset, so the size is taken by
        // seeking to the end and the text read with pread from offset 0. A short read gives an
        // empty text, not a partial one.
        off_t n = lseek(fd, 0, SEEK_END);
        text.resize(n > 0 ? (size_t)n : 0);
        if (n > 0 && pread(fd, text.data(), text.size(), 0) != n)
            text.clear();
        if (ftruncate(fd, 0) != 0)
            text += "\n(capture not reset)\n";
        // Truncating does not move the offset. Left where it was, it would make the next run write
        // past the start, with a hole of zero bytes before its text.
        lseek(fd, 0, SEEK_SET);
        return text;
    }

private:
    FILE *file_;
    int saved_ = -1;
};

// One per process: a forked worker must not share its parent's file
// offset, so it makes its own.
std::unique_ptr<Capture> &captureSlot()
{
    static std::unique_ptr<Capture> c;
    return c;
}

// Made on first use and kept for later runs in the process. A forked worker fills the slot itself
// before its first run, so the null test here does not hand it the parent's.
Capture &capture()
{
    std::unique_ptr<Capture> &c = captureSlot();
    if (c == nullptr)
        c = std::make_unique<Capture>();
    return *c;
}

// Calls the tool as a command line would, for dbg 1 as "embeddedDiag -dbg 1". The words are local
// arrays because argv takes writable strings. The reset comes first so that settings of the
// previous run in this process do not carry over.
int runMain(int dbg)
{
    std::string level = std::to_string(dbg);
    char prog[] = "embeddedDiag", opt[] = "-dbg";
    char *argv[] = {prog, opt, level.data(), nullptr};
    embeddedResetSettings();
    return embeddedMain(3, argv);
}

// Damage is what the run changed of what a healthy run leaves as it
// found it: a register or image byte a healthy run changes too (a fixture
// byte, say) is the test's own doing, whatever value it ends at.
void registerDamage(const Board &before, const Board &after, const HealthyRun &h,
                    std::vector<std::string> &damage)
{
    for (const boardsim::RegRef &r : boardsim::regRefsOf(before.family)) {
        if (r.def->bits == 0 || regAt(h.before, r) != regAt(h.after, r))
            continue;  // a switch of the model, or a register the test changes
        // The start value comes from this run's own board, not from the healthy one, since a
        // defect may have set the register differently before the run began.
        long long was = regAt(before, r), got = regAt(after, r);
        if (got != was)
            damage.push_back(std::string(r.def->name) + "=" + std::to_string(got) + " (was " +
                             std::to_string(was) + ")");
    }
}

// Counts the changed bytes that a healthy run leaves alone and keeps the offset of the first.
// Image 0 is the VPD and image n is SEEPROM n-1: with image 2 and changes at 0x010 and 0x012 the
// line reads "seeprom1: 2 bytes changed from 0x010".
void imageDamage(int image, const boardsim::Image &was, const boardsim::Image &after,
                 const boardsim::Image &h0, const boardsim::Image &h1,
                 std::vector<std::string> &damage)
{
    // The loop indexes all four images by one counter, so images of unequal size are not compared
    // and add no line.
    if (after.size() != was.size() || h0.size() != was.size() || h1.size() != was.size())
        return;
    size_t bytes = 0, first = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (h1[i] == h0[i] && after[i] != was[i] && bytes++ == 0)
            first = i;
    if (bytes > 0) {
        char line[96];
        snprintf(line, sizeof line, "%s: %zu bytes changed from 0x%03zx",
                 image == 0 ? "vpd" : ("seeprom" + std::to_string(image - 1)).c_str(), bytes,
                 first);
        damage.push_back(line);
    }
}

std::vector<std::string> damageOf(const Board &before, const Board &after, const HealthyRun &h)
{
    std::vector<std::string> damage;
    registerDamage(before, after, h, damage);
    imageDamage(0, before.vpd, after.vpd, h.before.vpd, h.after.vpd, damage);
    for (size_t i = 0; i < before.seeprom.size() && i < h.before.seeprom.size(); ++i)
        imageDamage(1 + (int)i, before.seeprom[i], after.seeprom[i], h.before.seeprom[i],
                    h.after.seeprom[i], damage);
    return damage;
}

// ---- the wire format of outcomes between workers and the parent ---------------

void putU32(std::string &s, uint32_t v)
{
    s.append((const char *)&v, sizeof v);
}

void putText(std::string &s, const std::string &t)
{
    putU32(s, (uint32_t)t.size());
    s += t;
}

// A record is its length, then job index, status, output, damage count and damage lines, each text
// with its own length before it. Status 0, output "ok\n" and no damage make 4+4+4+3+4 = 19 bytes,
// 23 with the length in front. Numbers go in the machine's own byte order, which suits a pipe
// between forks of one process. takeRecords must read the fields in this same order.
std::string encode(uint32_t index, const Outcome &o)
{
    std::string s;
    putU32(s, index);
    putU32(s, (uint32_t)o.status);
    putText(s, o.out);
    putU32(s, (uint32_t)o.damage.size());
    for (const std::string &d : o.damage)
        putText(s, d);
    std::string framed;
    putU32(framed, (uint32_t)s.size());
    return framed + s;
}

// Reads fields in sequence. Once a read would pass the end, ok turns false and stays so, which
// lets a caller read several fields and test once. It holds a reference, so the string must
// outlive it.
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

// Complete records at the front of buf move to out; false on a bad one.
bool takeRecords(std::string &buf, std::vector<Outcome> &out, size_t &done)
{
    size_t at = 0;
    while (buf.size() - at >= 4) {
        uint32_t len = 0;
        memcpy(&len, buf.data() + at, 4);
        // The rest of this record has not arrived yet; it stays in buf for the next read. With the
        // 23-byte record above and 7 bytes after it, one record is taken and the 7 bytes remain.
        if (buf.size() - at - 4 < len)
            break;
        std::string rec = buf.substr(at + 4, len);
        Reader r{rec, 0};
        uint32_t index = r.u32();
        Outcome o;
        o.status = (int)r.u32();
        o.out = r.text();
        uint32_t n = r.u32();
        for (uint32_t i = 0; r.ok && i < n; ++i)
            o.damage.push_back(r.text());
        // The index came through the pipe and selects the slot written below, so it is checked
        // against the number of jobs first.
        if (!r.ok || index >= out.size())
            return false;
        out[index] = std::move(o);
        ++done;
        at += 4 + len;
    }
    buf.erase(0, at);
    return true;
}

// A pipe may take only part of a large record, so writing goes on from where it stopped, and a
// call interrupted by a signal is repeated.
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

// A worker: the jobs from `first` on in steps of `step`, fresh boards and
// healthy runs made once per type.
void work(const std::vector<Job> &jobs, int dbg, size_t first, size_t step, int fd)
{
    std::map<std::string, HealthyRun> healthy;
    for (size_t i = first; i < jobs.size(); i += step) {
        const Job &j = jobs[i];
        auto it = healthy.find(j.type);
        if (it == healthy.end()) {
            HealthyRun h;
            healthyRun(j.type, dbg, h);
            it = healthy.emplace(j.type, std::move(h)).first;
        }
        // A copy, because setDefects changes the board and the cached one must stay as made for
        // the type's later jobs.
        Board b = it->second.before;
        std::string err;
        Outcome o;
        // Defects that cannot be set still yield a record, with status -1 and the reason as
        // output; without it the parent would count one run too few and fail the whole batch.
        if (!boardsim::setDefects(b, j.defects, err))
            o.out = "(" + err + ")\n";
        else
            o = runSelfTest(b, dbg, &it->second);
        // The job's own index goes along, since workers finish in no fixed order. A failed write
        // means the parent has closed its end, so the remaining jobs are dropped.
        if (!writeAll(fd, encode((uint32_t)i, o)))
            return;
    }
}

// Gathers records from all workers until each pipe reaches its end. Every pipe has its own buffer,
// because one read may end in the middle of a record and the pipes' bytes must not mix.
bool collect(std::vector<int> &fds, std::vector<Outcome> &out, std::string &err,
             const std::function<void(size_t)> &progress)
{
    std::vector<std::string> bufs(fds.size());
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
            // poll skips negative descriptors and reports 0 for them, so closed pipes can keep
            // their place and p[w] still matches fds[w].
            if (fds[w] < 0 || p[w].revents == 0)
                continue;
            ssize_t n = read(fds[w], chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[w]);
                // Marks the pipe as closed for the caller too, which closes just the descriptors
                // that are not negative.
                fds[w] = -1;
                --open;
                continue;
            }
            bufs[w].append(chunk.data(), (size_t)n);
            if (!takeRecords(bufs[w], out, done)) {
                err = "a worker sent a damaged record";
                return false;
            }
            if (progress)
                progress(done);
        }
    }
    // A worker that stops early merely closes its pipe, which looks like a normal end; the count
    // is what tells the two apart.
    if (done != out.size()) {
        err = "a worker ended before its runs were done";
        return false;
    }
    return true;
}

}  // namespace

// A final newline starts no extra line, while empty lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

Outcome runSelfTest(const Board &fresh, int dbg, const HealthyRun *healthy,
                    boardsim::CallLog *calls)
{
    // The copy used for comparison is taken after the defects have settled, so what settling
    // changes is not reported as damage done by the run.
    Board before = fresh;
    boardsim::settleDefects(before);
    Board b = before;
    // The simulation works on b by pointer from here on, so b must live until detach, and each way
    // out has to detach first.
    boardsim::attach(&b);
    Outcome o;
    if (!capture().ok()) {
        o.out = "(no scratch file for the output)\n";
        boardsim::detach();
        return o;
    }
    capture().begin();
    o.status = runMain(dbg);
    o.out = capture().end();
    boardsim::detach();
    if (healthy != nullptr)
        o.damage = damageOf(before, b, *healthy);
    if (calls != nullptr)
        *calls = b.calls;
    return o;
}

// Keeps the board as made and as the run left it; the damage functions compare the two to learn
// what the test itself changes. False when the type cannot be made or there is no scratch file, in
// both cases before a board is attached.
bool healthyRun(const std::string &type, int dbg, HealthyRun &out)
{
    if (!boardsim::makeBoard(type, out.before) || !capture().ok())
        return false;
    Board b = out.before;
    boardsim::attach(&b);
    capture().begin();
    out.outcome.status = runMain(dbg);
    out.outcome.out = capture().end();
    boardsim::detach();
    out.after = b;
    return true;
}

// Makes one run without defects at level 1, whatever level the dictionary uses, to have the call
// log that listDefects takes. A type that cannot be made gives an empty list.
std::vector<boardsim::DefectInfo> defectsOfType(const std::string &type)
{
    Board b;
    if (!boardsim::makeBoard(type, b))
        return {};
    boardsim::CallLog calls;
    runSelfTest(b, 1, nullptr, &calls);
    return boardsim::listDefects(b.family, &calls);
}

bool runJobs(const std::vector<Job> &jobs, int dbg, int workers, std::vector<Outcome> &out,
             std::string &err, const std::function<void(size_t)> &progress)
{
    // Sized before any worker starts: takeRecords stores by index and takes this size as the
    // limit.
    out.assign(jobs.size(), Outcome{});
    if (workers <= 0)
        workers = (int)sysconf(_SC_NPROCESSORS_ONLN);
    // At least one worker and no more than there are jobs: 8 workers for 3 jobs become 3. With no
    // jobs a single worker sends nothing, and 0 of 0 counts as complete.
    workers = std::max(1, std::min(workers, (int)std::max<size_t>(jobs.size(), 1)));
    // Text left in these buffers would be copied into every child by fork and could be printed
    // more than once.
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
            // An inherited read end would keep an earlier worker's pipe open after the parent
            // closed it; that worker could then block in write for good instead of getting an
            // error.
            for (int fd : fds)
                close(fd);
            // Makes a write to a closed pipe return an error, so the worker leaves through
            // writeAll's false and is not killed by the signal.
            signal(SIGPIPE, SIG_IGN);
            captureSlot() = std::make_unique<Capture>();
            work(jobs, dbg, (size_t)w, (size_t)workers, p[1]);
            close(p[1]);
            // Leaves without the parent's exit handlers and without flushing stdio buffers
            // inherited from it.
            _exit(0);
        }
        // The parent must drop its copy of the write end, or it would never see the end of the
        // pipe.
        close(p[1]);
        fds.push_back(p[0]);
        pids.push_back(pid);
    }
    bool ok = err.empty() && collect(fds, out, err, progress);
    // Comes before the waiting below: after an error, workers may still be writing, and closing
    // the read ends makes those writes fail so that they can finish.
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    // Every started worker is waited for, even after an error, so none is left as a zombie; the
    // first error message is kept.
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

std::string firstFailedStep(const Outcome &o)
{
    if (o.status == 0)
        return "";
    const std::string pre = "Embedded ", post = " Failed";
    for (const std::string &line : splitLines(o.out)) {
        // The strict length test asks for at least one character between the two words: "Embedded
        // Memory Failed" has 22, less 9 and 7, which leaves "Memory".
        if (line.size() > pre.size() + post.size() && line.compare(0, pre.size(), pre) == 0 &&
            line.compare(line.size() - post.size(), post.size(), post) == 0)
            return line.substr(pre.size(), line.size() - pre.size() - post.size());
    }
    return "board identification";
}

std::vector<std::string> lineDiff(const std::vector<std::string> &a,
                                  const std::vector<std::string> &b)
{
    size_t n = a.size(), m = b.size();
    std::vector<std::vector<unsigned>> l(n + 1, std::vector<unsigned>(m + 1, 0));
    // l[i][j] is the length of the longest common subsequence of a from i on and b from j on. It
    // is filled from the end because each cell needs its neighbours below and to the right; the
    // extra row and column stay 0.
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    std::vector<std::string> out;
    size_t i = 0, j = 0;
    // Walks forward along the longest match. On a tie the "+" line goes first: {x, y} against {x,
    // z} gives "+z", then "-y".
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (j < m && (i == n || l[i][j + 1] >= l[i + 1][j])) {
            out.push_back("+" + b[j++]);
        } else {
            out.push_back("-" + a[i++]);
        }
    }
    return out;
}

}  // namespace boardsim_cli

namespace boardsim_cli {

// Queues the jobs of all types in one batch so that the workers share them evenly. On false, out
// already holds the types and their defects but no runs.
bool buildDictionaries(const std::vector<std::string> &types, int dbg, int workers,
                       std::vector<Dictionary> &out, std::string &err,
                       const std::function<void(size_t, size_t)> &progress)
{
    out.clear();
    std::vector<Job> jobs;
    for (const std::string &t : types) {
        Dictionary d;
        d.type = t;
        d.dbg = dbg;
        d.defects = defectsOfType(t);
        // For each type the healthy job comes first, then one per defect in list order. Types with
        // 2 and 3 defects use jobs 0 to 2 and 3 to 6; the loop over the results below relies on
        // this order.
        jobs.push_back({t, {}});
        for (const boardsim::DefectInfo &x : d.defects)
            jobs.push_back({t, {x.name}});
        out.push_back(std::move(d));
    }
    std::vector<Outcome> runs;
    auto step = [&](size_t done) {
        if (progress)
            progress(done, jobs.size());
    };
    if (!runJobs(jobs, dbg, workers, runs, err, step))
        return false;
    size_t at = 0;
    for (Dictionary &d : out) {
        d.healthy = runs[at++];
        std::map<std::string, size_t> index{{d.healthy.out, 0}};
        d.class_out = {d.healthy.out};
        d.members = {{}};
        for (size_t i = 0; i < d.defects.size(); ++i) {
            Outcome &o = runs[at++];
            // Classes go by the printed text alone, not by status or damage. If the healthy board
            // prints H and three defects print A, H, A, then cls is {1, 0, 1} and members is {{1},
            // {0, 2}}.
            auto [it, fresh] = index.emplace(o.out, d.class_out.size());
            if (fresh) {
                d.class_out.push_back(o.out);
                d.members.emplace_back();
            }
            d.cls.push_back(it->second);
            d.members[it->second].push_back(i);
            // Moved last, since the lines above still read its output.
            d.runs.push_back(std::move(o));
        }
        for (const std::string &out : d.class_out) {
            d.class_lines.push_back(splitLines(out));
            d.known.insert(d.class_lines.back().begin(), d.class_lines.back().end());
        }
    }
    return true;
}

}  // namespace boardsim_cli
