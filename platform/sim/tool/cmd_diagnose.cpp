// boardsim diagnose: the defects whose simulated self-test prints what a
// board printed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/sim/tool/cli.h"
#include "analysis/dictionary.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// A log of a run is text; a larger one is no board's output.
constexpr size_t LOG_MAX = 16 << 20;

// Reads standard input when path is "-". An empty log is no error here; report answers it through
// Verdict::EMPTY.
bool readLog(const std::string &path, std::string &text, std::string &err)
{
    // Declared outside the branch because in may point to it until the end of the function.
    std::ifstream file;
    std::istream *in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            err = path + ": cannot read: " + strerror(errno);
            return false;
        }
        in = &file;
    }
    std::ostringstream all;
    all << in->rdbuf();
    text = all.str();
    if (in->bad()) {
        err = path + ": read failed";
        return false;
    }
    if (text.size() > LOG_MAX) {
        err = path + ": larger than any run's output";
        return false;
    }
    // Newline, carriage return, tab and form feed are the only control characters let through.
    // Bytes from 0x80 up pass too, as c is unsigned.
    for (unsigned char c : text) {
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') || c == 0x7F) {
            err = path + ": a binary file, not the text of a run's output";
            return false;
        }
    }
    return true;
}

// c.defects holds indexes into d.defects, so the candidate has to come from a diagnosis of this
// same dictionary.
void printDefects(const Dictionary &d, const Candidate &c)
{
    if (c.defects.empty()) {
        printf("  (a healthy board)\n");
        return;
    }
    for (size_t k = 0; k < c.defects.size(); ++k) {
        const boardsim::DefectInfo &x = d.defects[c.defects[k]];
        // The "+ " of a further defect takes two columns, so its name is padded to 26 instead of
        // 28 and the descriptions line up.
        printf("  %s%-*s %s\n", k == 0 ? "" : "+ ", k == 0 ? 28 : 26, x.name.c_str(),
               x.about.c_str());
    }
}

constexpr size_t SHOWN_LINES = 12;    // of a candidate's differing lines
constexpr size_t SHOWN_MEMBERS = 8;   // of the defects that print the same

void printNearest(const Dictionary &d, const Diagnosis &g)
{
    printf("%s: no defect prints exactly this log at -dbg %d; the nearest candidates,\n"
           "with the lines by which their output (-) and the log (+) differ:\n",
           d.type.c_str(), d.dbg);
    // Candidates with the same diff are printed as one group under a single list of lines. Only
    // neighbours are compared, so equal diffs that are not adjacent would form separate groups.
    // The first comparison is of a candidate with itself, so end passes at and the loop moves on.
    for (size_t at = 0; at < g.candidates.size();) {
        const std::vector<std::string> &diff = g.candidates[at].diff;
        size_t end = at;
        while (end < g.candidates.size() && g.candidates[end].diff == diff)
            ++end;
        printf("\n%zu lines differ:\n", diff.size());
        for (size_t i = 0; i < diff.size() && i < SHOWN_LINES; ++i)
            printf("    %s\n", diff[i].c_str());
        if (diff.size() > SHOWN_LINES)
            printf("    ... %zu more\n", diff.size() - SHOWN_LINES);
        // A group of 11 prints its first 8 members here, then "... and 3 more".
        for (size_t i = at; i < end && i < at + SHOWN_MEMBERS; ++i)
            printDefects(d, g.candidates[i]);
        if (end - at > SHOWN_MEMBERS)
            printf("  ... and %zu more that print the same\n", end - at - SHOWN_MEMBERS);
        at = end;
    }
}

}  // namespace

namespace {

// Only a log that cannot be judged fails the command; a nearest match returns OK just as an exact
// one does.
int report(const Dictionary &d, const Diagnosis &g, const std::string &log_path)
{
    switch (g.verdict) {
    case Verdict::EMPTY:
        return fail(log_path + ": the log is empty: no output of embeddedDiag to diagnose");
    case Verdict::NOT_RUN:
        return fail(log_path + ": not the output of embeddedDiag -dbg " + std::to_string(d.dbg) +
                    " on a " + d.type + " board: none of its lines is one the self-test prints");
    case Verdict::HEALTHY:
        printf("%s: the log is a healthy board's output at -dbg %d: no defect shows.\n",
               d.type.c_str(), d.dbg);
        // Under this verdict the candidates are the defects whose output equals the healthy
        // board's, so they are counted and not listed as suspects.
        if (!g.candidates.empty())
            printf("%zu of the %zu modelled defects print the same and go unseen "
                   "(boardsim coverage --json lists them).\n",
                   g.candidates.size(), d.defects.size());
        return OK;
    case Verdict::EXACT:
        // Reads candidates[0] without a test, so an EXACT verdict has to carry at least one
        // candidate. The first one alone decides whether the heading speaks of pairs.
        printf("%s: %zu candidate%s print%s exactly this log at -dbg %d, most likely first%s:\n",
               d.type.c_str(), g.candidates.size(), g.candidates.size() == 1 ? "" : "s",
               g.candidates.size() == 1 ? "s" : "", d.dbg,
               g.candidates[0].defects.size() > 1 ? " (pairs of defects)" : "");
        for (const Candidate &c : g.candidates)
            printDefects(d, c);
        return OK;
    case Verdict::NEAREST:
        printNearest(d, g);
        return OK;
    }
    return OK;
}

}  // namespace

int cmdDiagnose(const Args &args)
{
    std::vector<std::string> types;
    std::string log_path, err;
    int dbg = 1, jobs = 0;
    bool pairs = false;
    // The first word that is "-" or does not start with a dash is the log. A second such word,
    // like an unknown option, ends in BAD_USAGE because log_path is already set.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool ok = true;
        if (a == "--type")
            ok = typeOption(args, i, types, err);
        else if (a == "--dbg")
            ok = intOption(args, i, 0, 4, dbg, err);
        else if (a == "--jobs")
            ok = intOption(args, i, 1, 1024, jobs, err);
        else if (a == "--pairs")
            pairs = true;
        else if (log_path.empty() && (a == "-" || a.compare(0, 1, "-") != 0))
            log_path = a;
        else
            return BAD_USAGE;
        if (!ok)
            return fail(err);
    }
    // One type exactly, since only dicts[0] is used below.
    if (types.size() != 1 || log_path.empty())
        return BAD_USAGE;
    std::string log;
    // The log is read before the dictionary is built, so an unreadable one is reported without
    // waiting for the simulated runs.
    if (!readLog(log_path, log, err))
        return fail(err);
    std::vector<Dictionary> dicts;
    if (!buildDictionaries(types, dbg, jobs, dicts, err))
        return fail(err);
    Diagnosis g;
    // Only the search for pairs takes jobs and can fail with a message; diagnose works from the
    // finished dictionary and the log alone.
    if (!pairs)
        g = diagnose(dicts[0], log);
    else if (!diagnosePairs(dicts[0], log, jobs, g, err))
        return fail(err);
    return report(dicts[0], g, log_path);
}

}  // namespace boardsim_cli
