// Each command is run once on a fresh board with each candidate (a cell
// entry by its first cell: its cells all lie in one device, so in one
// unit). Its outputs, compared as the dictionaries compare them, are its
// answers; the best command leaves the fewest units on average, each
// candidate weighed by the single defects it stands for.
#include "analysis/next_command.h"

#include <algorithm>
#include <map>
#include <set>

#include "analysis/tool_run.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

// A command's healthy output and the shapes of its content lines.
struct Probe {
    std::vector<std::string> argv;
    ContentShapes content;
    std::vector<std::string> healthy;
    std::vector<std::string> keys;   // by candidate: status and output as compared
    std::vector<std::string> outs;   // by candidate: the output as printed
};

bool probeHealthy(const std::string &type, Probe &p)
{
    Outcome healthy;
    if (!healthyContent(type, p.argv, nullptr, healthy, p.content))
        return false;
    p.healthy = splitLines(healthy.out);
    return true;
}

std::string keyOf(const Probe &p, const Outcome &o)
{
    std::string key = std::to_string(o.status) + "\n";
    for (const std::string &l : splitLines(o.out))
        key += p.content.mask(l) + "\n";
    return key;
}

size_t weightOf(const std::vector<Entry> &c, const std::vector<size_t> &among)
{
    size_t n = 0;
    for (size_t i : among)
        n += c[i].count;
    return n;
}

std::vector<size_t> unitsAmong(const std::vector<Entry> &c, const std::vector<size_t> &among)
{
    std::set<size_t> u;
    for (size_t i : among)
        u.insert(c[i].unit);
    return {u.begin(), u.end()};
}

// The candidates `among` split by the probe's answers.
std::vector<std::vector<size_t>> splitBy(const Probe &p, const std::vector<size_t> &among)
{
    std::map<std::string, std::vector<size_t>> by;
    std::vector<std::string> order;
    for (size_t i : among) {
        auto [it, fresh] = by.emplace(p.keys[i], std::vector<size_t>());
        if (fresh)
            order.push_back(p.keys[i]);
        it->second.push_back(i);
    }
    std::vector<std::vector<size_t>> out;
    for (const std::string &k : order)
        out.push_back(by[k]);
    return out;
}

// Units left on average, weighed by defects: lower is better.
double score(const std::vector<Entry> &c, const Probe &p, const std::vector<size_t> &among)
{
    double sum = 0, total = (double)weightOf(c, among);
    for (const std::vector<size_t> &a : splitBy(p, among))
        sum += (double)weightOf(c, a) * (double)unitsAmong(c, a).size();
    return total > 0 ? sum / total : 0;
}

// The probe that splits `among` best, of those not used yet; -1 for none
// that leaves fewer units than there are.
int bestProbe(const std::vector<Entry> &c, const std::vector<Probe> &probes,
              const std::vector<size_t> &among, const std::vector<bool> &used)
{
    double now = (double)unitsAmong(c, among).size(), best = now;
    int pick = -1;
    for (size_t k = 0; k < probes.size(); ++k) {
        if (used[k])
            continue;
        double s = score(c, probes[k], among);
        if (s < best - 1e-9) {
            best = s;
            pick = (int)k;
        }
    }
    return pick;
}

bool runProbes(const std::string &type, const std::vector<Entry> &cands,
               const std::vector<std::vector<std::string>> &cmds, WorkerPool &pool,
               std::vector<Probe> &probes, std::string &err)
{
    std::vector<Job> jobs;
    for (const std::vector<std::string> &argv : cmds) {
        probes.push_back({argv, {}, {}, {}, {}});
        if (!probeHealthy(type, probes.back())) {
            err = "no board type " + type;
            return false;
        }
        for (const Entry &e : cands)
            jobs.push_back({type, {e.defect(0)}, argv});
    }
    std::vector<Outcome> runs;
    if (!pool.run(jobs, runs, err))
        return false;
    size_t at = 0;
    for (Probe &p : probes) {
        for (size_t i = 0; i < cands.size(); ++i, ++at) {
            p.keys.push_back(keyOf(p, runs[at]));
            p.outs.push_back(std::move(runs[at].out));
        }
    }
    return true;
}

