// The runs in order on one board: the histories of the board that explain
// the logs, each run on a board that made the runs before it.
#include <algorithm>

#include "analysis/diagnosis.h"

namespace analysis {

// ---- the runs in order on one board --------------------------------------------------
//
// Each history of the board and each command line a run may be of make a
// story: the dictionary of each run on a board that made the runs before
// it, and the defects every one of them holds for its run.

namespace {

// Command-line choices tried for the runs (a run that fits several levels
// alike, a dump whose device is not in sight), before the histories.
constexpr size_t MOST_CHOICES = 16;

// The setups a run may be of on this type: those of its exact fits, else
// those of its nearest ones.
std::vector<Setup> choicesOf(const std::vector<Dictionary> &dicts, const LogRun &r,
                             const std::string &type)
{
    bool exact = false;
    size_t nearest = SIZE_MAX;
    for (const RunFit &f : r.fits) {
        if (dicts[f.dict].type() != type)
            continue;
        exact = exact || f.exact;
        if (!f.exact)
            nearest = std::min(nearest, f.diff.size());
    }
    std::vector<Setup> out;
    for (const RunFit &f : r.fits) {
        const Dictionary &d = dicts[f.dict];
        if (d.type() != type || (exact ? !f.exact : f.diff.size() != nearest))
            continue;
        Setup s = d.setup;
        s.before.clear();
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    }
    return out;
}

// Whether class c prints the run, its lines compared as d compares them;
// a run the log ends within begins the class's output.
bool prints(const Dictionary &d, size_t c, const LogRun &r)
{
    const SharedLines &cl = d.class_lines[c];
    size_t m = r.lines.size();
    if (r.last_line_cut ? cl.size() < m : r.cut ? cl.size() <= m : cl.size() != m)
        return false;
    for (size_t k = 0; k < m; ++k) {
        if (r.last_line_cut && k + 1 == m) {
            const std::string &got = r.lines[k];
            if (cl[k].size() <= got.size() || cl[k].compare(0, got.size(), got) != 0)
                return false;
        } else if (cl[k] != d.content.mask(r.lines[k])) {
            return false;
        }
    }
    return true;
}

size_t findSetup(const std::vector<Dictionary> &dicts, const Setup &s)
{
    for (size_t i = 0; i < dicts.size(); ++i)
        if (dicts[i].setup == s && !dicts[i].partial)
            return i;
    return SIZE_MAX;
}

// The dictionaries of the setups wanted that dicts lacks, taken from the
// cache or made, and added in the order wanted: a diagnosis finds them
// where it would have made them.
bool addDictionaries(std::vector<Dictionary> &dicts, const std::vector<Setup> &wanted,
                     int workers, std::string &err, DictionaryCache *cache)
{
    std::vector<Setup> missing, to_make;
    std::vector<size_t> kept;  // by missing setup: its index in the cache, or SIZE_MAX
    for (const Setup &s : wanted) {
        if (findSetup(dicts, s) != SIZE_MAX ||
            std::find(missing.begin(), missing.end(), s) != missing.end())
            continue;
        missing.push_back(s);
        kept.push_back(cache == nullptr ? SIZE_MAX : findSetup(cache->kept, s));
        if (kept.back() == SIZE_MAX)
            to_make.push_back(s);
    }
    std::vector<Dictionary> made;
    if (!buildDictionaries(to_make, workers, made, err))
        return false;
    if (cache != nullptr)
        cache->made += made.size();
    size_t next_made = 0;
    for (size_t i = 0; i < missing.size(); ++i)
        dicts.push_back(kept[i] == SIZE_MAX ? std::move(made[next_made++])
                                            : std::move(cache->kept[kept[i]]));
    std::sort(kept.rbegin(), kept.rend());
    for (size_t k : kept)
        if (k != SIZE_MAX)
            cache->kept.erase(cache->kept.begin() + (long)k);
    return true;
}

// A story to try: its history and each run's setup, the runs before it
// among its `before`.
struct Try {
    Commands history;
    std::vector<Setup> runs;
};

std::vector<Try> triesFrom(const std::vector<std::vector<Setup>> &choices, size_t from)
{
    std::vector<std::vector<Setup>> combos = {{}};
    for (size_t i = from; i < choices.size(); ++i) {
        std::vector<std::vector<Setup>> next;
        for (const std::vector<Setup> &c : combos) {
            for (const Setup &s : choices[i]) {
                if (next.size() == MOST_CHOICES)
                    break;
                next.push_back(c);
                next.back().push_back(s);
            }
        }
        combos = std::move(next);
    }
    std::vector<Try> out;
    for (const std::vector<Setup> &combo : combos) {
        for (const Commands &h : historiesBefore(combo[0])) {
            Try t{h, {}};
            Commands before = h;
            for (Setup s : combo) {
                s.before = before;
                before.push_back(s.argv);
                t.runs.push_back(std::move(s));
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

// The stories of the tries that explain the runs from `from` on. The first
// run's dictionaries are whole (looked up again by later diagnoses); each
// later run's is made for the defects its story still holds.
bool tellStories(std::vector<Dictionary> &dicts, Diagnosis &g, size_t from,
                 const std::vector<Try> &tries, int workers, std::vector<Story> &stories,
                 bool &shows, std::string &err, DictionaryCache *cache)
{
    std::vector<Setup> first;
    for (const Try &t : tries)
        first.push_back(t.runs[0]);
    if (!addDictionaries(dicts, first, workers, err, cache))
        return false;
    std::vector<DefectSet> left(tries.size());
    std::vector<std::vector<std::pair<size_t, size_t>>> classes(tries.size());  // dictionary, class
    std::vector<size_t> dict(tries.size());
    for (size_t t = 0; t < tries.size(); ++t)
        dict[t] = findSetup(dicts, tries[t].runs[0]);
    for (size_t k = 0; k < tries[0].runs.size(); ++k) {
        if (k > 0) {
            std::vector<Setup> setups;
            std::vector<const DefectSet *> only;
            std::vector<size_t> of;
            for (size_t t = 0; t < tries.size(); ++t) {
                if (left[t].empty())
                    continue;
                setups.push_back(tries[t].runs[k]);
                only.push_back(&left[t]);
                of.push_back(t);
            }
            std::vector<Dictionary> made;
            if (!buildDictionaries(setups, workers, made, err, nullptr, nullptr, &only))
                return false;
            for (size_t i = 0; i < made.size(); ++i) {
                dicts.push_back(std::move(made[i]));
                dict[of[i]] = dicts.size() - 1;
            }
        }
        for (size_t t = 0; t < tries.size(); ++t) {
            if (k > 0 && left[t].empty())
                continue;
            const Dictionary &d = dicts[dict[t]];
            DefectSet here;
            for (size_t c = 0; c < d.class_lines.size(); ++c) {
                if (!prints(d, c, g.runs[from + k]))
                    continue;
                if (classes[t].size() == k)
                    classes[t].push_back({dict[t], c});
                for (size_t e : d.members[c])
                    here.add(d.entries[e]);
            }
            if (k == 0)
                left[t] = std::move(here);
            else
                left[t].intersect(here);
        }
    }
    for (size_t t = 0; t < tries.size(); ++t) {
        if (left[t].empty())
            continue;
        Story s{tries[t].history, {}, dict[t], std::move(left[t])};
        for (const Setup &r : tries[t].runs)
            s.runs.push_back(r.argv);
        for (size_t k = 0; k < classes[t].size(); ++k) {
            LogRun &r = g.runs[from + k];
            shows = shows || classes[t][k].second != 0;
            if (r.in_order_dict < 0) {
                r.in_order_dict = (int)classes[t][k].first;
                r.in_order_class = classes[t][k].second;
            }
        }
        stories.push_back(std::move(s));
    }
    return true;
}

}  // namespace

Commands Story::after() const
{
    Commands all = history;
    all.insert(all.end(), runs.begin(), runs.end());
    return all;
}

std::vector<Commands> historiesBefore(const Setup &first)
{
    return {{}, {selfTestArgv(first.dbg >= 0 ? first.dbg : 0)}};
}

bool onOneBoard(std::vector<Dictionary> &dicts, const std::vector<LogText> &logs, Diagnosis &g,
                int workers, std::string &err, DictionaryCache *cache)
{
    if (g.runs.empty() || g.type.empty())
        return true;
    size_t n = g.runs.size();
    std::vector<std::vector<Setup>> choices(n);
    for (size_t i = 0; i < n; ++i) {
        choices[i] = choicesOf(dicts, g.runs[i], g.type);
        if (choices[i].empty())
            return true;  // a run that fits only another type: no story of this one
    }
    for (size_t from = 0; from < n; ++from) {
        bool failing = std::any_of(g.failing.begin(), g.failing.end(),
                                   [&](size_t i) { return i >= from; });
        if (from > 0 && !failing)
            break;
        // A failing run left out would be a failure no defect of the
        // board explains: the runs are of two boards, or two defects.
        if (from > 0 && !g.runs[from - 1].healthy()) {
            std::vector<std::string> parts;
            for (size_t i : g.failing)
                parts.push_back(where(logs, g.runs[i]));
            apart(g, "no one defect prints the failing runs in order on one board: " +
                         listOf(parts));
            return true;
        }
        std::vector<Try> tries = triesFrom(choices, from);
        std::vector<Story> stories;
        bool shows = false;  // some run taken prints other than a healthy board's
        if (!tellStories(dicts, g, from, tries, workers, stories, shows, err, cache))
            return false;
        if (stories.empty())
            continue;
        g.candidates = DefectSet{};
        for (const Story &s : stories)
            g.candidates.unite(s.candidates);
        g.stories = std::move(stories);
        g.verdict = shows ? Verdict::EXACT : Verdict::HEALTHY;
        // A whole dictionary of the type: each story's last one holds its own defects only.
        g.units = shows ? unitsOf(dicts[findSetup(dicts, choices[from][0])], g.candidates)
                        : std::vector<UnitCandidates>{};
        if (from > 0)
            g.notes.push_back("no one defect prints the runs before " + where(logs, g.runs[from]) +
                              " and those after in order on one board; the runs from there on "
                              "are taken (the defect came after the healthy runs before)");
        return true;
    }
    g.notes.push_back("no one defect prints the runs in order on one board, fresh or after an "
                      "earlier self-test; each run is looked up as on a fresh board");
    return true;
}

void keepWhole(std::vector<Dictionary> &dicts, DictionaryCache &cache)
{
    for (Dictionary &d : dicts)
        if (!d.partial)
            cache.kept.push_back(std::move(d));
    dicts.clear();
}

bool diagnoseLogs(const std::vector<LogText> &logs, const Ask &ask, int workers,
                  std::vector<Dictionary> &dicts, Diagnosis &g, std::string &err,
                  DictionaryCache *cache)
{
    if (!addDictionaries(dicts, setupsFor(logs, ask), workers, err, cache))
        return false;
    g = diagnose(dicts, logs, ask);
    if (!onOneBoard(dicts, logs, g, workers, err, cache))
        return false;
    // A verdict names a unit, or says the board is healthy.
    if ((g.verdict == Verdict::EXACT || g.verdict == Verdict::NEAREST) && g.units.empty()) {
        std::vector<std::string> parts;
        for (size_t i : g.failing)
            parts.push_back(where(logs, g.runs[i]));
        apart(g, "no one defect of a " + g.type + " board prints " + listOf(parts));
    }
    return true;
}

}  // namespace analysis
