// Looking a board's output up in the fault dictionary.
#include <algorithm>
#include <cstring>
#include <set>

#include "analysis/dictionary.h"

namespace analysis {

namespace {

// Lines of a field log: either line end, and a last line without one.
std::vector<std::string> logLines(const std::string &log)
{
    std::vector<std::string> lines = splitLines(log);
    for (std::string &l : lines)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
    return lines;
}

bool allBlank(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
        if (l.find_first_not_of(" \t\f\v") != std::string::npos)
            return false;
    return true;
}

struct Hit {
    size_t cls;
    size_t from, to;  // the log's lines [from, to)
};

void findRuns(const std::vector<std::string> &log, const std::vector<std::string> &run, size_t cls,
              std::vector<Hit> &hits)
{
    if (run.empty() || run.size() > log.size())
        return;
    for (size_t at = 0; at + run.size() <= log.size(); ++at)
        if (std::equal(run.begin(), run.end(), log.begin() + (std::ptrdiff_t)at))
            hits.push_back({cls, at, at + run.size()});
}

// A run whose lines all lie within a longer run's is part of that one.
std::vector<Hit> maximal(const std::vector<Hit> &hits)
{
    std::vector<Hit> out;
    for (const Hit &h : hits) {
        bool inside = false;
        for (const Hit &o : hits)
            if (o.from <= h.from && h.to <= o.to && o.to - o.from > h.to - h.from)
                inside = true;
        if (!inside)
            out.push_back(h);
    }
    return out;
}

void sortByLikelihood(const Dictionary &d, std::vector<size_t> &defects)
{
    std::stable_sort(defects.begin(), defects.end(), [&](size_t a, size_t b) {
        return likelihood(d.defects[a].name) < likelihood(d.defects[b].name);
    });
}

// The log from its first to its last line that the self-test prints on
// this type: the run, with what surrounds it cut away.
std::vector<std::string> runBlock(const Dictionary &d, const std::vector<std::string> &log)
{
    const std::set<std::string> &known = d.known;
    size_t first = log.size(), last = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (known.count(log[i]) == 0)
            continue;
        first = std::min(first, i);
        last = i + 1;
    }
    if (first >= last)
        return {};
    return std::vector<std::string>(log.begin() + (std::ptrdiff_t)first,
                                    log.begin() + (std::ptrdiff_t)last);
}

constexpr size_t NEAREST_CLASSES = 5;
constexpr size_t PAIR_POOL = 40;  // defects whose pairs --pairs runs

// Among outputs as many lines away, the nearer is the one whose lines
// come closer to the log's: each of its lines counts the longest start it
// shares with a line of the log's that it lacks.
size_t closeness(const std::vector<std::string> &diff)
{
    size_t sum = 0;
    for (const std::string &ours : diff) {
        if (ours[0] != '-')
            continue;
        size_t best = 0;
        for (const std::string &theirs : diff) {
            if (theirs[0] != '+')
                continue;
            size_t n = 1;
            while (n < ours.size() && n < theirs.size() && ours[n] == theirs[n])
                ++n;
            best = std::max(best, n - 1);
        }
        sum += best;
    }
    return sum;
}

struct Near {
    size_t cls;
    std::vector<std::string> diff;
    size_t close;
};

std::vector<Near> nearestClasses(const Dictionary &d, const std::vector<std::string> &block)
{
    std::vector<Near> all;
    for (size_t c = 0; c < d.class_out.size(); ++c) {
        std::vector<std::string> diff = lineDiff(d.class_lines[c], block);
        size_t close = closeness(diff);
        all.push_back({c, std::move(diff), close});
    }
    std::stable_sort(all.begin(), all.end(), [](const Near &a, const Near &b) {
        return a.diff.size() != b.diff.size() ? a.diff.size() < b.diff.size() : a.close > b.close;
    });
    return all;
}

}  // namespace

int likelihood(const std::string &name)
{
    // A part that is missing or unseated, then a broken line, then a pin
    // or register bit, then one memory cell; a checksum state is no fault.
    static const struct {
        const char *prefix;
        int rank;
    } kinds[] = {{"absent.", 0}, {"wire.", 1}, {"cell.", 3}};
    if (name.find(".checksum=") != std::string::npos)
        return 4;
    for (const auto &k : kinds)
        if (name.compare(0, strlen(k.prefix), k.prefix) == 0)
            return k.rank;
    return 2;  // a stuck pin or register bit
}

