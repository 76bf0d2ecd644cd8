// boardsim diagnose: the units and defects whose simulated output is what
// a board printed, from the logs of the commands a technician ran on it,
// and the command to run next when they leave more than one unit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "analysis/json.h"
#include "analysis/next_command.h"
#include "analysis/pairs.h"
#include "analysis/rates.h"
#include "analysis/verdict.h"
#include "platform/sim/signal_safe.h"
#include "tools/boardsim/cli.h"
#include "tools/boardsim/json_file.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// A log of a run is text; a larger one is no board's output.
constexpr size_t LOG_MAX = 16 << 20;

}  // namespace

// Read in pieces, so that the limit holds while reading: /dev/zero ends.
bool readLog(const std::string &path, LogText &log, std::string &err)
{
    std::string text;
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer. Standard input is the
    // caller's descriptor: its flags are left alone and it is not closed here.
    int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = path + ": cannot read: " + strerror(errno);
        return false;
    }
    struct stat st {};
    // A folder can be opened for reading, so it is told apart here and gets a message of its own
    // instead of a read error.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        err = path + ": a folder, not a log";
        if (fd != 0)
            close(fd);
        return false;
    }
    // With the file open, the flag is taken off again so that reads wait for a slow writer instead
    // of failing with EAGAIN.
    if (fd != 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = boardsim::readAll(fd, buf.data(), buf.size());
        if (n < 0) {
            err = path + ": read failed: " + strerror(errno);
            ok = false;
            break;
        }
        // Tested before the piece is appended, so text never grows past LOG_MAX. A log of exactly
        // 16777216 bytes is still taken.
        if (text.size() + (size_t)n > LOG_MAX) {
            err = path + ": larger than any run's output (" + std::to_string(LOG_MAX) + " bytes)";
            ok = false;
            break;
        }
        text.append(buf.data(), (size_t)n);
        // A piece shorter than the buffer ends the log. When the length is a multiple of 65536,
        // one more read returns 0 and ends it.
        if ((size_t)n < buf.size())
            break;  // the log's end
    }
    if (fd != 0)
        close(fd);
    if (ok && !decodeLog(text, log.text, log.notes, err)) {
        err = path + ": " + err;
        ok = false;
    }
    return ok;
}

namespace {

// pool and jobs are passed on to diagnoseBoard through its Request. The defaults of ask are its
// own; below, an empty type list and a dbg under 0 count as "not asked".
struct Options {
    Ask ask;
    std::vector<std::string> logs;
    int jobs = 0;
    int pool = 40;
    bool pairs = false;
    bool enet_sel = false;
    bool each = false;
    std::string json;
    std::string rates;  // a depot's rates file over the built-in table
    bool batch = false;
    std::string report;  // --batch's
};

// Checks that involve several options come after the loop, so the order of the words on the
// command line does not matter to them.
int parse(const Args &args, Options &o, std::string &err)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool ok = true;
        if (a == "--") {
            // The words after it are logs, whatever they begin with.
            o.logs.insert(o.logs.end(), args.begin() + (long)i + 1, args.end());
            break;
        } else if (a == "--type") {
            ok = typeOption(args, i, o.ask.types, err);
            // typeOption has just appended the type, so a second occurrence can only be the last
            // element, and removing that keeps the order.
            if (ok && std::count(o.ask.types.begin(), o.ask.types.end(), o.ask.types.back()) > 1)
                o.ask.types.pop_back();
        } else if (a == "--dbg") {
            // Written straight into the one level of the question: a later --dbg replaces an
            // earlier one, whereas types add up.
            ok = intOption(args, i, 0, 3, o.ask.dbg, err);
        } else if (a == "--jobs") {
            ok = intOption(args, i, 1, 1024, o.jobs, err);
        } else if (a == "--pool") {
            ok = intOption(args, i, 2, 400, o.pool, err);
        } else if (a == "--pairs") {
            o.pairs = true;
        } else if (a == "--enet-sel") {
            o.enet_sel = true;
        } else if (a == "--each") {
            o.each = true;
        } else if (a == "--json" && i + 1 < args.size()) {
            o.json = args[++i];
        } else if (a == "--batch") {
            o.batch = true;
        } else if ((a == "--report" || a == "--rates") && i + 1 < args.size()) {
            (a == "--report" ? o.report : o.rates) = args[++i];
        } else if (a == "-" || a.compare(0, 1, "-") != 0) {
            // A lone "-" is standard input, so it counts as a log although it begins like an
            // option.
            o.logs.push_back(a);
        } else {
            // The three file options get here only as the last word, with no FILE after them.
            return badUsage(a == "--json" || a == "--report" || a == "--rates"
                                ? a + " needs a FILE"
                                : "diagnose takes no " + a);
        }
        if (!ok)
            return FAILED;
    }
    if (o.logs.empty())
        return badUsage("diagnose: LOG is missing");
    // A batch's logs are many boards': nothing of one board's report fits it.
    bool one_board = o.pairs || o.enet_sel || o.each || !o.json.empty();
    if (o.batch && one_board)
        return badUsage("diagnose --batch takes no --pairs, --enet-sel, --each or --json");
    if (!o.batch && !o.report.empty())
        return badUsage("diagnose: --report goes with --batch");
    return OK;
}

