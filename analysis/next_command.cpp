// Each command is run once with each candidate (a cell entry by its first
// cell: its cells all lie in one device, so in one unit), on the board as
// the candidate's runs left it. Its outputs, compared as the dictionaries
// compare them, are its answers; the best command leaves the fewest units
// on average, each candidate weighed by the single defects it stands for.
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
    if (!healthyContent(type, {}, p.argv, nullptr, healthy, p.content))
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

// A defect that is a candidate after two histories counts once.
size_t weightOf(const std::vector<Candidate> &c, const std::vector<size_t> &among)
{
    std::set<std::string> seen;
    size_t n = 0;
    for (size_t i : among)
        if (seen.insert(c[i].entry.name).second)
            n += c[i].entry.count;
    return n;
}

std::vector<size_t> unitsAmong(const std::vector<Candidate> &c, const std::vector<size_t> &among)
{
    std::set<size_t> u;
    for (size_t i : among)
        u.insert(c[i].entry.unit);
    return {u.begin(), u.end()};
}

std::vector<size_t> allOf(size_t n)
{
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i)
        all[i] = i;
    return all;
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
double score(const std::vector<Candidate> &c, const Probe &p, const std::vector<size_t> &among)
{
    double sum = 0, total = (double)weightOf(c, among);
    for (const std::vector<size_t> &a : splitBy(p, among))
        sum += (double)weightOf(c, a) * (double)unitsAmong(c, a).size();
    return total > 0 ? sum / total : 0;
}

