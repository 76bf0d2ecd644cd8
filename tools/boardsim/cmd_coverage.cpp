// boardsim coverage: what the self-test catches of the modelled defects,
// per board type, how far its log isolates them, and the whole fault
// dictionary as JSON.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "analysis/calibration.h"
#include "analysis/coverage.h"
#include "analysis/json.h"
#include "analysis/next_command.h"
#include "tools/boardsim/cli.h"
#include "tools/boardsim/json_file.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// Every calibration draws the same defects.
constexpr int CALIBRATION_SEED = 1;

// After parse returns OK, types and levels hold no repeats, and levels is never empty. The ranges
// of --jobs and --calibrate begin at 1, so a 0 in either field means that the option was not
// given.
struct Options {
    std::vector<std::string> types;
    std::vector<int> levels;
    int jobs = 0;
    std::string json;
    bool next = false;
    std::string rates;  // a depot's file over the built-in table
    int calibrate = 0;  // defects drawn of each type and level
};

// Returns OK, or FAILED with err filled for the caller to print, or badUsage's own result, which
// cmdCoverage hands on without looking at err.
int parse(const Args &args, Options &o, std::string &err)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool ok = true;
        int dbg = 0;
        if (a == "--type") {
            ok = typeOption(args, i, o.types, err);
        } else if (a == "--dbg") {
            ok = intOption(args, i, 0, 4, dbg, err);
            // A level named again is skipped and the order of first mention stays: "--dbg 2 --dbg
            // 0 --dbg 2" leaves {2, 0}, which is then the order of the reports and of printLevels'
            // columns.
            if (ok && std::find(o.levels.begin(), o.levels.end(), dbg) == o.levels.end())
                o.levels.push_back(dbg);
        } else if (a == "--jobs") {
            ok = intOption(args, i, 1, 1024, o.jobs, err);
        } else if (a == "--json" && i + 1 < args.size()) {
            o.json = args[++i];
        } else if (a == "--calibrate") {
            ok = intOption(args, i, 1, 1000000, o.calibrate, err);
        } else if (a == "--next") {
            o.next = true;
        } else if (a == "--rates" && i + 1 < args.size()) {
            o.rates = args[++i];
        } else if (a == "--json" || a == "--rates") {
            // Reached when the option is the last word, since the branches above take it whenever
            // a word follows.
            return badUsage(a + " needs a FILE");
        } else {
            return badUsage("coverage takes no " + a);
        }
        if (!ok)
            return FAILED;
    }
    // Without --type every board type is covered. This also keeps the type count, by which
    // cmdCoverage divides, from being 0 when the option is left out.
    if (o.types.empty())
        o.types = boardsim::boardTypes();
    // A linear search rather than a sort, so that the types keep the order in which they were
    // given. A repeat would be simulated and printed a second time.
    std::vector<std::string> once;
    for (const std::string &t : o.types)
        if (std::find(once.begin(), once.end(), t) == once.end())
            once.push_back(t);
    o.types = once;
    if (o.levels.empty())
        o.levels = {1};
    return OK;
}

// dicts and figs run in parallel: figs[t] must be the figures of dicts[t]. The same holds for the
// other print functions that take both.
void printTable(const std::vector<Dictionary> &dicts, const std::vector<Figures> &figs)
{
    printf("%-9s %8s %8s %10s %8s %7s %7s %7s %9s %7s\n", "type", "defects", "detected",
           "identical", "differs", "damage", "classes", "largest", "detected", "largest");
    // The second heading row completes the first, column by column: "largest" over "class*" is the
    // largest class, and "largest" over "of them" is the largest of the detected classes.
    printf("%-9s %8s %8s %10s %8s %7s %7s %7s %9s %7s\n", "", "", "", "(passes)", "(passes)", "",
           "", "class*", "classes", "of them");
    for (size_t t = 0; t < dicts.size(); ++t) {
        const Figures &f = figs[t];
        printf("%-9s %8zu %8zu %10zu %8zu %7zu %7zu %7zu %9zu %7zu\n", dicts[t].type().c_str(),
               f.all.defects, f.all.detected, f.all.identical, f.all.differs, f.damage, f.classes,
               f.largest, f.detected_classes, f.largest_detected);
    }
    printf("* the most defects that print one output other than a healthy board's\n");
}

