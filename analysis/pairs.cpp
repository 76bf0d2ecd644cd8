/*
 * Looks for two defects that together explain one logged run: classes of the dictionary are scored
 * by the lines they share with the log, their entries are cut to a pool, and each pair from the
 * pool is simulated as one job. Log and simulated output pass through the same dictionary mask,
 * and a pair is kept only when all lines match in order. Class 0 is the healthy output that the
 * log and the other classes are diffed against.
 */
#include "analysis/pairs.h"

#include <algorithm>
#include <map>
#include <set>

namespace analysis {

namespace {

// A set, so a line added several times counts once and its position is lost.
std::set<std::string> added(const std::vector<std::string> &diff)
{
    std::set<std::string> out;
    for (const std::string &l : diff)
        if (l[0] == '+')
            out.insert(l.substr(1));
    return out;
}

std::vector<std::string> masked(const Dictionary &d, const std::string &out)
{
    std::vector<std::string> lines = splitLines(out);
    for (std::string &l : lines)
        l = d.content.mask(cleanLine(l));
    return lines;
}

}  // namespace

bool tryPairs(const Dictionary &d, const LogRun &run, size_t pool, int workers, PairsResult &out,
              std::string &err)
{
    out = PairsResult{};
    std::vector<std::string> log;
    for (const std::string &l : run.lines)
        log.push_back(d.content.mask(l));
    const std::vector<std::string> &healthy = d.class_lines[0];
    std::set<std::string> seen = added(lineDiff(healthy, log));
    // Each class by the lines the log adds that it adds too, a line that
    // few classes add counting for more than one that many do ("Embedded
    // VPD Memory Test Failed").
    std::vector<std::set<std::string>> adds(d.class_lines.size());
    std::map<std::string, size_t> classes_adding;
    for (size_t c = 1; c < d.class_lines.size(); ++c) {
        adds[c] = added(lineDiff(healthy, d.class_lines[c]));
        for (const std::string &l : adds[c])
            ++classes_adding[l];
    }
    std::vector<std::pair<double, size_t>> classes;  // score, class
    for (size_t c = 1; c < d.class_lines.size(); ++c) {
        double score = 0;
        // A shared line that four classes add gives each 0.25, one that a single class adds gives
        // 1; a class sharing none scores 0 and is dropped.
        for (const std::string &l : adds[c])
            if (seen.count(l) != 0)
                score += 1.0 / (double)classes_adding[l];
        if (score > 0)
            classes.push_back({score, c});
    }
    std::stable_sort(classes.begin(), classes.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<size_t> entries;
    for (const auto &[score, c] : classes) {
        std::vector<size_t> m = d.members[c];
        std::stable_sort(m.begin(), m.end(), [&](size_t a, size_t b) {
            return likelihood(d.entries[a].kind) < likelihood(d.entries[b].kind);
        });
        entries.insert(entries.end(), m.begin(), m.end());
    }
    out.could = entries.size();
    // The cut bounds the work, as n entries make n(n-1)/2 jobs: 40 make 780. It comes after the
    // sorting so that the best-scoring classes stay.
    if (entries.size() > pool)
        entries.resize(pool);
    out.pool = entries.size();
    std::vector<Job> jobs;
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
            jobs.push_back({d.type(),
                            {d.entries[entries[i]].defect(0), d.entries[entries[j]].defect(0)},
                            d.setup.argv, d.setup.before});
            // Kept in step with jobs, since the result at index k is read back as that of
            // pairs[k].
            pairs.push_back({entries[i], entries[j]});
        }
    }
    std::vector<Outcome> runs;
    if (!runJobs(jobs, workers, runs, err))
        return false;
    for (size_t k = 0; k < runs.size(); ++k)
        if (masked(d, runs[k].out) == log)
            out.exact.push_back(pairs[k]);
    auto rank = [&](const std::pair<size_t, size_t> &p) {
        const Entry &a = d.entries[p.first], &b = d.entries[p.second];
        return likelihood(a.kind) + likelihood(b.kind);
    };
    // The lowest sum comes first; ties keep the pool's order, so better-scoring classes still
    // lead.
    std::stable_sort(out.exact.begin(), out.exact.end(),
                     [&](const auto &a, const auto &b) { return rank(a) < rank(b); });
    return true;
}

}  // namespace analysis