// What tells an answer from the others: its first line that no other
// answer prints, else how it differs from a healthy board's output.
std::string showsText(const Probe &p, const std::vector<std::vector<size_t>> &answers, size_t a,
                      int status)
{
    std::string what = status != 0 ? "fails (exit " + std::to_string(status) + ")" : "passes";
    std::set<std::string> others;
    for (size_t b = 0; b < answers.size(); ++b)
        if (b != a)
            for (const std::string &l : splitLines(p.outs[answers[b][0]]))
                others.insert(p.content.mask(l));
    for (const std::string &l : splitLines(p.outs[answers[a][0]]))
        if (others.count(p.content.mask(l)) == 0)
            return what + ", printing \"" + l + "\"";
    std::vector<std::string> diff = lineDiff(p.healthy, splitLines(p.outs[answers[a][0]]));
    for (const std::string &l : diff)
        if (l[0] == '-')
            return what + ", without \"" + l.substr(1) + "\"";
    return what + ", as on a healthy board";
}

}  // namespace

std::vector<Entry> candidateEntries(const Dictionary &d, const DefectSet &s)
{
    std::vector<Entry> out;
    for (size_t e : entriesIn(d, s)) {
        Entry x = d.entries[e];
        if (x.isCells()) {
            x.bytes = rangeIntersection(x.bytes, s.cells.at({x.image, x.bit, x.value}));
            x.count = rangeCount(x.bytes);
            x.name = x.defect(0);
        }
        out.push_back(std::move(x));
    }
    return out;
}

std::vector<std::vector<std::string>> nextCommands(const std::string &type, const NextOptions &o)
{
    std::vector<std::vector<std::string>> all;
    for (int dbg = 0; dbg <= 3; ++dbg)
        all.push_back(selfTestArgv(dbg));
    // The head of the device: whether it answers, and at which slot, is
    // what a dump tells on a board whose content nobody knows.
    const boardsim::Family *f = boardsim::findFamily(type);
    if (f != nullptr && f->seeproms > 0)
        for (size_t dev = 0; dev < f->seeproms; ++dev)
            all.push_back({"vpdRead", "-size", "10", "-dev", std::to_string(dev)});
    else
        all.push_back({"vpdRead", "-size", "10"});
    if (o.enet_sel && type.compare(0, 6, "corvan") == 0) {
        all.push_back({"corvanEnetSel", "0"});
        all.push_back({"corvanEnetSel", "1"});
    }
    std::vector<std::vector<std::string>> out;
    for (const auto &argv : all)
        if (std::find(o.done.begin(), o.done.end(), argv) == o.done.end())
            out.push_back(argv);
    return out;
}