// The three unit shares are taken of the kind's detected defects, not of all its defects, so a
// kind that is seldom detected can still show a high share.
void printKinds(const std::vector<Dictionary> &dicts, const std::vector<Figures> &figs)
{
    printf("\nby kind, and the detected ones whose log leaves one unit, at most two, three:\n");
    printf("%-9s %-14s %8s %8s %9s %8s %7s %7s %7s\n", "type", "kind", "defects", "detected",
           "identical", "differs", "1 unit", "<=2", "<=3");
    for (size_t t = 0; t < dicts.size(); ++t) {
        for (int k = 0; k < boardsim::DEFECT_KINDS; ++k) {
            const Counts &c = figs[t].kinds[k];
            // Not every type models every kind; a kind without defects gets no row.
            if (c.defects == 0)
                continue;
            printf("%-9s %-14s %8zu %8zu %9zu %8zu %7s %7s %7s\n", dicts[t].type().c_str(),
                   boardsim::kindName((boardsim::DefectKind)k), c.defects, c.detected, c.identical,
                   c.differs, share(c.one, c.detected).c_str(), share(c.two, c.detected).c_str(),
                   share(c.three, c.detected).c_str());
        }
    }
}

// The detected defects isolated without the memory cells, which are many
// and each isolates to its device.
Counts withoutCells(const Figures &f)
{
    // Only detected, one, two and three are reduced. The other counts still include the cells, so
    // the result serves for isolation shares and nothing else. With 100 detected of which 70 leave
    // one unit, and 60 cells that all do, 40 and 10 remain: the share falls from 70% to 25%.
    Counts c = f.all;
    const Counts &m = f.kinds[(int)boardsim::DefectKind::CELL];
    c.detected -= m.detected;
    c.one -= m.one;
    c.two -= m.two;
    c.three -= m.three;
    return c;
}

// The first figures count all detected defects. Those after the colon leave the cells out and
// start with their own detected count, because the shares beside it are taken of that smaller
// number.
void printIsolation(const std::vector<Dictionary> &dicts, const std::vector<Figures> &figs)
{
    printf("\nisolation: detected defects whose log leaves one unit, at most two, three\n");
    printf("%-9s %8s %7s %7s %7s   %s\n", "type", "detected", "1 unit", "<=2", "<=3",
           "without memory cells");
    for (size_t t = 0; t < dicts.size(); ++t) {
        const Counts &a = figs[t].all;
        Counts b = withoutCells(figs[t]);
        printf("%-9s %8zu %7s %7s %7s   %zu: %s %s %s\n", dicts[t].type().c_str(), a.detected,
               share(a.one, a.detected).c_str(), share(a.two, a.detected).c_str(),
               share(a.three, a.detected).c_str(), b.detected, share(b.one, b.detected).c_str(),
               share(b.two, b.detected).c_str(), share(b.three, b.detected).c_str());
    }
}

void printSteps(const std::vector<Dictionary> &dicts, const std::vector<Figures> &figs)
{
    printf("\nfirst failing step of the detected defects:\n");
    for (size_t t = 0; t < dicts.size(); ++t) {
        printf("  %-9s", dicts[t].type().c_str());
        if (figs[t].steps.empty())
            printf(" none");
        // The comma goes before each step but the first, so the list ends without one.
        for (size_t i = 0; i < figs[t].steps.size(); ++i)
            printf("%s %s %zu", i == 0 ? "" : ",", figs[t].steps[i].first.c_str(),
                   figs[t].steps[i].second);
        printf("\n");
    }
    printf("\nwhat the runs left changed, by register or image (defects):\n");
    for (size_t t = 0; t < dicts.size(); ++t) {
        std::string line;
        for (const auto &[where, n] : figs[t].damaged)
            joinTo(line, ", ", where + " " + std::to_string(n));
        printf("  %-9s %s\n", dicts[t].type().c_str(), line.empty() ? "nothing" : line.c_str());
    }
    // The heading waits for the first line to be found, so the section is absent altogether when
    // no type has such a defect.
    bool any = false;
    for (size_t t = 0; t < dicts.size(); ++t) {
        for (const std::string &l : figs[t].other_type) {
            if (!any)
                printf("\nID strap defects that make the board read as another type:\n");
            any = true;
            printf("  %-9s %s\n", dicts[t].type().c_str(), l.c_str());
        }
    }
}

