// Runs are cut out of a log's lines of the tool where the dictionaries'
// outputs match them exactly; what lies between is a run no single defect
// prints, looked up by the outputs nearest to it.
#include "analysis/run_match.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/log_commands.h"

namespace analysis {

namespace {


// Each dictionary's classes by their first line, as compared.
struct Index {
    std::vector<std::unordered_map<std::string, std::vector<size_t>>> by_first;
    explicit Index(const std::vector<Dictionary> &dicts)
    {
        for (const Dictionary &d : dicts) {
            by_first.emplace_back();
            for (size_t c = 0; c < d.class_lines.size(); ++c)
                if (!d.class_lines[c].empty())
                    by_first.back()[d.class_lines[c][0]].push_back(c);
        }
    }
};

struct Matcher {
    const std::vector<Dictionary> &dicts;
    const Index &index;
    const std::vector<ToolLine> &lines;
    std::vector<bool> use;  // the dictionaries of commands this log may hold
    // The log's lines as each dictionary compares them.
    std::vector<std::vector<std::string>> masked;

    Matcher(const std::vector<Dictionary> &ds, const Index &ix, const std::vector<ToolLine> &ls,
            std::vector<bool> usable)
        : dicts(ds), index(ix), lines(ls), use(std::move(usable))
    {
        for (const Dictionary &d : dicts) {
            masked.emplace_back();
            for (const ToolLine &t : lines)
                masked.back().push_back(t.partial ? t.text : d.content.mask(t.text));
        }
    }

    // The classes whose whole output the log's lines from `at` are, the
    // longest such; none when no class's is.
    size_t exactAt(size_t at, std::vector<RunFit> &fits) const
    {
        size_t best = 0;
        fits.clear();
        for (size_t d = 0; d < dicts.size(); ++d) {
            if (!use[d])
                continue;
            auto it = index.by_first[d].find(masked[d][at]);
            if (it == index.by_first[d].end() || lines[at].partial)
                continue;
            for (size_t c : it->second) {
                const SharedLines &cl = dicts[d].class_lines[c];
                size_t n = cl.size();
                if (at + n > lines.size() || n < best)
                    continue;
                bool same = true;
                for (size_t k = 0; k < n && same; ++k)
                    same = !lines[at + k].partial && masked[d][at + k] == cl[k];
                if (!same)
                    continue;
                if (n > best) {
                    best = n;
                    fits.clear();
                }
                if (fits.empty() || fits.back().dict != d)
                    fits.push_back({d, {}, true, {}, 0});
                fits.back().classes.push_back(c);
            }
        }
        return best;
    }

