// Which dictionaries a diagnosis needs: the self-test's types and levels
// whose healthy run a log follows furthest, and the other command lines the
// logs show.
#include <algorithm>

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

// The log's lines as the healthy runs are followed through them: the
// tool's lines found among a console's by the healthy runs' own lines
// (wrapped ones put back together, a prompt or timestamp before them
// dropped), the kernel's lines left out. A line no healthy run prints
// stays in its place: there a run departs from a healthy one.
std::vector<std::string> consoleFree(const LogText &t, const Vocabulary &v)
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
    std::vector<std::string> out;
    for (const auto &[number, text] : in_order)
        out.push_back(lineShape(text));
    return out;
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
        std::vector<std::string> log = consoleFree(t, vocab);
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