// ---- the report ------------------------------------------------------------------

// "a, b or c"
std::string listText(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    return out;
}

std::string levelsText(const std::vector<int> &levels)
{
    std::vector<std::string> words;
    for (int l : levels)
        words.push_back(std::to_string(l));
    return listText(words);
}

std::string commandText(const std::vector<std::string> &argv)
{
    std::string out;
    for (const std::string &w : argv)
        joinTo(out, " ", w);
    return out;
}

// "embeddedDiag -dbg 0 or 1 on a corvan or corvan2 board"
std::string fitText(const std::vector<Dictionary> &dicts, const LogRun &r)
{
    // Types, levels and commands are gathered apart from each other, so the sentence lists them
    // without saying which level belongs to which type.
    std::vector<std::string> types, commands;
    std::vector<int> levels;
    for (const RunFit &f : r.fits) {
        const Dictionary &d = dicts[f.dict];
        if (std::find(types.begin(), types.end(), d.type()) == types.end())
            types.push_back(d.type());
        // A dbg below 0 marks a setup that is not described by a self-test level; it is named by
        // its whole command line.
        if (d.setup.dbg >= 0) {
            if (std::find(levels.begin(), levels.end(), d.setup.dbg) == levels.end())
                levels.push_back(d.setup.dbg);
        } else if (std::find(commands.begin(), commands.end(), commandText(d.setup.argv)) ==
                   commands.end()) {
            commands.push_back(commandText(d.setup.argv));
        }
    }
    // The fits come in no promised order of level, and the text should read "0 or 1".
    std::sort(levels.begin(), levels.end());
    std::string what;
    if (!levels.empty())
        what = "embeddedDiag -dbg " + levelsText(levels);
    for (const std::string &c : commands)
        joinTo(what, " or ", c);
    return what + " on a " + listText(types) + " board";
}