    // The log ends within a run: the classes whose output begins with the
    // lines from `at` to the end (the last one perhaps cut short).
    bool cutAt(size_t at, std::vector<RunFit> &fits) const
    {
        fits.clear();
        size_t m = lines.size() - at;
        for (size_t k = at; k < lines.size(); ++k)
            if (!lines[k].known && !lines[k].partial)
                return false;
        for (size_t d = 0; d < dicts.size(); ++d) {
            for (size_t c = 0; use[d] && c < dicts[d].class_lines.size(); ++c) {
                const SharedLines &cl = dicts[d].class_lines[c];
                // A cut last line is the start of the class's line; with no
                // cut line the run goes on past the log's end.
                if (cl.size() < (lines.back().partial ? m : m + 1))
                    continue;
                bool same = true;
                for (size_t k = 0; k < m && same; ++k) {
                    const std::string &got = masked[d][at + k];
                    same = lines[at + k].partial
                               ? cl[k].size() > got.size() && cl[k].compare(0, got.size(), got) == 0
                               : got == cl[k];
                }
                if (!same)
                    continue;
                if (fits.empty() || fits.back().dict != d)
                    fits.push_back({d, {}, true, {}, 0});
                fits.back().classes.push_back(c);
            }
        }
        return !fits.empty();
    }
};

constexpr size_t NEAREST_SHOWN = 5;  // classes shown for a run none prints

// Among outputs as many lines away, the nearer is the one whose lines
// come closer to the log's: each of its lines counts the longest start it
// shares with a line of the log's that it lacks.
size_t closeness(const std::vector<std::string> &diff)
{
    // It orders outputs a few lines away; outputs far away it leaves as they are.
    constexpr size_t FEW = 64;
    if (diff.size() > FEW)
        return 0;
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

bool nearer(const RunFit &a, const RunFit &b)
{
    return a.diff.size() != b.diff.size() ? a.diff.size() < b.diff.size()
                                          : a.closeness > b.closeness;
}

// The classes nearest to a run that none prints: of the dictionaries that
// know most of its lines, those fewest lines away.
std::vector<RunFit> nearestFits(const std::vector<Dictionary> &dicts, const Matcher &m,
                                size_t from, size_t to)
{
    std::vector<size_t> score(dicts.size(), 0);
    for (size_t d = 0; d < dicts.size(); ++d)
        for (size_t k = from; m.use[d] && k < to; ++k)
            score[d] += dicts[d].known.count(m.masked[d][k]);
    size_t top = *std::max_element(score.begin(), score.end());
    std::vector<RunFit> near;
    for (size_t d = 0; d < dicts.size(); ++d) {
        if (score[d] != top || top == 0)
            continue;
        std::vector<std::string> run(m.masked[d].begin() + (std::ptrdiff_t)from,
                                     m.masked[d].begin() + (std::ptrdiff_t)to);
        std::vector<size_t> order(dicts[d].class_lines.size());
        for (size_t c = 0; c < order.size(); ++c)
            order[c] = c;
        auto gap = [&](size_t c) {
            size_t n = dicts[d].class_lines[c].size();
            return n > run.size() ? n - run.size() : run.size() - n;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return gap(a) < gap(b); });
        std::vector<RunFit> mine;
        for (size_t c : order) {
            // No diff is shorter than the lengths it must make up.
            if (mine.size() >= NEAREST_SHOWN && gap(c) > mine.back().diff.size())
                break;
            RunFit f{d, {c}, false, lineDiff(dicts[d].class_lines[c], run), 0};
            f.closeness = closeness(f.diff);
            mine.push_back(std::move(f));
            std::stable_sort(mine.begin(), mine.end(), nearer);
            if (mine.size() > NEAREST_SHOWN)
                mine.pop_back();
        }
        near.insert(near.end(), mine.begin(), mine.end());
    }
    std::stable_sort(near.begin(), near.end(), nearer);
    if (near.size() > NEAREST_SHOWN)
        near.resize(NEAREST_SHOWN);
    return near;
}

LogRun makeRun(size_t log, const std::vector<ToolLine> &lines, size_t from, size_t to)
{
    LogRun r;
    r.log = log;
    r.first = lines[from].number;
    r.last = lines[to - 1].last;
    for (size_t k = from; k < to; ++k)
        r.lines.push_back(lines[k].text);
    r.last_line_cut = lines[to - 1].partial;
    return r;
}

// The self-test's dictionaries, and those of the other command lines this
// log shows: a dump of one device is no evidence about another. Each run
// is looked up as on a fresh board.
std::vector<bool> usableFor(const std::vector<Dictionary> &dicts, const LogText &log)
{
    std::vector<bool> use(dicts.size(), false);
    for (size_t d = 0; d < dicts.size(); ++d) {
        // Runs after others are looked up in order on one board (onOneBoard).
        if (!dicts[d].setup.before.empty())
            continue;
        if (dicts[d].setup.dbg >= 0) {
            use[d] = true;
            continue;
        }
        const boardsim::Family *f = dicts[d].family;
        std::vector<size_t> devices(f->seeprom_sizes, f->seeprom_sizes + f->seeproms);
        for (const std::vector<std::string> &argv : log.commands(devices))
            use[d] = use[d] || argv == dicts[d].setup.argv;
    }
    return use;
}

}  // namespace

std::vector<LogRun> runsOf(size_t log, const std::vector<ToolLine> &lines,
                           const std::vector<Dictionary> &dicts, const LogText &text)
{
    Index index(dicts);
    Matcher m(dicts, index, lines, usableFor(dicts, text));
    std::vector<LogRun> runs;
    std::vector<RunFit> fits;
    for (size_t at = 0; at < lines.size();) {
        if (size_t n = m.exactAt(at, fits)) {
            runs.push_back(makeRun(log, lines, at, at + n));
            runs.back().fits = fits;
            at += n;
            continue;
        }
        if (m.cutAt(at, fits)) {
            runs.push_back(makeRun(log, lines, at, lines.size()));
            runs.back().fits = fits;
            runs.back().cut = true;
            break;
        }
        // Up to where an exact run starts.
        size_t next = at + 1;
        std::vector<RunFit> ignored;
        while (next < lines.size() && !(lines[next].known && m.exactAt(next, ignored) > 0))
            ++next;
        runs.push_back(makeRun(log, lines, at, next));
        runs.back().fits = nearestFits(dicts, m, at, next);
        at = next;
    }
    return runs;
}


std::set<std::string> typesOf(const std::vector<Dictionary> &dicts, const LogRun &r)
{
    std::set<std::string> out;
    for (const RunFit &f : r.fits)
        out.insert(dicts[f.dict].type());
    return out;
}

// The defects that print a run, on boards of one type: every class of
// an exact fit, or the nearest class of those that fit.
DefectSet runDefects(const std::vector<Dictionary> &dicts, const LogRun &r, const std::string &type)
{
    DefectSet s;
    const RunFit *nearest = nullptr;
    for (const RunFit &f : r.fits)
        if (!f.exact && dicts[f.dict].type() == type && (nearest == nullptr || nearer(f, *nearest)))
            nearest = &f;
    for (const RunFit &f : r.fits) {
        const Dictionary &d = dicts[f.dict];
        if (d.type() != type || (!f.exact && (nearer(*nearest, f) || nearer(f, *nearest))))
            continue;
        for (size_t c : f.classes)
            for (size_t e : d.members[c])
                s.add(d.entries[e]);
    }
    return s;
}

}  // namespace analysis