// The probe that splits `among` best, of those not used yet; -1 for none
// that leaves fewer units than there are.
int bestProbe(const std::vector<Candidate> &c, const std::vector<Probe> &probes,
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

bool runProbes(const std::string &type, const std::vector<Candidate> &cands,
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
        for (const Candidate &c : cands)
            jobs.push_back({type, {c.entry.defect(0)}, argv, c.before});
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

// A candidate that is another's defect and answers every probe as it does
// tells nothing more: it goes, from the probes too.
void collapse(std::vector<Candidate> &cands, std::vector<Probe> &probes)
{
    std::vector<bool> keep(cands.size(), true);
    for (size_t j = 0; j < cands.size(); ++j) {
        for (size_t i = 0; i < j && keep[j]; ++i) {
            if (!keep[i] || cands[i].entry.name != cands[j].entry.name ||
                cands[i].entry.bytes != cands[j].entry.bytes)
                continue;
            bool same = true;
            for (const Probe &p : probes)
                same = same && p.keys[i] == p.keys[j];
            keep[j] = !same;
        }
    }
    size_t n = 0;
    for (size_t i = 0; i < cands.size(); ++i) {
        if (!keep[i])
            continue;
        if (n != i) {
            cands[n] = std::move(cands[i]);
            for (Probe &p : probes) {
                p.keys[n] = std::move(p.keys[i]);
                p.outs[n] = std::move(p.outs[i]);
            }
        }
        ++n;
    }
    cands.resize(n);
    for (Probe &p : probes) {
        p.keys.resize(n);
        p.outs.resize(n);
    }
}

// The lines of each output of a probe, as compared.
std::vector<std::vector<std::string>> maskedOutputs(const Probe &p,
                                                    const std::vector<std::vector<size_t>> &outs)
{
    std::vector<std::vector<std::string>> lines;
    for (const std::vector<size_t> &o : outs) {
        lines.emplace_back();
        for (const std::string &l : splitLines(p.outs[o[0]]))
            lines.back().push_back(p.content.mask(l));
    }
    return lines;
}

// Where an output first departs from a healthy board's.
size_t departure(const std::vector<std::string> &out, const std::vector<std::string> &healthy)
{
    size_t k = 0;
    while (k < out.size() && k < healthy.size() && out[k] == healthy[k])
        ++k;
    return k;
}

// What sets the outputs of group g apart from those of the other groups,
// in positive terms: a line they all print and no other output does;
// else the line a failure follows that the others' failures do not
// follow as closely ("seeprom 3" before the failed compare); else a line
// the first of them prints and no other output does.
std::string showsText(const Probe &p, const std::vector<std::vector<size_t>> &outs,
                      const std::vector<std::vector<size_t>> &groups, size_t g, int status)
{
    std::string what = status != 0 ? "fails (exit " + std::to_string(status) + ")" : "passes";
    std::vector<std::vector<std::string>> lines = maskedOutputs(p, outs);
    std::vector<std::string> healthy;
    for (const std::string &l : p.healthy)
        healthy.push_back(p.content.mask(l));
    std::vector<size_t> mine = groups[g], theirs;
    for (size_t h = 0; h < groups.size(); ++h)
        if (h != g)
            theirs.insert(theirs.end(), groups[h].begin(), groups[h].end());
    std::set<std::string> others;
    for (size_t o : theirs)
        others.insert(lines[o].begin(), lines[o].end());
    std::vector<std::string> raw = splitLines(p.outs[outs[mine[0]][0]]);
    const std::vector<std::string> &first = lines[mine[0]];
    for (size_t k = 0; k < first.size(); ++k) {
        if (others.count(first[k]) != 0)
            continue;
        bool all = true;
        for (size_t o : mine)
            all = all && std::find(lines[o].begin(), lines[o].end(), first[k]) != lines[o].end();
        if (all)
            return what + ", printing \"" + raw[k] + "\"";
    }
    // The line m lines before where each output departs from a healthy
    // board's, that no other group's output has as far before its own.
    std::string after;
    bool same = true;
    for (size_t o : mine) {
        size_t d = departure(lines[o], healthy);
        std::string found;
        for (size_t m = 1; m <= d && found.empty(); ++m) {
            const std::string &l = lines[o][d - m];
            bool apart = true;
            for (size_t t : theirs) {
                size_t e = departure(lines[t], healthy);
                apart = apart && !(e >= m && lines[t][e - m] == l);
            }
            if (apart)
                found = o == mine[0] ? raw[d - m] : l;
        }
        if (o == mine[0])
            after = found;
        same = same && !found.empty() && (o == mine[0] || found == p.content.mask(after));
    }
    if (!after.empty() && same)
        return what + " after \"" + after + "\"";
    for (size_t k = 0; k < first.size(); ++k)
        if (others.count(first[k]) == 0)
            return what + ", printing \"" + raw[k] + "\" (or the like)";
    if (status == 0 && departure(first, healthy) == first.size() && first.size() == healthy.size())
        return what + ", as on a healthy board";
    // Two lines one after the other that no other output prints so (it
    // leaves out a line the others print between them).
    std::set<std::pair<std::string, std::string>> pairs;
    for (size_t t : theirs)
        for (size_t k = 1; k < lines[t].size(); ++k)
            pairs.insert({lines[t][k - 1], lines[t][k]});
    for (size_t k = 1; k < first.size(); ++k) {
        if (pairs.count({first[k - 1], first[k]}) != 0)
            continue;
        bool all = true;
        for (size_t o : mine) {
            bool has = false;
            for (size_t j = 1; j < lines[o].size() && !has; ++j)
                has = lines[o][j - 1] == first[k - 1] && lines[o][j] == first[k];
            all = all && has;
        }
        if (all)
            return what + ", printing \"" + raw[k] + "\" right after \"" + raw[k - 1] + "\"";
    }
    // The step it fails at, or the line it ends with, where no other
    // answer's output shares it.
    std::string step = firstFailedStep(status, p.outs[outs[mine[0]][0]]);
    bool step_apart = status != 0 && !step.empty(), last_apart = !first.empty();
    for (size_t t : theirs) {
        const std::string &out = p.outs[outs[t][0]];
        step_apart = step_apart && firstFailedStep(std::stoi(p.keys[outs[t][0]]), out) != step;
        last_apart = last_apart && (lines[t].empty() || lines[t].back() != first.back());
    }
    if (step_apart)
        return what + " at " + step;
    if (last_apart)
        return what + ", its last line \"" + raw.back() + "\"";
    return what;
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

std::vector<Candidate> candidatesOf(const std::vector<Dictionary> &dicts, const Diagnosis &g,
                                    const Dictionary &taken)
{
    std::vector<Candidate> out;
    for (const Story &s : g.stories)
        for (Entry &e : candidateEntries(dicts[s.dict], s.candidates))
            out.push_back({std::move(e), s.after()});
    if (g.stories.empty())
        for (Entry &e : candidateEntries(taken, g.candidates))
            out.push_back({std::move(e), {}});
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

bool suggestNext(const Dictionary &d, std::vector<Candidate> &cands, const NextOptions &o,
                 NextCommand &out, std::string &err)
{
    out = NextCommand{};
    out.units_now = unitsAmong(cands, allOf(cands.size())).size();
    if (out.units_now <= 1)
        return true;
    std::vector<Probe> probes;
    WorkerPool pool(o.workers);
    if (!runProbes(d.type(), cands, nextCommands(d.type(), o), pool, probes, err))
        return false;
    collapse(cands, probes);
    std::vector<size_t> all = allOf(cands.size());
    int k = bestProbe(cands, probes, all, std::vector<bool>(probes.size(), false));
    if (k < 0)
        return true;
    const Probe &p = probes[(size_t)k];
    out.argv = p.argv;
    // The outputs, grouped by the units they leave and how the run ends.
    std::vector<std::vector<size_t>> split = splitBy(p, all);
    // (Keyed by text: the vector comparison of the cross compiler's library
    // compares too few bytes of wider elements.)
    std::map<std::string, size_t> group_of;
    std::vector<std::vector<size_t>> groups;  // outputs
    for (size_t k = 0; k < split.size(); ++k) {
        std::string key = std::to_string(std::stoi(p.keys[split[k][0]]));
        // Appended apart, not " " + a temporary: GCC 12 at -O3 reports a false overlap there.
        for (size_t u : unitsAmong(cands, split[k])) {
            key += ' ';
            key += std::to_string(u);
        }
        auto [it, fresh] = group_of.emplace(key, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back(k);
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        Answer ans;
        ans.status = std::stoi(p.keys[split[groups[g][0]][0]]);
        ans.shows = showsText(p, split, groups, g, ans.status);
        ans.out = p.outs[split[groups[g][0]][0]];
        ans.outputs = groups[g].size();
        for (size_t k : groups[g])
            ans.candidates.insert(ans.candidates.end(), split[k].begin(), split[k].end());
        ans.units = unitsAmong(cands, ans.candidates);
        ans.defects = weightOf(cands, ans.candidates);
        out.answers.push_back(std::move(ans));
    }
    std::stable_sort(out.answers.begin(), out.answers.end(), [&](const Answer &x, const Answer &y) {
        int rx = likelihood(cands[x.candidates[0]].entry.kind),
            ry = likelihood(cands[y.candidates[0]].entry.kind);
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

// Following the suggested commands on one board, each after the last: a
// node holds the candidates left, each after the runs it made, those of
// them that are planted defects (`truth`: the index of each, -1 for a
// candidate that is not), and the commands used.
struct Follow {
    const Dictionary &d;
    const std::vector<std::vector<std::string>> &cmds;
    WorkerPool &pool;
    const RateTable &rates;
    FirstFix &first_fix;  // with at most one command
    size_t root_units = 0;
    struct Path {
        size_t extra = 0, after_one = 0;
        bool reached = false;
    };
    std::vector<Path> paths;  // by planted defect

    // The planted defects among the candidates are left with them.
    void leaves(const std::vector<Candidate> &cands, const std::vector<int> &truth)
    {
        DefectSet left;
        std::vector<const Entry *> planted;
        for (size_t i = 0; i < cands.size(); ++i) {
            left.add(cands[i].entry);
            if (truth[i] >= 0)
                planted.push_back(&cands[i].entry);
        }
        first_fix.add(d, left, planted, rates);
    }

    bool node(const std::vector<Candidate> &cands, const std::vector<int> &truth,
              std::vector<bool> used, size_t depth, std::string &err)
    {
        std::vector<size_t> all = allOf(cands.size());
        size_t units = unitsAmong(cands, all).size();
        for (int t : truth)
            if (t >= 0 && depth == 1)
                paths[(size_t)t].after_one = units;
        if (depth == 1 || (depth == 0 && units <= 1))
            leaves(cands, truth);
        if (units <= 1) {
            for (int t : truth)
                if (t >= 0)
                    paths[(size_t)t] = {depth, depth == 0 ? units : paths[(size_t)t].after_one,
                                        true};
            return true;
        }
        std::vector<std::vector<std::string>> unused;
        std::vector<size_t> which;
        for (size_t k = 0; k < cmds.size(); ++k) {
            if (!used[k]) {
                unused.push_back(cmds[k]);
                which.push_back(k);
            }
        }
        std::vector<Probe> probes;
        if (!runProbes(d.type(), cands, unused, pool, probes, err))
            return false;
        int k = bestProbe(cands, probes, all, std::vector<bool>(probes.size(), false));
        if (k < 0 && depth == 0)
            leaves(cands, truth);
        if (k < 0) {
            for (int t : truth)
                if (t >= 0)
                    paths[(size_t)t].extra = depth;
            return true;
        }
        used[which[(size_t)k]] = true;
        for (const std::vector<size_t> &group : splitBy(probes[(size_t)k], all)) {
            std::vector<Candidate> next;
            std::vector<int> next_truth;
            bool planted = false;
            for (size_t i : group) {
                next.push_back(cands[i]);
                next.back().before.push_back(unused[(size_t)k]);
                next_truth.push_back(truth[i]);
                planted = planted || truth[i] >= 0;
            }
            if (planted && !node(next, next_truth, used, depth + 1, err))
                return false;
        }
        return true;
    }
};

// The candidates of a class's log: its members after the log's run and,
// with `again`, the defects that print it after an earlier self-test.
void classCandidates(const Dictionary &d, const Dictionary *again, size_t cls,
                     std::vector<Candidate> &cands, std::vector<int> &truth)
{
    for (size_t e : d.members[cls]) {
        truth.push_back((int)cands.size());
        cands.push_back({d.entries[e], {d.setup.argv}});
    }
    if (again == nullptr)
        return;
    for (size_t c : classesAlike(d, cls, *again)) {
        for (size_t e : again->members[c]) {
            truth.push_back(-1);
            Commands before = again->setup.before;
            before.push_back(again->setup.argv);
            cands.push_back({again->entries[e], before});
        }
    }
}

}  // namespace

bool nextFigures(const Dictionary &d, const Dictionary *again, int workers, NextFigures &out,
                 std::string &err, const RateTable &rates)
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
        std::vector<Candidate> cands;
        std::vector<int> truth;
        classCandidates(d, again, c, cands, truth);
        size_t planted = d.members[c].size();
        Follow f{d, cmds, pool, rates, out.first_fix, unitsAmong(cands, allOf(cands.size())).size(),
                 {}};
        f.paths.assign(planted, Follow::Path{0, f.root_units, false});
        if (!f.node(cands, truth, std::vector<bool>(cmds.size(), false), 0, err))
            return false;
        bool stuck = false;
        for (size_t t = 0; t < planted; ++t) {
            const Follow::Path &p = f.paths[t];
            size_t n = cands[t].entry.count;
            stuck = stuck || !p.reached;
            NextCounts *counts[2] = {&out.all, cands[t].entry.isCells() ? nullptr : &out.without_cells};
            for (NextCounts *k : counts) {
                if (k == nullptr)
                    continue;
                k->detected += n;
                k->alone += f.root_units <= 1 ? n : 0;
                k->one_more += p.after_one <= 1 ? n : 0;
                k->three_more += p.after_one <= 3 ? n : 0;
                if (p.reached) {
                    k->reached += n;
                    k->extra_sum += p.extra * n;
                    k->worst = std::max(k->worst, p.extra);
                } else {
                    k->never += n;
                }
            }
        }
        if (!stuck)
            continue;
        std::string names;
        for (size_t i = 0; i < planted && i < 4; ++i)
            joinTo(names, ", ", cands[i].entry.name);
        if (planted > 4)
            names += ", ...";
        std::string unit_names;
        for (size_t u : unitsAmong(cands, allOf(cands.size())))
            joinTo(unit_names, ", ", d.family->units[u].name);
        out.stuck.push_back(names + " (" + unit_names + ")");
    }
    return true;
}

}  // namespace analysis