std::string runVerdict(const std::vector<Dictionary> &dicts, const LogRun &r, bool first)
{
    // A run that no fresh board prints is told by the board the runs
    // before it left.
    bool fresh = !r.fits.empty() && r.fits[0].exact;
    // Neither a fresh board nor one left by the earlier runs gives this output. Past this point
    // one of the two dictionaries is there to be used.
    if (!fresh && r.in_order_dict < 0)
        return "no defect prints exactly this";
    const Dictionary &d = fresh ? dicts[r.fits[0].dict] : dicts[(size_t)r.in_order_dict];
    size_t cls = fresh ? r.fits[0].classes[0] : r.in_order_class;
    // The first run has no logged run before it, whatever lines come first.
    std::string after = fresh ? "" : !d.setup.before.empty() && first &&
                                             d.setup.before.size() == 1
                                         ? " (after an earlier self-test)"
                                         : " (on the board as the runs before left it)";
    // Class 0 is the healthy output. This is settled before the run's status or a missing end is
    // looked at.
    if (fresh ? r.healthy() : cls == 0)
        return "a healthy board's output" + after;
    int status = d.class_status[cls];
    if (r.cut)
        return "cut short before its end" + after;
    // Here the class is not the healthy one, yet its exit status is 0: the output shows the defect
    // although the command reports success.
    if (status == 0)
        return "prints a failure and passes" + after;
    std::string step = firstFailedStep(status, d.class_out[cls]);
    // A step is named only for a setup with a -dbg level; other commands simply fail.
    return (d.setup.dbg >= 0 ? "fails at " + step : "fails") + after;
}

void printRuns(const std::vector<Dictionary> &dicts, const std::vector<LogText> &logs,
               const Diagnosis &g)
{
    for (const LogRun &r : g.runs) {
        // The first run is recognised by its address, so r has to stay a reference: a copy would
        // never compare equal.
        printf("%s: lines %zu-%zu: %s: %s\n", logs[r.log].name.c_str(), r.first, r.last,
               fitText(dicts, r).c_str(), runVerdict(dicts, r, &r == &g.runs[0]).c_str());
    }
    for (const std::string &n : g.notes)
        printf("note: %s\n", n.c_str());
}

std::string bitsText(const std::vector<int> &bits)
{
    // A byte has 8 bits, so a full list says nothing about which one. {1, 3} gives "bits 1,3" and
    // {4} gives "bit 4".
    if (bits.size() == 8)
        return "any bit";
    std::string out = bits.size() == 1 ? "bit " : "bits ";
    for (size_t i = 0; i < bits.size(); ++i) {
        if (i > 0)
            out += ',';
        out += std::to_string(bits[i]);
    }
    return out;
}

// "one bit stuck: bits 1,3,5,7 at 0 or bits 0,2,4,6 at 1"
std::string stuckText(const std::vector<std::pair<int, int>> &bv)
{
    // The stuck value is the index, so it must be 0 or 1.
    std::vector<int> at[2];
    for (const auto &[bit, value] : bv)
        at[value].push_back(bit);
    // The same bits under both values are said once: {(4,0), (4,1)} gives "bit 4 stuck at 0 or 1".
    // The comparison needs both lists in the same bit order.
    if (at[0] == at[1])
        return bitsText(at[0]) + " stuck at 0 or 1";
    std::string out;
    for (int v = 0; v <= 1; ++v)
        if (!at[v].empty())
            joinTo(out, " or ", bitsText(at[v]) + " stuck at " + std::to_string(v));
    return out;
}

// Memory cells as their devices' byte ranges, with what they share.
void printCells(const Dictionary &d, const DefectSet &s, size_t shown_unit)
{
    for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
        if (c.unit != shown_unit)
            continue;
        // Turns the map round, from image, bit and value to byte ranges, into byte ranges to a
        // list of bits and values, so that all bits possible at the same addresses share one line.
        std::map<ByteRanges, std::vector<std::pair<int, int>>> by_bytes;
        for (const auto &[key, bytes] : s.cells)
            if (std::get<0>(key) == c.image)
                by_bytes[bytes].push_back({std::get<1>(key), std::get<2>(key)});
        for (const auto &[bytes, bv] : by_bytes) {
            // Each byte counts once for each bit and value: 256 bytes with 8 such pairs are 2048
            // cells.
            printf("  %s: one bit stuck, %s %s; %s: %zu cells [%s]\n", d.family->units[c.unit].about,
                   rangeCount(bytes) == 1 ? "byte" : "bytes", rangeText(bytes, 6).c_str(),
                   stuckText(bv).c_str(), rangeCount(bytes) * bv.size(), d.family->units[c.unit].name);
        }
    }
}

