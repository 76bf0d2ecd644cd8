// A log is read as lines the tool prints, each perhaps after a prefix of
// the console's (a prompt, a timestamp); runs are cut out of it where the
// dictionaries' outputs match it exactly, and what lies between is a run
// no single defect prints, diagnosed by the outputs nearest to it.
#include "analysis/diagnosis.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analysis/log_commands.h"
#include "analysis/tool_lines.h"
#include "analysis/tool_run.h"

namespace analysis {

namespace {

// ---- matching runs ------------------------------------------------------------------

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
                const std::vector<std::string> &cl = dicts[d].class_lines[c];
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
                const std::vector<std::string> &cl = dicts[d].class_lines[c];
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

std::vector<LogRun> runsOf(size_t log, const std::vector<ToolLine> &lines,
                           const std::vector<Dictionary> &dicts, const Index &index,
                           std::vector<bool> use)
{
    Matcher m(dicts, index, lines, std::move(use));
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

// ---- candidates ------------------------------------------------------------------------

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

const Dictionary *dictOfType(const std::vector<Dictionary> &dicts, const std::string &type)
{
    for (const Dictionary &d : dicts)
        if (d.type() == type)
            return &d;
    return nullptr;
}

constexpr size_t ASIDE_SHOWN = 3;   // lines set aside shown in the note
constexpr size_t ASIDE_WIDTH = 60;  // of each, the characters shown

// The text as a terminal can show it: a byte that is no part of a UTF-8
// character (a CP1252 prompt's) or a control character becomes "?".
std::string printable(const std::string &t)
{
    std::string out;
    for (size_t i = 0; i < t.size();) {
        unsigned char c = (unsigned char)t[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= t.size() && (c >= 0x20 || c == '\t') && c != 0x7f;
        for (size_t k = 1; ok && k < n; ++k)
            ok = ((unsigned char)t[i + k] >> 6) == 2;
        if (ok) {
            out.append(t, i, n);
            i += n;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

void noteAside(const std::string &name, const LogLines &lines, std::vector<std::string> &notes)
{
    if (lines.joined > 0)
        notes.push_back(name + ": " + std::to_string(lines.joined) + " line" +
                        (lines.joined == 1 ? " the console cut is" : "s the console cut are") +
                        " put back together");
    if (lines.aside.empty())
        return;
    size_t n = lines.aside.size();
    std::string shown;
    for (size_t k = 0; k < n && k < ASIDE_SHOWN; ++k) {
        std::string t = lines.aside_text[k];
        if (t.size() > ASIDE_WIDTH)
            t = t.substr(0, ASIDE_WIDTH) + "...";
        t = printable(t);
        joinTo(shown, ", ", "line " + std::to_string(lines.aside[k]) + " \"" + t + "\"");
    }
    notes.push_back(name + ": " + std::to_string(n) + (n == 1 ? " line is" : " lines are") +
                    " not the tool's and set aside: " + shown + (n > ASIDE_SHOWN ? ", ..." : ""));
}

std::string linesText(const LogRun &r)
{
    return "lines " + std::to_string(r.first) + "-" + std::to_string(r.last);
}

// "a.log lines 1-64"
std::string where(const std::vector<LogText> &logs, const LogRun &r)
{
    return logs[r.log].name + " " + linesText(r);
}

// "a, b and c"
std::string listOf(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// No one board explains the runs: the verdict says so, and names no unit.
Diagnosis &apart(Diagnosis &g, const std::string &why)
{
    g.verdict = Verdict::APART;
    g.apart = why;
    g.candidates = DefectSet{};
    g.units.clear();
    g.stories.clear();
    return g;
}

}  // namespace

std::vector<UnitCandidates> unitsOf(const Dictionary &d, const DefectSet &s)
{
    std::vector<UnitCandidates> units;
    auto add = [&](size_t unit, size_t n, int rank) {
        for (UnitCandidates &u : units) {
            if (u.unit == unit) {
                u.defects += n;
                u.rank = std::min(u.rank, rank);
                return;
            }
        }
        units.push_back({unit, n, rank});
    };
    for (const Entry &e : d.entries) {
        if (e.isCells())
            continue;
        if (s.singles.count(e.name) != 0)
            add(e.unit, 1, likelihood(e.kind));
    }
    for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
        size_t n = 0;
        for (const auto &[key, bytes] : s.cells)
            if (std::get<0>(key) == c.image)
                n += rangeCount(bytes);
        if (n > 0)
            add(c.unit, n, likelihood(boardsim::DefectKind::CELL));
    }
    std::stable_sort(units.begin(), units.end(), [](const UnitCandidates &a, const UnitCandidates &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.defects > b.defects;
    });
    return units;
}

bool LogRun::healthy() const
{
    for (const RunFit &f : fits)
        if (!f.exact || f.classes.size() != 1 || f.classes[0] != 0)
            return false;
    return !fits.empty();
}

int likelihood(boardsim::DefectKind kind)
{
    // A part that is missing or unseated, then a broken line, then a pin
    // or register bit, then one memory cell; a checksum state is no fault.
    switch (kind) {
    case boardsim::DefectKind::ABSENT: return 0;
    case boardsim::DefectKind::OPEN_WIRE: return 1;
    case boardsim::DefectKind::STUCK_BIT: case boardsim::DefectKind::ID_STRAP: return 2;
    case boardsim::DefectKind::CELL: return 3;
    case boardsim::DefectKind::CHECKSUM: return 4;
    }
    return 2;
}

int likelihood(const std::string &name)
{
    static const struct {
        const char *prefix;
        boardsim::DefectKind kind;
    } kinds[] = {{"absent.", boardsim::DefectKind::ABSENT},
                 {"wire.", boardsim::DefectKind::OPEN_WIRE},
                 {"cell.", boardsim::DefectKind::CELL}};
    if (name.find(".checksum=") != std::string::npos)
        return likelihood(boardsim::DefectKind::CHECKSUM);
    for (const auto &k : kinds)
        if (name.compare(0, strlen(k.prefix), k.prefix) == 0)
            return likelihood(k.kind);
    return likelihood(boardsim::DefectKind::STUCK_BIT);
}

std::vector<size_t> entriesIn(const Dictionary &d, const DefectSet &s)
{
    std::vector<size_t> out;
    for (size_t e = 0; e < d.entries.size(); ++e) {
        const Entry &x = d.entries[e];
        bool in = !x.isCells() ? s.singles.count(x.name) != 0 : false;
        if (x.isCells()) {
            auto it = s.cells.find({x.image, x.bit, x.value});
            in = it != s.cells.end() && !rangeIntersection(it->second, x.bytes).empty();
        }
        if (in)
            out.push_back(e);
    }
    std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) {
        return likelihood(d.entries[a].kind) < likelihood(d.entries[b].kind);
    });
    return out;
}

namespace {

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// How many lines of a healthy run a log shows in a row from line `at`,
// compared by shape, a prefix before each allowed.
size_t healthyPrefix(const std::vector<std::string> &log, size_t at,
                     const std::vector<std::string> &healthy)
{
    size_t n = 0;
    while (at + n < log.size() && n < healthy.size() && endsWith(log[at + n], healthy[n]))
        ++n;
    return n;
}

// Of the self-test's levels and types, those whose healthy run each log
// follows furthest before it departs from it: a failing run prints what a
// healthy one does up to its failure, and the levels differ in what they
// print from the start. The dictionaries of the others need not be made.
std::vector<Setup> likelySetups(const std::vector<LogText> &logs, const std::vector<Setup> &setups,
                              bool &followed)
{
    followed = false;
    std::vector<std::vector<std::string>> healthy;
    for (const Setup &s : setups) {
        boardsim::Board b;
        healthy.emplace_back();
        if (!boardsim::makeBoard(s.type, b))
            continue;
        for (const std::string &l : splitLines(runTool(b, s.argv).out))
            healthy.back().push_back(lineShape(cleanLine(l)));
    }
    std::vector<bool> keep(setups.size(), false);
    for (const LogText &t : logs) {
        std::vector<std::string> log;
        for (const std::string &l : t.lines().lines)
            if (!l.empty())
                log.push_back(lineShape(l));
        // Each run of the log (one at -dbg 0, the next at -dbg 1) is of the
        // levels that follow it furthest from where it starts.
        bool any = false;
        std::vector<size_t> n(setups.size());
        for (size_t at = 0; at < log.size(); ++at) {
            for (size_t s = 0; s < setups.size(); ++s)
                n[s] = healthyPrefix(log, at, healthy[s]);
            size_t best = setups.empty() ? 0 : *std::max_element(n.begin(), n.end());
            any = any || best > 0;
            for (size_t s = 0; s < setups.size() && best > 0; ++s)
                keep[s] = keep[s] || n[s] == best;
        }
        followed = followed || any;
        // A log that follows no healthy run from its first line (a board
        // that is not identified prints the same at every level below 3)
        // is looked up at the levels that cost little.
        for (size_t s = 0; s < setups.size() && !any; ++s)
            keep[s] = keep[s] || setups[s].dbg <= 1;
    }
    std::vector<Setup> out;
    for (size_t s = 0; s < setups.size(); ++s)
        if (keep[s])
            out.push_back(setups[s]);
    return out;
}

}  // namespace

std::vector<Setup> setupsFor(const std::vector<LogText> &logs, const Ask &ask, bool *followed)
{
    std::vector<std::string> types = ask.types.empty() ? boardsim::boardTypes() : ask.types;
    std::vector<Setup> levels;
    for (const std::string &t : types)
        for (int dbg = 0; dbg <= 3; ++dbg)
            if (ask.dbg < 0 || ask.dbg == dbg)
                levels.push_back(selfTestSetup(t, dbg));
    bool follows = false;
    std::vector<Setup> out = likelySetups(logs, levels, follows);
    if (followed != nullptr)
        *followed = follows;
    for (const LogText &l : logs) {
        for (const std::string &t : types) {
            const boardsim::Family *f = boardsim::findFamily(t);
            std::vector<size_t> devices(f->seeprom_sizes, f->seeprom_sizes + f->seeproms);
            for (const std::vector<std::string> &argv : l.commands(devices)) {
                if (argv[0] == "corvanEnetSel" && t.compare(0, 6, "corvan") != 0)
                    continue;
                Setup s{t, argv, -1, {}};
                if (std::find(out.begin(), out.end(), s) == out.end())
                    out.push_back(s);
            }
        }
    }
    return out;
}

const FieldLog &LogText::lines() const
{
    if (read == nullptr)
        read = std::make_shared<ReadLog>(ReadLog{readFieldLog(text), {}});
    return read->lines;
}

const std::vector<std::vector<std::string>> &LogText::commands(const std::vector<size_t> &devices) const
{
    const FieldLog &log = lines();
    auto it = read->commands.find(devices);
    if (it == read->commands.end())
        it = read->commands.emplace(devices, otherCommands(log, devices)).first;
    return it->second;
}

Diagnosis diagnose(const std::vector<Dictionary> &dicts, const std::vector<LogText> &logs,
                   const Ask &ask)
{
    Diagnosis g;
    Vocabulary vocab(dicts);
    Index index(dicts);
    bool any_line = false;
    for (size_t l = 0; l < logs.size(); ++l) {
        LogLines lines = toolLines(logs[l].lines(), vocab);
        any_line = any_line || !lines.tool.empty() || !lines.aside.empty();
        for (const std::string &n : logs[l].notes)
            g.notes.push_back(logs[l].name + ": " + n);
        std::vector<LogRun> runs = runsOf(l, lines.tool, dicts, index, usableFor(dicts, logs[l]));
        if (!runs.empty())
            noteAside(logs[l].name, lines, g.notes);
        g.runs.insert(g.runs.end(), runs.begin(), runs.end());
    }
    if (g.runs.empty()) {
        g.verdict = any_line ? Verdict::NOT_RUN : Verdict::EMPTY;
        return g;
    }
    // One board: the types every run fits, else those of the failing runs.
    std::set<std::string> types;
    bool first = true;
    for (const LogRun &r : g.runs) {
        std::set<std::string> t = typesOf(dicts, r);
        if (first)
            types = t;
        else {
            std::set<std::string> both;
            for (const std::string &x : types)
                if (t.count(x) != 0)
                    both.insert(x);
            types = both;
        }
        first = false;
    }
    if (types.empty()) {
        // Runs of one type each, and no type of them all.
        std::vector<std::string> parts;
        for (const LogRun &r : g.runs) {
            std::string of;
            for (const std::string &t : boardsim::boardTypes())
                if (typesOf(dicts, r).count(t) != 0)
                    joinTo(of, " or ", t);
            parts.push_back(where(logs, r) + " (" + of + ")");
        }
        return apart(g, "runs of different board types: " + listOf(parts));
    }
    for (const std::string &t : boardsim::boardTypes()) {
        if (types.count(t) == 0)
            continue;
        if (g.type.empty())
            g.type = t;
        else
            g.other_types.push_back(t);
    }
    for (const std::string &t : g.other_types)
        g.notes.push_back("the runs fit a " + t + " board as well; --type " + t +
                          " gives its candidates");
    if (!ask.types.empty() && std::find(ask.types.begin(), ask.types.end(), g.type) == ask.types.end())
        g.notes.push_back("no run fits a " + ask.types[0] + " board");
    for (size_t i = 0; i < g.runs.size(); ++i) {
        LogRun &r = g.runs[i];
        if (r.last_line_cut)
            g.notes.push_back(logs[r.log].name + ": line " + std::to_string(r.last) +
                              " is cut short: \"" + r.lines.back() + "\"");
        else if (r.cut)
            g.notes.push_back(logs[r.log].name + ": the log ends before the run of " +
                              linesText(r) + " does");
        if (!r.healthy())
            g.failing.push_back(i);
    }
    const Dictionary *d = dictOfType(dicts, g.type);
    if (g.failing.empty()) {
        g.verdict = Verdict::HEALTHY;
        for (const RunFit &f : g.runs.back().fits)
            if (dicts[f.dict].type() == g.type)
                for (size_t e : dicts[f.dict].members[0])
                    g.candidates.add(dicts[f.dict].entries[e]);
        return g;
    }
    // One defect behind every failing run of the board.
    bool nearest = false;
    for (size_t k = 0; k < g.failing.size(); ++k) {
        const LogRun &r = g.runs[g.failing[k]];
        for (const RunFit &f : r.fits)
            nearest = nearest || (!f.exact && dicts[f.dict].type() == g.type);
        DefectSet s = runDefects(dicts, r, g.type);
        if (k == 0) {
            g.candidates = s;
            continue;
        }
        DefectSet both = g.candidates;
        both.intersect(s);
        if (both.empty()) {
            std::vector<std::string> parts;
            for (size_t i : g.failing)
                parts.push_back(where(logs, g.runs[i]));
            return apart(g, "no one defect prints every failing run: " + listOf(parts));
        }
        g.candidates = both;
    }
    g.verdict = nearest ? Verdict::NEAREST : Verdict::EXACT;
    if (d != nullptr)
        g.units = unitsOf(*d, g.candidates);
    return g;
}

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
    const std::vector<std::string> &cl = d.class_lines[c];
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

// The dictionaries of the setups wanted that dicts lacks, made and added.
bool addDictionaries(std::vector<Dictionary> &dicts, const std::vector<Setup> &wanted,
                     int workers, std::string &err)
{
    std::vector<Setup> missing;
    for (const Setup &s : wanted)
        if (findSetup(dicts, s) == SIZE_MAX &&
            std::find(missing.begin(), missing.end(), s) == missing.end())
            missing.push_back(s);
    std::vector<Dictionary> made;
    if (!buildDictionaries(missing, workers, made, err))
        return false;
    for (Dictionary &d : made)
        dicts.push_back(std::move(d));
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
                 bool &shows, std::string &err)
{
    std::vector<Setup> first;
    for (const Try &t : tries)
        first.push_back(t.runs[0]);
    if (!addDictionaries(dicts, first, workers, err))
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
                int workers, std::string &err)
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
        if (!tellStories(dicts, g, from, tries, workers, stories, shows, err))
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

bool diagnoseLogs(const std::vector<LogText> &logs, const Ask &ask, int workers,
                  std::vector<Dictionary> &dicts, Diagnosis &g, std::string &err)
{
    if (!addDictionaries(dicts, setupsFor(logs, ask), workers, err))
        return false;
    g = diagnose(dicts, logs, ask);
    if (!onOneBoard(dicts, logs, g, workers, err))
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
