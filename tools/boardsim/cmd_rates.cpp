// boardsim rates: the failure rates a diagnosis weighs units by, and a
// depot's own rates learnt from its confirmed repairs.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "analysis/diagnosis.h"
#include "analysis/rates.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/model/model.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// An empty string means the option was not given, and jobs stays 0 without --jobs, a value the
// option itself does not accept since its range starts at 1.
struct Options {
    std::string rates;  // a depot's file over the built-in table
    std::string learn;  // its repairs
    int jobs = 0;
};

// On FAILED the text is in err and still has to be printed by the caller; the other non-OK codes
// come from badUsage or noMoreWords and leave err unset.
int parse(const Args &args, Options &o, std::string &err)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Needs a word after the option, so the next branch is left with the case where the option
        // is the last word. A repeated option keeps its last file.
        if ((a == "--rates" || a == "--learn") && i + 1 < args.size()) {
            (a == "--rates" ? o.rates : o.learn) = args[++i];
        } else if (a == "--rates" || a == "--learn") {
            return badUsage("rates: " + a + " needs a FILE");
        } else if (a == "--jobs") {
            if (!intOption(args, i, 1, 1024, o.jobs, err))
                return FAILED;
        } else {
            return noMoreWords("rates", args, i);
        }
    }
    return OK;
}

// Strips carriage returns too, so files with CRLF line ends read the same. For " ab " a is 1 and b
// is 2, giving two characters from index 1; a blank string has neither position and gives "".
std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A repair as its line gives it: the log (relative to the repairs file's
// folder) and the unit whose replacement fixed the board.
struct RepairLine {
    // Counted from 1 and kept because diagnoseRepairs names the line in its errors long after the
    // file was read.
    size_t line;
    std::string log, unit;
};

bool readRepairs(const std::string &path, std::vector<RepairLine> &out, std::string &err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = path + ": cannot read";
        return false;
    }
    std::string folder;
    // The slash is kept, so "depot/repairs.csv" gives "depot/". A path without a slash leaves the
    // folder empty, and relative logs are then looked up from the current directory.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        folder = path.substr(0, slash + 1);
    std::string line;
    // The count goes up in the loop head, so blank lines and # lines that are skipped below still
    // count and messages match the file.
    for (size_t n = 1; std::getline(in, line); ++n) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.find(',');
        // Exactly one comma is accepted, which means neither a log path nor a unit name can
        // contain one.
        if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
            err = path + ":" + std::to_string(n) + ": a line is LOG,UNIT, not \"" + line + "\"";
            return false;
        }
        RepairLine r{n, trimmed(line.substr(0, comma)), trimmed(line.substr(comma + 1))};
        // Tested while no repair is stored yet, so comments may stand above the header; further
        // down, "log,unit" is an ordinary repair. This must come before the folder is put in front
        // of the log name, or the comparison would fail.
        if (out.empty() && r.log == "log" && r.unit == "unit")
            continue;  // the header
        if (r.log.empty() || r.unit.empty()) {
            err = path + ":" + std::to_string(n) + ": a line is LOG,UNIT, not \"" + line + "\"";
            return false;
        }
        // The check above ensures there is a first character to look at. Absolute paths are kept
        // as they are.
        if (r.log[0] != '/')
            r.log = folder + r.log;
        out.push_back(std::move(r));
    }
    // getline stops both at the end of the file and on a read error; without this test a partly
    // read file would pass as a short one.
    if (in.bad()) {
        err = path + ": cannot read";
        return false;
    }
    return true;
}

// Each repair's log diagnosed (the dictionaries made once for all), its
// unit checked against the type the log shows.
bool diagnoseRepairs(const std::string &path, const std::vector<RepairLine> &lines, int jobs,
                     std::vector<Repair> &out, std::string &err)
{
    std::vector<Dictionary> dicts;
    for (const RepairLine &r : lines) {
        std::string where = path + ":" + std::to_string(r.line) + ": ";
        // Each repair is diagnosed from its own log alone, so the list holds a single entry whose
        // text readLog fills in.
        std::vector<LogText> logs = {{r.log, ""}};
        if (!readLog(r.log, logs[0], err)) {
            err = where + err;
            return false;
        }
        Diagnosis g;
        if (!diagnoseLogs(logs, Ask{}, jobs, dicts, g, err)) {
            err = where + err;
            return false;
        }
        if (g.verdict != Verdict::EXACT && g.verdict != Verdict::NEAREST) {
            // A board whose log shows no failure tells nothing of its parts.
            fprintf(stderr, "boardsim: %s%s shows no failure: left out\n", where.c_str(),
                    r.log.c_str());
            continue;
        }
        const boardsim::Family *f = boardsim::findFamily(g.type);
        size_t unit = boardsim::unitIndex(f, r.unit.c_str());
        // An index at or past nunits is how an unknown unit name shows.
        if (unit >= f->nunits) {
            err = where + "a " + g.type + " board (" + r.log + ") has no unit \"" + r.unit + "\"";
            return false;
        }
        // Logs left out above add nothing here, so this list can be shorter than the lines read.
        out.push_back({f, g.candidates, unit});
    }
    return true;
}

}  // namespace

// The table printed is the built-in one, that table with the --rates file applied, or, with
// --learn, one learnt from the repairs starting from either of these.
int cmdRates(const Args &args)
{
    Options o;
    std::string err;
    int rc = parse(args, o, err);
    if (rc != OK)
        return rc == FAILED ? fail(err) : rc;
    RateTable table = builtInRates();
    if (!o.rates.empty() && !loadRates(o.rates, table, err))
        return fail(err);
    if (o.learn.empty()) {
        if (o.rates.empty())
            printf("%s", builtInRatesText());
        else
            printf("# the built-in failure rates with those of %s\n%s", o.rates.c_str(),
                   ratesText(table).c_str());
        return OK;
    }
    std::vector<RepairLine> lines;
    std::vector<Repair> repairs;
    // Diagnosis runs only if the whole list was read. Nothing has gone to standard output by now,
    // so a failure leaves no partial table there.
    if (!readRepairs(o.learn, lines, err) || !diagnoseRepairs(o.learn, lines, o.jobs, repairs, err))
        return fail(err);
    std::vector<LearnedUnit> learned;
    RateTable out = learnRates(repairs, table, &learned);
    // The count is of repairs actually used: five lines of which one log shows no failure print as
    // 4.
    printf("# failure rates learnt from %zu repairs in %s, mixed with the %s table as %g repairs\n"
           "# (boardsim rates prints what each line means)\n",
           repairs.size(), o.learn.c_str(), o.rates.empty() ? "built-in" : o.rates.c_str(),
           PRIOR_REPAIRS);
    for (const LearnedUnit &l : learned)
        printf("# %s/%s: fixed %zu boards, the rates expected %.2f: rates times %.3f\n",
               l.type.c_str(), l.unit.c_str(), l.fixed, l.expected, l.factor);
    printf("%s", ratesText(out).c_str());
    return OK;
}

}  // namespace boardsim_cli