constexpr size_t SHOWN_DEFECTS = 12;  // single defects shown per unit

// d must be the dictionary of the diagnosed type, since g names units by their index in its family
// and defects by the names of its entries.
void printUnitsAndDefects(const Dictionary &d, const Diagnosis &g)
{
    bool one = g.candidates.count() == 1;
    printf("%s: %zu defect%s in %zu unit%s print%s %s, most likely first:\n", g.type.c_str(),
           g.candidates.count(), one ? "" : "s", g.units.size(), g.units.size() == 1 ? "" : "s",
           one ? "s" : "", g.verdict == Verdict::EXACT ? "exactly this" : "the nearest output");
    for (const UnitCandidates &u : g.units) {
        std::string name = std::string(d.family->units[u.unit].about) + " (" +
                           d.family->units[u.unit].name + ")";
        printf("  %-58s %3d%%  %zu defect%s\n", name.c_str(), u.percent, u.defects,
               u.defects == 1 ? "" : "s");
    }
    printf("the defects, by unit:\n");
    for (const UnitCandidates &u : g.units) {
        std::vector<const Entry *> singles;
        // Memory cells are left out here because printCells shows them as ranges, below the unit's
        // other defects.
        for (const Entry &e : d.entries)
            if (!e.isCells() && e.unit == u.unit && g.candidates.singles.count(e.name) != 0)
                singles.push_back(&e);
        // A lower likelihood() value sorts first. The sort is stable, so defects of equal rank
        // keep the dictionary's order.
        std::stable_sort(singles.begin(), singles.end(), [](const Entry *a, const Entry *b) {
            return likelihood(a->kind) < likelihood(b->kind);
        });
        for (size_t i = 0; i < singles.size() && i < SHOWN_DEFECTS; ++i)
            printf("  %-28s %s [%s]\n", singles[i]->name.c_str(), singles[i]->about.c_str(),
                   d.family->units[u.unit].name);
        if (singles.size() > SHOWN_DEFECTS)
            printf("  ... and %zu more of %s\n", singles.size() - SHOWN_DEFECTS,
                   d.family->units[u.unit].name);
        printCells(d, g.candidates, u.unit);
    }
}

constexpr size_t SHOWN_LINES = 12;  // of a candidate's differing lines

void printNearest(const std::vector<Dictionary> &dicts, const Diagnosis &g)
{
    printf("%s: no defect prints exactly this; the nearest outputs, with the lines by which "
           "their output (-) and the log (+) differ:\n",
           g.type.c_str());
    // failing holds indexes into g.runs.
    for (size_t i : g.failing) {
        for (const RunFit &f : g.runs[i].fits) {
            const Dictionary &d = dicts[f.dict];
            // The log may also have been compared with other board types; only the diagnosed one
            // is shown. An exact fit has no differing lines to list.
            if (d.type() != g.type || f.exact)
                continue;
            printf("\n%zu lines differ from %s:\n", f.diff.size(), commandText(d.setup.argv).c_str());
            for (size_t k = 0; k < f.diff.size() && k < SHOWN_LINES; ++k)
                printf("    %s\n", f.diff[k].c_str());
            if (f.diff.size() > SHOWN_LINES)
                printf("    ... %zu more\n", f.diff.size() - SHOWN_LINES);
            std::vector<std::string> names;
            for (size_t e : d.members[f.classes[0]])
                names.push_back(d.entries[e].name);
            // Class 0 being nearest means that the healthy output is the closest one; the names
            // that follow are defects that print the same as it.
            if (f.classes[0] == 0)
                printf("  (a healthy board)\n");
            for (size_t k = 0; k < names.size() && k < 8; ++k)
                printf("  %s\n", names[k].c_str());
            if (names.size() > 8)
                printf("  ... and %zu more that print the same\n", names.size() - 8);
        }
    }
    printf("\n");
}