// A level's 1-unit shares beside the level before it.
void printLevels(const std::vector<int> &levels, const std::vector<std::vector<Figures>> &figs,
                 const std::vector<std::string> &types)
{
    // figs is indexed by level first and type second, in the order of levels and types. Each type
    // takes two lines under the same columns: the share of all detected defects, and below it in
    // brackets the share without memory cells.
    printf("\nwhat each -dbg level adds: detected defects whose log leaves one unit\n");
    printf("%-9s", "type");
    for (int l : levels)
        printf(" %14s", ("-dbg " + std::to_string(l)).c_str());
    printf("\n");
    for (size_t t = 0; t < types.size(); ++t) {
        printf("%-9s", types[t].c_str());
        for (size_t i = 0; i < levels.size(); ++i)
            printf(" %14s", share(figs[i][t].all.one, figs[i][t].all.detected).c_str());
        printf("\n%-9s", "");
        for (size_t i = 0; i < levels.size(); ++i) {
            Counts c = withoutCells(figs[i][t]);
            // The brackets are joined to the share before printing so that the 14-wide column pads
            // them as one piece.
            std::string bracketed = "(";
            bracketed += share(c.one, c.detected);
            bracketed += ")";
            printf(" %14s", bracketed.c_str());
        }
        printf("\n");
    }
    printf("(in brackets: without memory cells)\n");
}

// The file is made or opened at once, so that a path it cannot write is
// refused before the runs.
bool checkWritable(const std::string &path, std::string &err)
{
    // There is no O_TRUNC, so an existing file keeps its contents while the runs are made; the
    // JSON replaces them at the very end of cmdCoverage.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = path + ": cannot write: " + strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

// levels, figs and, when it is filled, next share the indexes [level][type]. next is empty without
// --next, and jsonDictionary then gets a null pointer instead of figures.
void putJson(FILE *out, const std::vector<std::vector<Dictionary>> &levels,
             const std::vector<std::vector<Figures>> &figs,
             const std::vector<std::vector<NextFigures>> &next)
{
    fputs("{\n  \"levels\": [\n", out);
    for (size_t l = 0; l < levels.size(); ++l) {
        // The level's number is read from its first dictionary, so a level must hold at least one
        // type. All dictionaries of one level are built with the same dbg.
        fprintf(out, "  {\"dbg\": %d,\n   \"types\": [\n", levels[l][0].setup.dbg);
        for (size_t t = 0; t < levels[l].size(); ++t) {
            jsonDictionary(out, levels[l][t], figs[l][t], next.empty() ? nullptr : &next[l][t]);
            fputs(t + 1 < levels[l].size() ? ",\n" : "\n", out);
        }
        // The comma stands between elements and is left off after the last, as JSON demands; the
        // loop over types does the same.
        fputs(l + 1 < levels.size() ? "  ]},\n" : "  ]}\n", out);
    }
    fputs("  ]\n}\n", out);
}

// With worst 3 and never 2 the text is "3 (2 never)"; with never 0 it is "3" alone.
std::string worstText(const NextCounts &n)
{
    return std::to_string(n.worst) + (n.never > 0 ? " (" + std::to_string(n.never) + " never)" : "");
}

// Two rows for each type, first all detected defects and then those without memory cells. The
// type's name stands on the first row only.
void printNext(const std::vector<Dictionary> &dicts, const std::vector<NextFigures> &next)
{
    printf("\nisolation with the commands diagnose suggests (never vpdWrite; corvanEnetSel left "
           "out, it changes the board):\n");
    printf("%-9s %-14s %8s %7s %7s %7s %6s %s\n", "type", "", "detected", "1 unit", "1 unit",
           "<=3", "extra", "extra commands,");
    printf("%-9s %-14s %8s %7s %7s %7s %6s %s\n", "", "", "", "alone", "+1", "+1", "mean",
           "worst (never one unit)");
    for (size_t t = 0; t < dicts.size(); ++t) {
        for (int c = 0; c < 2; ++c) {
            const NextCounts &n = c == 0 ? next[t].all : next[t].without_cells;
            printf("%-9s %-14s %8zu %7s %7s %7s %6s %s\n", c == 0 ? dicts[t].type().c_str() : "",
                   c == 0 ? "all" : "without cells", n.detected,
                   share(n.alone, n.detected).c_str(), share(n.one_more, n.detected).c_str(),
                   share(n.three_more, n.detected).c_str(), n.meanText().c_str(),
                   worstText(n).c_str());
        }
    }
    // A loop of its own, so that these lines follow the finished table instead of breaking up its
    // rows.
    for (size_t t = 0; t < dicts.size(); ++t)
        for (const std::string &s : next[t].stuck)
            printf("  %-9s some left in more than one unit whatever follows: %s\n",
                   dicts[t].type().c_str(), s.c_str());
}

// The first-time fix with the log alone and, after --next, with at most
// one command more.
void printFirstFix(const std::vector<Dictionary> &dicts, const std::vector<Figures> &figs,
                   const std::vector<NextFigures> *next, const std::string &rates)
{
    // The joined text is a temporary, and its c_str() stays valid until this printf call has
    // ended. Keeping that pointer in a variable for later would leave it dangling.
    printf("\nfirst-time fix: the detected defects whose likeliest unit holds them, weighed by "
           "%s,\nthe units ranked by the rates and by kind (absent, open, stuck, cell):\n",
           rates.empty() ? "the built-in failure rates"
                         : ("the failure rates of " + rates).c_str());
    printf("%-9s %17s", "type", "log alone");
    // next is null without --next. Heading and rows test it alike, so the two extra columns come
    // and go together.
    if (next != nullptr)
        printf(" %19s", "+1 command");
    printf("\n%-9s %8s %8s", "", "rates", "by kind");
    if (next != nullptr)
        printf("   %8s %8s", "rates", "by kind");
    printf("\n");
    for (size_t t = 0; t < dicts.size(); ++t) {
        const FirstFix &a = figs[t].first_fix;
        printf("%-9s %8s %8s", dicts[t].type().c_str(), rateShare(a.fixed, a.rate).c_str(),
               rateShare(a.fixed_by_kind, a.rate).c_str());
        if (next != nullptr) {
            // These shares are taken of the rate total kept with the next-command figures, not of
            // the total used for the log alone.
            const FirstFix &n = (*next)[t].first_fix;
            printf("   %8s %8s", rateShare(n.fixed, n.rate).c_str(),
                   rateShare(n.fixed_by_kind, n.rate).c_str());
        }
        printf("\n");
    }
}

// The chances stated by tenths, pooled over the types and levels.
void printCalibration(const Calibration &c, int draws)
{
    // The seed is printed with the counts because the drawn defects depend on it.
    printf("\ncalibration: %d defects of each type and level drawn by the failure rates (seed "
           "%d), their logs diagnosed:\n%zu drawn, %zu undetected, %zu failing logs that name no "
           "unit; the units stated at each chance, and the share of them that hold the defect\n",
           draws, CALIBRATION_SEED, c.draws, c.undetected, c.unnamed);
    printf("%-9s %8s %8s %8s %8s\n", "stated", "units", "mean", "true", "off");
    for (size_t b = 0; b < c.bins.size(); ++b) {
        const ChanceBin &x = c.bins[b];
        // Bin b covers the stated chances from 10b to 10b + 10 percent: b = 3 is printed as
        // "30-40%".
        std::string range = std::to_string(b * 10) + "-" + std::to_string(b * 10 + 10) + "%";
        // An empty bin has no mean, and the divisions below would be by zero, so it shows just its
        // count.
        if (x.cases == 0) {
            printf("%-9s %8zu\n", range.c_str(), x.cases);
            continue;
        }
        // stated is a sum over the cases and hits a count, so both are divided by cases. With 200
        // cases, a stated sum of 70 and 64 hits, the row reads 35.0% and 32.0%.
        printf("%-9s %8zu %7.1f%% %7.1f%% %+8.1f\n", range.c_str(), x.cases,
               100 * x.stated / (double)x.cases, 100 * (double)x.hits / (double)x.cases,
               pointsOff(x));
    }
}

}  // namespace