Diagnosis diagnose(const Dictionary &d, const std::string &log)
{
    Diagnosis out;
    std::vector<std::string> lines = logLines(log);
    if (allBlank(lines))
        return out;
    std::vector<std::string> block = runBlock(d, lines);
    if (block.empty()) {
        out.verdict = Verdict::NOT_RUN;
        return out;
    }
    std::vector<Hit> hits;
    for (size_t c = 0; c < d.class_out.size(); ++c)
        findRuns(lines, d.class_lines[c], c, hits);
    hits = maximal(hits);
    if (!hits.empty()) {
        std::set<size_t> classes;
        for (const Hit &h : hits)
            classes.insert(h.cls);
        out.verdict = classes.count(0) != 0 ? Verdict::HEALTHY : Verdict::EXACT;
        std::vector<size_t> defects;
        for (size_t c : classes)
            defects.insert(defects.end(), d.members[c].begin(), d.members[c].end());
        sortByLikelihood(d, defects);
        for (size_t x : defects)
            out.candidates.push_back({{x}, {}});
        return out;
    }
    out.verdict = Verdict::NEAREST;
    std::vector<Near> near = nearestClasses(d, block);
    for (size_t k = 0; k < near.size() && k < NEAREST_CLASSES; ++k) {
        std::vector<size_t> defects = d.members[near[k].cls];
        sortByLikelihood(d, defects);
        if (near[k].cls == 0)
            out.candidates.push_back({{}, near[k].diff});  // the healthy board itself
        for (size_t x : defects)
            out.candidates.push_back({{x}, near[k].diff});
    }
    return out;
}

bool diagnosePairs(const Dictionary &d, const std::string &log, int workers, Diagnosis &out,
                   std::string &err)
{
    out = diagnose(d, log);
    if (out.verdict == Verdict::EMPTY || out.verdict == Verdict::NOT_RUN ||
        out.verdict == Verdict::HEALTHY)
        return true;
    std::vector<std::string> lines = logLines(log), block = runBlock(d, lines);
    // The defects of the classes nearest to the log, none that a healthy
    // board's output hides.
    std::vector<size_t> pool;
    for (const Near &n : nearestClasses(d, block)) {
        if (n.cls == 0)
            continue;
        for (size_t x : d.members[n.cls])
            if (pool.size() < PAIR_POOL)
                pool.push_back(x);
    }
    std::vector<Job> jobs;
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < pool.size(); ++i) {
        for (size_t j = i + 1; j < pool.size(); ++j) {
            jobs.push_back({d.type, {d.defects[pool[i]].name, d.defects[pool[j]].name}, selfTestArgv(d.dbg)});
            pairs.push_back({pool[i], pool[j]});
        }
    }
    std::vector<Outcome> runs;
    if (!runJobs(jobs, workers, runs, err))
        return false;
    size_t best = out.verdict == Verdict::NEAREST && !out.candidates.empty()
                      ? out.candidates[0].diff.size()
                      : 0;
    std::vector<Candidate> exact, nearer;
    for (size_t k = 0; k < runs.size(); ++k) {
        std::vector<Hit> hits;
        findRuns(lines, splitLines(runs[k].out), 0, hits);
        Candidate c{{pairs[k].first, pairs[k].second}, {}};
        if (!hits.empty()) {
            exact.push_back(c);
            continue;
        }
        c.diff = lineDiff(splitLines(runs[k].out), block);
        if (out.verdict == Verdict::NEAREST && c.diff.size() < best)
            nearer.push_back(c);
    }
    if (!exact.empty() && out.verdict == Verdict::NEAREST) {
        out.verdict = Verdict::EXACT;
        out.candidates = exact;
        return true;
    }
    // A single defect is likelier than two: a pair goes before the singles
    // only when it comes strictly nearer, and exact pairs follow exact singles.
    std::stable_sort(nearer.begin(), nearer.end(), [](const Candidate &a, const Candidate &b) {
        return a.diff.size() < b.diff.size();
    });
    if (nearer.size() > 10)
        nearer.resize(10);
    std::vector<Candidate> merged = out.verdict == Verdict::NEAREST ? nearer : std::vector<Candidate>{};
    merged.insert(merged.end(), out.candidates.begin(), out.candidates.end());
    if (out.verdict != Verdict::NEAREST)
        merged.insert(merged.end(), exact.begin(), exact.end());
    out.candidates = merged;
    return true;
}

}  // namespace analysis