std::string unitsText(const Dictionary &d, const std::vector<size_t> &units)
{
    std::string out;
    for (size_t u : units)
        joinTo(out, ", ", d.family->units[u].about);
    return out;
}

constexpr size_t SHOWN_ANSWERS = 8;  // of the next command

void printNext(const Dictionary &d, const NextCommand &n, const std::vector<Candidate> &tried)
{
    // With one unit left there is nothing to tell apart, so no further command is suggested.
    if (n.units_now <= 1)
        return;
    if (n.argv.empty()) {
        printf("no command of the tool tells these units apart: each prints the same for all "
               "of them on the simulated board\n");
        return;
    }
    printf("next: run \"%s\" on the same board and give its log too; what it would show:\n",
           commandText(n.argv).c_str());
    for (size_t k = 0; k < n.answers.size(); ++k) {
        const Answer &a = n.answers[k];
        // Checked at the top of the turn, so k answers are already out: of 11, 8 are printed and
        // this line says 3 more.
        if (k == SHOWN_ANSWERS) {
            printf("  and %zu more (see --json)\n", n.answers.size() - k);
            break;
        }
        // Two names at most stand for the answer's candidates, which are indexes into tried; the
        // dots show that there are others.
        std::string names;
        for (size_t i = 0; i < a.candidates.size() && i < 2; ++i)
            joinTo(names, ", ", tried[a.candidates[i]].entry.name);
        if (a.candidates.size() > 2)
            names += ", ...";
        printf("  if it %s:\n      %s (%zu defect%s: %s)\n", a.shows.c_str(),
               unitsText(d, a.units).c_str(), a.defects, a.defects == 1 ? "" : "s", names.c_str());
    }
}

// What to do: replace the likeliest unit, or first run the next command
// where its log is expected to make one unit sure (Result::run_next_first).
// An exact verdict always names a unit.
void printReplace(const Dictionary &d, const Result &res)
{
    // The units are ordered most likely first, so the front one is the unit to replace.
    const UnitCandidates &top = res.g.units[0];
    printf("replace %s (%d%%)", d.family->units[top.unit].name, top.percent);
    if (res.run_next_first)
        printf(", or run %s first", commandText(res.next.argv).c_str());
    printf("\n");
}

constexpr size_t SHOWN_PAIRS = 12;

// The pairs hold indexes into d.entries, so d must be the dictionary they were tried on.
void printPairs(const Dictionary &d, const PairsResult &p)
{
    if (p.exact.empty()) {
        printf("no pair of the %zu defects tried prints exactly this\n", p.pool);
    } else {
        printf("%zu pair%s of defects print%s exactly this, most likely first:\n", p.exact.size(),
               p.exact.size() == 1 ? "" : "s", p.exact.size() == 1 ? "s" : "");
        for (size_t i = 0; i < p.exact.size() && i < SHOWN_PAIRS; ++i) {
            const Entry &a = d.entries[p.exact[i].first], &b = d.entries[p.exact[i].second];
            std::string pair = a.name + " + " + b.name;
            printf("  %-44s [%s, %s]\n", pair.c_str(), d.family->units[a.unit].name,
                   d.family->units[b.unit].name);
        }
        if (p.exact.size() > SHOWN_PAIRS)
            printf("  ... and %zu more pairs\n", p.exact.size() - SHOWN_PAIRS);
    }
    // could counts the defects worth pairing and pool those that were paired, so a larger could
    // means the list above may lack pairs.
    if (p.could > p.pool)
        printf("the pool was cut: %zu of the %zu defects that print some of the log's lines were "
               "paired; --pool %zu pairs them all\n",
               p.pool, p.could, p.could);
}

// "--type velmora --dbg 1"
std::string given(const Options &o)
{
    std::string out;
    if (!o.ask.types.empty())
        out = "--type " + o.ask.types[0];
    if (o.ask.dbg >= 0)
        joinTo(out, " ", "--dbg " + std::to_string(o.ask.dbg));
    return out;
}