// Runs shown on a terminal as they finish, the count so far of those to
// make (more may follow in later rounds).
std::function<void(size_t, size_t)> progressLine(const char *what)
{
    // With standard error sent elsewhere than a terminal the function returned is empty, so
    // whoever calls it has to test it first.
    if (isatty(2) == 0)
        return nullptr;
    // The lambda is not mutable and std::function copies it, so the last count shown is kept
    // behind a shared pointer: all copies then see the same one.
    auto last = std::make_shared<size_t>(0);
    return [=](size_t done, size_t total) {
        // Shows a new count after at least a fiftieth of the total, and the final count in any
        // case. Of 5000 runs it prints about every 100th; below 50 runs total / 50 is 0 and no
        // call that moves forward is skipped.
        if (done != total && done < *last + total / 50)
            return;
        *last = done;
        fprintf(stderr, "\rboardsim %s: %zu/%zu runs", what, done, total);
    };
}

// Options, rates file and JSON path are checked in this order before the first simulation, so a
// mistake in any of them is reported without waiting for the runs.
int cmdCoverage(const Args &args)
{
    Options o;
    std::string err;
    int rc = parse(args, o, err);
    if (rc != OK)
        return rc == FAILED ? fail(err) : rc;
    RateTable rates = builtInRates();
    if (!o.rates.empty() && !loadRates(o.rates, rates, err))
        return fail(err);
    if (!o.json.empty() && !checkWritable(o.json, err))
        return fail(err);
    // Each type and level twice: on a fresh board, and on one that has run
    // the self-test once before, as a diagnosis takes a log.
    std::vector<Setup> setups;
    // Levels are the outer loop and types the inner one; the division by o.types.size() below
    // relies on this order to find a setup's level.
    for (int dbg : o.levels)
        for (const std::string &t : o.types)
            setups.push_back(selfTestSetup(t, dbg));
    size_t fresh = setups.size();
    // The bound is the saved count, since the loop itself lengthens setups. The second board of
    // setup i lands at fresh + i.
    for (size_t i = 0; i < fresh; ++i)
        setups.push_back(selfTestAgain(setups[i].type, setups[i].dbg));
    std::vector<Dictionary> all;
    size_t runs = 0;
    if (!buildDictionaries(setups, o.jobs, all, err, progressLine("coverage"), &runs))
        return fail(err);
    // On a terminal the carriage return puts this line over the progress line.
    fprintf(stderr, "%sboardsim coverage: %zu runs\n", isatty(2) != 0 ? "\r" : "", runs);
    std::vector<std::vector<Dictionary>> levels(o.levels.size());
    // These point into the second half of all, so all must be neither resized nor destroyed while
    // they are in use.
    std::vector<std::vector<const Dictionary *>> again(o.levels.size());
    std::vector<std::vector<Figures>> figs(o.levels.size());
    std::vector<std::vector<NextFigures>> next;
    for (size_t i = 0; i < fresh; ++i) {
        // With 2 levels and 3 types fresh is 6: index 4 is level 4 / 3 = 1, its second type, and
        // the run-before counterpart is all[10].
        size_t l = i / o.types.size();
        // Only the first half is moved from. The second half stays in place, because again keeps
        // pointers to it.
        levels[l].push_back(std::move(all[i]));
        again[l].push_back(&all[fresh + i]);
        figs[l].push_back(figuresOf(levels[l].back(), again[l].back()));
        figs[l].back().first_fix = firstFixOf(levels[l].back(), again[l].back(), rates);
    }
    for (size_t l = 0; l < levels.size(); ++l) {
        if (l > 0)
            printf("\n");
        printf("embeddedDiag -dbg %d, a run per single defect on a fresh board and on one that "
               "ran it before; memory cells grouped by the healthy runs' reads\n\n",
               o.levels[l]);
        printTable(levels[l], figs[l]);
        printKinds(levels[l], figs[l]);
        printIsolation(levels[l], figs[l]);
        printSteps(levels[l], figs[l]);
        if (o.next) {
            // One element for each level, in the order of levels, so next.back() is this level's
            // and putJson can index next like levels and figs.
            next.emplace_back();
            for (size_t t = 0; t < levels[l].size(); ++t) {
                next.back().emplace_back();
                if (!nextFigures(levels[l][t], again[l][t], o.jobs, next.back().back(), err, rates))
                    return fail(err);
            }
            printNext(levels[l], next.back());
        }
        printFirstFix(levels[l], figs[l], o.next ? &next.back() : nullptr, o.rates);
    }
    // A comparison of levels needs at least two of them.
    if (levels.size() > 1)
        printLevels(o.levels, figs, o.types);
    if (o.calibrate > 0) {
        // A seed of its own for each dictionary: two levels of a type
        // whose dictionaries hold the same defects draw others.
        std::mt19937_64 seeds(CALIBRATION_SEED);
        Calibration pooled;
        for (size_t l = 0; l < levels.size(); ++l) {
            for (size_t t = 0; t < levels[l].size(); ++t) {
                Calibration c;
                if (!calibrate(levels[l][t], *again[l][t], (size_t)o.calibrate, seeds(), rates,
                               o.jobs, c, err))
                    return fail(err);
                // The bins are added up over all dictionaries, and the shares are worked out from
                // the sums when printed.
                pooled.add(c);
            }
        }
        printCalibration(pooled, o.calibrate);
    }
    // The report is already on standard output by now; a failed write changes the exit code and
    // not what was printed.
    if (!o.json.empty() &&
        !writeFileWhole(o.json, [&](FILE *out) { putJson(out, levels, figs, next); }, err))
        return fail(err);
    return OK;
}

}  // namespace boardsim_cli
