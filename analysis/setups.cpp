// Which dictionaries a diagnosis needs: the self-test's types and levels
// whose healthy run a log follows furthest, and the other command lines the
// logs show.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "analysis/coverage.h"
#include "analysis/diagnosis.h"
#include "analysis/tool_lines.h"
#include "analysis/tool_run.h"

namespace analysis {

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

// The families of boards: a type's name without its generation's digits.
std::vector<std::string> families()
{
    std::vector<std::string> out;
    for (const std::string &t : boardsim::boardTypes()) {
        std::string f = t.substr(0, t.find_last_not_of("0123456789") + 1);
        if (std::find(out.begin(), out.end(), f) == out.end())
            out.push_back(f);
    }
    return out;
}

// The family whose own steps printed a line: they begin it with their
// function's name, the family's in small letters before a capital
// ("quendelVPDPatternTest: Failed compare."); the steps all boards share
// name no family. A prefix the console put before it is passed over.
std::string familyOfLine(const std::string &line, const std::vector<std::string> &fams)
{
    for (size_t at = 0; at < line.size(); ++at) {
        if (at > 0 && line[at - 1] != ' ')
            continue;
        for (const std::string &f : fams) {
            size_t end = at + f.size();
            if (line.compare(at, f.size(), f) != 0 || end >= line.size() || line[end] < 'A' ||
                line[end] > 'Z')
                continue;
            while (end < line.size() && line[end] != ':' && line[end] != ' ')
                ++end;
            if (end < line.size() && line[end] == ':')
                return f;
        }
    }
    return "";
}

// A step's verdict that it passed or was skipped.
bool passedOrSkipped(const std::string &line)
{
    return endsWith(line, " Passed") || endsWith(line, " Skipped");
}

// What tells which boards may print a line of a healthy run: the family
// its steps name, or a step's verdict that it passed or was skipped (a
// step runs where the type a board reads as has it, and is skipped where
// it has none); empty for a line that tells nothing.
std::string signOf(const std::string &line, const std::vector<std::string> &fams)
{
    std::string f = familyOfLine(line, fams);
    if (!f.empty())
        return "family " + f;
    if (passedOrSkipped(line))
        return line;
    return "";
}

// By sign, the types that may print a line: those a board reads as whose
// healthy run at -dbg 3 (which prints from every step) shows it, and those
// whose stuck ID strap makes them read as one of those.
const std::map<std::string, std::set<std::string>> &signBoards()
{
    static const std::map<std::string, std::set<std::string>> boards = [] {
        std::vector<std::string> fams = families();
        std::map<std::string, std::set<std::string>> out;
        for (const std::string &t : boardsim::boardTypes()) {
            boardsim::Board b;
            if (!boardsim::makeBoard(t, b))
                continue;
            for (const std::string &l : splitLines(runTool(b, selfTestArgv(3)).out))
                if (std::string sign = signOf(lineShape(cleanLine(l)), fams); !sign.empty())
                    out[sign].insert(t);
        }
        for (auto &[sign, types] : out) {
            std::set<std::string> readers = types;
            for (const std::string &t : boardsim::boardTypes())
                for (const boardsim::DefectInfo &d : boardsim::listDefects(boardsim::findFamily(t)))
                    if (d.kind == boardsim::DefectKind::ID_STRAP &&
                        readers.count(strapReadsAs(boardsim::findFamily(t), d.name)) != 0)
                        types.insert(t);
        }
        return out;
    }();
    return boards;
}

// The types that may print a log's line (a prefix the console put before
// a step's verdict passed over), or none when it tells nothing.
const std::set<std::string> *boardsOf(const std::string &line, const std::vector<std::string> &fams)
{
    std::string f = familyOfLine(line, fams);
    if (!f.empty()) {
        auto it = signBoards().find("family " + f);
        return it == signBoards().end() ? nullptr : &it->second;
    }
    if (!passedOrSkipped(line))
        return nullptr;
    const std::set<std::string> *out = nullptr;
    size_t longest = 0;
    for (const auto &[sign, types] : signBoards()) {
        size_t n = sign.size();
        bool word = line.size() == n || (line.size() > n && line[line.size() - n - 1] == ' ');
        if (n > longest && endsWith(line, sign) && word) {
            out = &types;
            longest = n;
        }
    }
    return out;
}

bool oneBitApart(int a, int b)
{
    unsigned x = (unsigned)(a ^ b);
    return (x & (x - 1)) == 0;
}

// The types that may read the IDs a line shows ("ID(0x80), extId (0x18)"):
// those whose straps read so, or would with one bit stuck. False for a
// line that shows none.
bool idBoards(const std::string &line, std::set<std::string> &out)
{
    size_t at = line.find("ID(0x");
    unsigned id = 0, ext = 0;
    if (at == std::string::npos ||
        sscanf(line.c_str() + at, "ID(0x%x), extId (0x%x)", &id, &ext) != 2)
        return false;
    for (const std::string &t : boardsim::boardTypes()) {
        const boardsim::Family *f = boardsim::findFamily(t);
        if ((f->ext_id == (int)ext && oneBitApart(f->board_id, (int)id)) ||
            (f->board_id == (int)id && oneBitApart(f->ext_id, (int)ext)))
            out.insert(t);
    }
    return true;
}

// The types that may have printed the lines from..to of a log, as shapes
// and as printed: those that may print every line of them that tells
// (empty: any type).
std::set<std::string> typesPrinting(const std::vector<std::string> &log,
                                    const std::vector<std::string> &printed, size_t from, size_t to)
{
    std::vector<std::string> fams = families();
    std::set<std::string> out;
    bool any = true;
    for (size_t k = from; k < to; ++k) {
        std::set<std::string> ids;
        const std::set<std::string> *types = boardsOf(log[k], fams);
        if (types == nullptr && idBoards(printed[k], ids))
            types = &ids;
        if (types == nullptr)
            continue;
        std::set<std::string> both;
        for (const std::string &t : *types)
            if (any || out.count(t) != 0)
                both.insert(t);
        out = std::move(both);
        any = false;
    }
    return out;
}

// Whether a run may start at this line: some healthy run's first line.
bool startsRun(const std::string &line, const std::vector<std::vector<std::string>> &healthy)
{
    for (const std::vector<std::string> &h : healthy)
        if (!h.empty() && endsWith(line, h[0]))
            return true;
    return false;
}

// The log's lines (as shapes, and as printed) as the healthy runs are
// followed through them: the tool's lines found among a console's by the
// healthy runs' own lines (wrapped ones put back together, a prompt or
// timestamp before them dropped), the kernel's lines left out. A line no healthy run prints
// stays in its place: there a run departs from a healthy one.
void consoleFree(const LogText &t, const Vocabulary &v, std::vector<std::string> &shapes,
                 std::vector<std::string> &printed)
{
    LogLines ls = toolLines(t.lines(), v);
    std::vector<std::pair<size_t, std::string>> in_order;
    for (const ToolLine &l : ls.tool)
        in_order.emplace_back(l.number, l.text);
    for (size_t k = 0; k < ls.aside.size(); ++k)
        if (!kernelLine(ls.aside_text[k]))
            in_order.emplace_back(ls.aside[k], ls.aside_text[k]);
    std::stable_sort(in_order.begin(), in_order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[number, text] : in_order) {
        shapes.push_back(lineShape(text));
        printed.push_back(text);
    }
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
    std::vector<Dictionary> words(1);
    auto table = std::make_shared<LineTable>();
    std::vector<uint32_t> ids;
    for (const Setup &s : setups) {
        boardsim::Board b;
        healthy.emplace_back();
        if (!boardsim::makeBoard(s.type, b))
            continue;
        for (const std::string &l : splitLines(runTool(b, s.argv).out)) {
            std::string clean = cleanLine(l);
            healthy.back().push_back(lineShape(clean));
            if (!clean.empty() && words[0].known.insert(clean).second)
                ids.push_back(table->add(clean));
        }
    }
    words[0].class_out.emplace_back(SharedLines(table, ids), true);
    Vocabulary vocab(words);
    std::vector<bool> keep(setups.size(), false);
    for (const LogText &t : logs) {
        std::vector<std::string> log, printed;
        consoleFree(t, vocab, log, printed);
        // Each run of the log (one at -dbg 0, the next at -dbg 1) is of the
        // levels that follow it furthest from where it starts.
        bool any = false;
        std::vector<size_t> n(setups.size());
        for (size_t at = 0; at < log.size(); ++at) {
            for (size_t s = 0; s < setups.size(); ++s)
                n[s] = healthyPrefix(log, at, healthy[s]);
            size_t best = setups.empty() ? 0 : *std::max_element(n.begin(), n.end());
            any = any || best > 0;
            // Of those, the types that may print the lines up to where the
            // next run may start: a line of a family's own steps, a step's
            // verdict and the IDs shown tell which types a board reads as.
            std::set<std::string> types;
            if (best > 0) {
                size_t end = at + best;
                while (end < log.size() && !startsRun(log[end], healthy))
                    ++end;
                types = typesPrinting(log, printed, at, end);
            }
            std::vector<bool> tied(setups.size());
            bool narrowed = false;
            for (size_t s = 0; s < setups.size(); ++s) {
                tied[s] = best > 0 && n[s] == best;
                narrowed = narrowed || (tied[s] && types.count(setups[s].type) != 0);
            }
            for (size_t s = 0; s < setups.size(); ++s)
                keep[s] = keep[s] || (tied[s] && (!narrowed || types.count(setups[s].type) != 0));
            // The lines it follows are that run's: no other run starts
            // within them (a -dbg 3 run shows a -dbg 0 run's first line).
            if (best > 1)
                at += best - 1;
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

}  // namespace analysis