// The hint for a --type or --dbg that fits worse than another.
std::string hintFor(const Options &o, const std::vector<Dictionary> &all, const Diagnosis &wide)
{
    // The hint is worth giving only if the log, diagnosed without the --type or --dbg, is matched
    // in full. An empty string means no hint.
    if (wide.verdict != Verdict::EXACT && wide.verdict != Verdict::HEALTHY)
        return "";
    for (const LogRun &r : wide.runs)
        if (!r.fits.empty() && r.fits[0].exact)
            return "hint: the log fits " + fitText(all, r) + " exactly; " + given(o) +
                   " fits worse (leave it out to have the log say)";
    return "";
}


void putJson(FILE *out, const std::vector<LogText> &logs, const std::vector<const Result *> &results)
{
    // A single result takes all logs, as they are one board's. With --each each log had its own
    // diagnosis, so results[i] belongs to logs[i]; a lone log under --each is still written as a
    // plain object and not as an array.
    if (results.size() == 1) {
        jsonDiagnosis(out, logs, *results[0]);
        return;
    }
    // --each: one diagnosis per log, in the order given.
    fputs("[\n", out);
    for (size_t i = 0; i < results.size(); ++i) {
        jsonDiagnosis(out, {logs[i]}, *results[i]);
        fputs(i + 1 < results.size() ? ",\n" : "", out);
    }
    fputs("]\n", out);
}

// The report of one diagnosis; FAILED with its message for a diagnosis
// that names no board.
int report(const Options &o, const RateTable &rates, const std::vector<LogText> &logs,
           Result &res)
{
    std::string err;
    Request q{o.ask, o.jobs, o.pairs, (size_t)o.pool, o.enet_sel, &rates};
    if (!diagnoseBoard(logs, q, res, err))
        return fail(err);
    const Diagnosis &g = res.g;
    std::string hint;
    bool asked = !o.ask.types.empty() || o.ask.dbg >= 0;
    // The given type or level may be what keeps the log from fitting, so it is diagnosed once more
    // with an empty Ask. An empty log would fit nothing better.
    if (asked && g.verdict != Verdict::EXACT && g.verdict != Verdict::HEALTHY &&
        g.verdict != Verdict::EMPTY) {
        // Only a log that follows some type's healthy run can fit another
        // type better.
        bool followed = false;
        std::vector<Setup> wide = setupsFor(logs, Ask{}, &followed);
        std::vector<Dictionary> all;
        // The wide dictionaries need many simulated runs, so they are built only when followed
        // says the log could fit some type.
        if (followed && !buildDictionaries(wide, o.jobs, all, err))
            return fail(err);
        if (followed)
            hint = hintFor(o, all, diagnose(all, logs, Ask{}));
    }
    const std::string &name = logs[0].name;
    // Three verdicts end the report with a message and FAILED: an empty log, one that is not the
    // tool's output, and logs that contradict each other. They come before anything is printed to
    // standard output.
    if (g.verdict == Verdict::EMPTY)
        return fail(name + ": the log is empty: no output of the tool to diagnose");
    if (g.verdict == Verdict::NOT_RUN) {
        std::string on = o.ask.types.empty() ? "any board type" : "a " + o.ask.types[0] + " board";
        // A level or type that fits no run, where another fits: say which does.
        if (!hint.empty())
            return fail(name + ": not the output of the tool as " + given(o) + " has it on " + on +
                        "; " + hint.substr(hint.find(' ') + 1));
        return fail(name + ": not the output of the tool on " + on +
                    ": none of its lines is one the tool prints");
    }
    if (g.verdict == Verdict::APART)
        return fail("the logs cannot come from one board: " + g.apart +
                    (logs.size() > 1 ? "; --each diagnoses each log on its own" : ""));
    if (!hint.empty())
        printf("%s\n", hint.c_str());
    const std::vector<Dictionary> &dicts = res.dicts;
    printRuns(dicts, logs, g);
    const Dictionary *d = res.dictionary();
    if (g.verdict == Verdict::HEALTHY) {
        printf("%s: the log is a healthy board's output: no defect shows.\n", g.type.c_str());
        // For a healthy output the candidates are the defects that it cannot rule out.
        if (!g.candidates.empty() && d != nullptr)
            printf("%zu of the %zu modelled defects print the same and go unseen "
                   "(boardsim coverage --json lists them).\n",
                   g.candidates.count(), d->defects());
        return OK;
    }
    if (g.verdict == Verdict::NEAREST)
        printNearest(dicts, g);
    if (g.verdict == Verdict::PAIRS)
        printf("%s: no single defect prints exactly this\n", g.type.c_str());
    // Pairs are shown whenever they were tried, even if a single defect already explains the log.
    if (res.tried_pairs)
        printPairs(*d, res.pairs);
    // NEAREST gets the unit list too, worded as "the nearest output". PAIRS has no single defect
    // to list.
    if (g.verdict != Verdict::PAIRS)
        printUnitsAndDefects(*d, g);
    // What to run next or replace is said only when a single defect prints exactly the log.
    if (g.verdict == Verdict::EXACT) {
        printNext(*d, res.next, res.tried);
        printReplace(*d, res);
    }
    return OK;
}

}  // namespace

