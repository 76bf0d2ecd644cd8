// The logs' runs looked up one by one: the board type that every run
// fits, the defects behind every failing run, and what the reader should
// know of the logs (lines set aside, a line cut short, another type that
// fits as well).
#include "analysis/diagnosis.h"

#include "analysis/log_commands.h"
#include "analysis/run_match.h"
#include "analysis/tool_lines.h"

namespace analysis {

namespace {

// The first dictionary of the type, or null when there is none. Several may share a type with
// other commands or levels, and list order decides between them. The pointer goes into dicts, so
// it holds only while that vector is not changed.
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
        // The lead byte gives the character's length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4. Any other byte gives 0 and is replaced, such as 0x96, a dash in CP1252.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes before the continuation bytes are read, so a character cut off at
        // the end of the text is never read past it.
        bool ok = n > 0 && i + n <= t.size() && (c >= 0x20 || c == '\t') && c != 0x7f;
        for (size_t k = 1; ok && k < n; ++k)
            ok = ((unsigned char)t[i + k] >> 6) == 2;
        if (ok) {
            out.append(t, i, n);
            i += n;
        } else {
            out += '?';
            // One byte only: the bytes after a bad lead byte are judged afresh, so a good
            // character right behind it survives.
            ++i;
        }
    }
    return out;
}

void noteAside(const std::string &name, const LogLines &lines, std::vector<std::string> &notes)
{
    // Told before the early return below, since a log can have joined lines and none set aside.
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
        // After the cut, which counts bytes and may split a character; what is left of that
        // character then shows as "?".
        t = printable(t);
        joinTo(shown, ", ", "line " + std::to_string(lines.aside[k]) + " \"" + t + "\"");
    }
    notes.push_back(name + ": " + std::to_string(n) + (n == 1 ? " line is" : " lines are") +
                    " not the tool's and set aside: " + shown + (n > ASIDE_SHOWN ? ", ..." : ""));
}


}  // namespace

std::string linesText(const LogRun &r)
{
    return "lines " + std::to_string(r.first) + "-" + std::to_string(r.last);
}

std::string where(const std::vector<LogText> &logs, const LogRun &r)
{
    return logs[r.log].name + " " + linesText(r);
}

std::string listOf(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// Type, runs and notes stay for the report. The result is g itself, so a caller can set the
// verdict and return in one statement.
Diagnosis &apart(Diagnosis &g, const std::string &why)
{
    g.verdict = Verdict::APART;
    g.apart = why;
    g.candidates = DefectSet{};
    g.units.clear();
    g.stories.clear();
    return g;
}

// Copies made after the first call share what was read; one made before it reads its own text. A
// later change of `text` is not noticed once `read` is set.
const FieldLog &LogText::lines() const
{
    if (read == nullptr)
        read = std::make_shared<ReadLog>(ReadLog{readFieldLog(text), {}});
    return read->lines;
}

const std::vector<std::vector<std::string>> &LogText::commands(const std::vector<size_t> &devices) const
{
    // This call comes first because it also creates `read`, which the lookups below use.
    const FieldLog &log = lines();
    std::string key;
    for (size_t d : devices)
        key += std::to_string(d) + " ";
    auto it = read->commands.find(key);
    if (it == read->commands.end())
        it = read->commands.emplace(key, otherCommands(log, devices)).first;
    return it->second;
}

Diagnosis diagnose(const std::vector<Dictionary> &dicts, const std::vector<LogText> &logs,
                   const Ask &ask)
{
    Diagnosis g;
    Vocabulary vocab(dicts);
    bool any_line = false;
    for (size_t l = 0; l < logs.size(); ++l) {
        LogLines lines = toolLines(logs[l].lines(), vocab);
        any_line = any_line || !lines.tool.empty() || !lines.aside.empty();
        for (const std::string &n : logs[l].notes)
            g.notes.push_back(logs[l].name + ": " + n);
        std::vector<LogRun> runs = runsOf(l, lines.tool, dicts, logs[l]);
        // A log without a run gets no such note: all of its lines could be foreign, and the
        // verdict NOT_RUN covers the case where no log has a run.
        if (!runs.empty())
            noteAside(logs[l].name, lines, g.notes);
        g.runs.insert(g.runs.end(), runs.begin(), runs.end());
    }
    if (g.runs.empty()) {
        g.verdict = any_line ? Verdict::NOT_RUN : Verdict::EMPTY;
        return g;
    }
    // One board: the types every run fits.
    std::set<std::string> types;
    // The first run's types start the set; intersecting with an empty start would leave nothing
    // whatever the runs fit.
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
    // The order of boardTypes settles a tie: the first type that fits is taken, and the others
    // become notes.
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
        // A cut last line also tells that the log ended early, so a run gets one of these two
        // notes, not both.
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
        // Class 0 of a dictionary is the healthy output, so its members are the defects this
        // command does not show. They are taken from the last run's dictionaries of the board's
        // type.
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
        // One inexact fit of the taken type in any failing run makes the whole verdict NEAREST;
        // fits of other types do not count.
        for (const RunFit &f : r.fits)
            nearest = nearest || (!f.exact && dicts[f.dict].type() == g.type);
        DefectSet s = runDefects(dicts, r, g.type);
        if (k == 0) {
            g.candidates = s;
            continue;
        }
        // If the first run leaves defects A and B and the second B and C, only B remains. Cell
        // defects are intersected by byte range, so a group may shrink to some of its bytes.
        DefectSet both = g.candidates;
        both.intersect(s);
        if (both.empty()) {
            std::vector<std::string> parts;
            // Every failing run is named, not just the one that emptied the set, since the
            // conflict may lie with an earlier one.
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

}  // namespace analysis