bool suggestNext(const Dictionary &d, const std::vector<Entry> &cands, const NextOptions &o,
                 NextCommand &out, std::string &err)
{
    out = NextCommand{};
    std::vector<size_t> all(cands.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    out.units_now = unitsAmong(cands, all).size();
    if (out.units_now <= 1)
        return true;
    std::vector<Probe> probes;
    WorkerPool pool(o.workers);
    if (!runProbes(d.type(), cands, nextCommands(d.type(), o), pool, probes, err))
        return false;
    int k = bestProbe(cands, probes, all, std::vector<bool>(probes.size(), false));
    if (k < 0)
        return true;
    const Probe &p = probes[(size_t)k];
    out.argv = p.argv;
    std::vector<std::vector<size_t>> split = splitBy(p, all);
    for (size_t k = 0; k < split.size(); ++k) {
        const std::vector<size_t> &a = split[k];
        Answer ans;
        ans.status = std::stoi(p.keys[a[0]]);
        ans.shows = showsText(p, split, k, ans.status);
        ans.candidates = a;
        ans.units = unitsAmong(cands, a);
        ans.defects = weightOf(cands, a);
        out.answers.push_back(std::move(ans));
    }
    std::stable_sort(out.answers.begin(), out.answers.end(), [&](const Answer &x, const Answer &y) {
        int rx = likelihood(cands[x.candidates[0]].kind), ry = likelihood(cands[y.candidates[0]].kind);
        return rx != ry ? rx < ry : x.defects > y.defects;
    });
    return true;
}

std::string NextCounts::meanText() const
{
    if (reached == 0)
        return "-";
    unsigned long long hundredths = ((unsigned long long)extra_sum * 100 + reached / 2) / reached;
    return std::to_string(hundredths / 100) + "." + (hundredths % 100 < 10 ? "0" : "") +
           std::to_string(hundredths % 100);
}

namespace {

// Each candidate of a class as the defect the board has: the commands
// chosen one after another on what the answers leave, until one unit is
// left or no command splits them further.
void follow(const std::vector<Entry> &cands, const std::vector<Probe> &probes, size_t truth,
            NextCounts *counts[2], bool &stuck)
{
    std::vector<size_t> all(cands.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    size_t units = unitsAmong(cands, all).size(), n = cands[truth].count;
    std::vector<size_t> left = all;
    std::vector<bool> used(probes.size(), false);
    size_t extra = 0, after_one = units;
    while (unitsAmong(cands, left).size() > 1) {
        int k = bestProbe(cands, probes, left, used);
        if (k < 0)
            break;
        used[(size_t)k] = true;
        ++extra;
        std::vector<size_t> same;
        for (size_t i : left)
            if (probes[(size_t)k].keys[i] == probes[(size_t)k].keys[truth])
                same.push_back(i);
        left = same;
        if (extra == 1)
            after_one = unitsAmong(cands, left).size();
    }
    bool reached = unitsAmong(cands, left).size() <= 1;
    stuck = stuck || !reached;
    for (int c = 0; c < 2; ++c) {
        NextCounts *k = counts[c];
        if (k == nullptr)
            continue;
        k->detected += n;
        k->alone += units <= 1 ? n : 0;
        k->one_more += after_one <= 1 ? n : 0;
        k->three_more += after_one <= 3 ? n : 0;
        if (reached) {
            k->reached += n;
            k->extra_sum += extra * n;
            k->worst = std::max(k->worst, extra);
        } else {
            k->never += n;
        }
    }
}

}  // namespace

bool nextFigures(const Dictionary &d, int workers, NextFigures &out, std::string &err)
{
    out = NextFigures{};
    NextOptions o;
    o.done = {d.setup.argv};
    o.workers = workers;
    std::vector<std::vector<std::string>> cmds = nextCommands(d.type(), o);
    WorkerPool pool(workers);
    for (size_t c = 0; c < d.class_out.size(); ++c) {
        if (d.class_status[c] == 0)
            continue;
        std::vector<Entry> cands;
        for (size_t e : d.members[c])
            cands.push_back(d.entries[e]);
        std::vector<size_t> all(cands.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        std::vector<Probe> probes;
        if (unitsAmong(cands, all).size() > 1 &&
            !runProbes(d.type(), cands, cmds, pool, probes, err))
            return false;
        bool stuck = false;
        for (size_t truth = 0; truth < cands.size(); ++truth) {
            NextCounts *counts[2] = {&out.all, cands[truth].isCells() ? nullptr : &out.without_cells};
            follow(cands, probes, truth, counts, stuck);
        }
        if (!stuck)
            continue;
        std::string names;
        for (size_t i = 0; i < cands.size() && i < 4; ++i)
            joinTo(names, ", ", cands[i].name);
        if (cands.size() > 4)
            names += ", ...";
        std::string unit_names;
        for (size_t u : unitsAmong(cands, all))
            joinTo(unit_names, ", ", d.family->units[u].name);
        out.stuck.push_back(names + " (" + unit_names + ")");
    }
    return true;
}

}  // namespace analysis