int cmdDiagnose(const Args &args)
{
    Options o;
    std::string err;
    int rc = parse(args, o, err);
    if (rc != OK)
        return rc == FAILED ? fail(err) : rc;
    // A batch loads its own rates, from the path handed over here, so it leaves before the table
    // below is made.
    if (o.batch)
        return diagnoseBatch({o.ask.types, o.ask.dbg, o.jobs, o.logs, o.report, o.rates});
    RateTable rates = builtInRates();
    if (!o.rates.empty() && !loadRates(o.rates, rates, err))
        return fail(err);
    if (!o.json.empty()) {
        // The file is written only once the diagnosis stands; its folder
        // must take it.
        size_t slash = o.json.rfind('/');
        // The slash is kept, so "/r.json" gives "/" and "out/r.json" gives "out/"; a bare file
        // name means the current folder.
        std::string dir = slash == std::string::npos ? "." : o.json.substr(0, slash + 1);
        if (access(dir.c_str(), W_OK) != 0)
            return fail(o.json + ": cannot write: " + strerror(errno));
    }
    // All logs are read before the first diagnosis, so one that cannot be read ends the command
    // before any report is printed.
    std::vector<LogText> logs;
    for (const std::string &path : o.logs) {
        logs.push_back({path == "-" ? "(standard input)" : path, ""});
        if (!readLog(path, logs.back(), err))
            return fail(err);
    }
    // Without --each all logs form one group, as the runs of one board; with it each log is a
    // group by itself.
    std::vector<std::vector<LogText>> groups;
    if (o.each)
        for (const LogText &l : logs)
            groups.push_back({l});
    else
        groups.push_back(logs);
    std::vector<Result> results(groups.size());
    rc = OK;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (o.each)
            printf("%s== %s\n", i == 0 ? "" : "\n", groups[i][0].name.c_str());
        // Puts the heading out before the long work of report starts, also where standard output
        // is a buffered pipe or file.
        fflush(stdout);
        int one = report(o, rates, groups[i], results[i]);
        // The first result that is not OK becomes the exit code, and the remaining logs are still
        // diagnosed.
        rc = rc == OK ? one : rc;
    }
    // With any diagnosis failed no JSON is written, so a file on disk stands for a complete set of
    // results.
    if (rc != OK || o.json.empty())
        return rc;
    std::vector<const Result *> all;
    for (const Result &r : results)
        all.push_back(&r);
    if (!writeFileWhole(o.json, [&](FILE *out) { putJson(out, logs, all); }, err))
        return fail(err);
    return OK;
}

}  // namespace boardsim_cli
