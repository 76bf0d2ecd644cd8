// boardsim coverage: what the self-test catches of the modelled defects,
// per board type, and the whole fault dictionary as JSON.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdio>
#include <algorithm>
#include <map>
#include <set>

#include "platform/sim/tool/cli.h"
#include "analysis/dictionary.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// jobs stays 0 when no --jobs is given, a value the option itself refuses; an empty json means
// that no file is written.
struct Options {
    std::vector<std::string> types;
    int dbg = 1;
    int jobs = 0;
    std::string json;
};

// FAILED comes with a message in err, BAD_USAGE without one; cmdCoverage relies on that to decide
// whether to print err.
int parse(const Args &args, Options &o, std::string &err)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool ok = true;
        if (a == "--type")
            ok = typeOption(args, i, o.types, err);
        else if (a == "--dbg")
            ok = intOption(args, i, 0, 4, o.dbg, err);
        else if (a == "--jobs")
            ok = intOption(args, i, 1, 1024, o.jobs, err);
        else if (a == "--json" && i + 1 < args.size())
            o.json = args[++i];
        else
            return BAD_USAGE;
        if (!ok)
            return FAILED;
    }
    // --type may be repeated and adds up; without it the run covers every type that boardTypes
    // lists.
    if (o.types.empty())
        o.types = boardsim::boardTypes();
    return OK;
}

// Each run counts in exactly one of detected, identical and differs, so these three add up to the
// number of runs. damage is counted apart from them and may overlap any of the three.
struct Figures {
    size_t detected = 0, identical = 0, differs = 0, damage = 0;
    size_t detected_classes = 0, largest_detected = 0, largest = 0;
    std::map<std::string, size_t> steps;
    // Holds each key of steps once, since the map alone would give the steps in alphabetical
    // order.
    std::vector<std::string> step_order;
};

// Sorts the runs by exit status first and output class second. A nonzero status is a detection
// whatever was printed; among the runs that pass, class 0 counts as the healthy output and any
// other class as a visible difference that the status does not report.
Figures figuresOf(const Dictionary &d)
{
    Figures f;
    // A class counts as detected as soon as one of its runs has a nonzero status.
    std::vector<bool> detected_class(d.class_out.size(), false);
    for (size_t i = 0; i < d.runs.size(); ++i) {
        const Outcome &o = d.runs[i];
        if (!o.damage.empty())
            ++f.damage;
        if (o.status != 0) {
            ++f.detected;
            detected_class[d.cls[i]] = true;
            std::string step = firstFailedStep(o.status, o.out);
            // The map creates a missing entry as 0, so the test holds only the first time a step
            // is seen, and its name is pushed once.
            if (f.steps[step]++ == 0)
                f.step_order.push_back(step);
        } else if (d.cls[i] == 0) {
            ++f.identical;
        } else {
            ++f.differs;
        }
    }
    // In the order the sequencer runs the steps; identification comes first.
    auto rank = [&](const std::string &step) {
        // Adding 1 keeps 0 free for a step the healthy output does not name: text found at offset
        // 0 ranks 1, still behind a missing one. The stable sort leaves steps of equal rank in the
        // order they were first seen.
        size_t at = d.healthy.out.find("Embedded " + step + " ");
        return at == std::string::npos ? 0 : at + 1;
    };
    std::stable_sort(f.step_order.begin(), f.step_order.end(),
                     [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
    for (size_t c = 0; c < d.class_out.size(); ++c) {
        // largest covers all classes, including those that pass; largest_detected covers the
        // detected ones alone.
        f.largest = std::max(f.largest, d.members[c].size());
        if (detected_class[c]) {
            ++f.detected_classes;
            f.largest_detected = std::max(f.largest_detected, d.members[c].size());
        }
    }
    return f;
}

// "cpld_int_mask 38, iox1 3": how many defects left each register or
// image changed, the most first.
std::string damageSummary(const Dictionary &d)
{
    std::map<std::string, size_t> count;
    for (const Outcome &o : d.runs) {
        // The set makes a run count once per register or image, however many damage lines name it.
        // The name is the part of a line before its first '=' or ':', or the whole line if it has
        // neither.
        std::set<std::string> where;
        for (const std::string &line : o.damage)
            where.insert(line.substr(0, line.find_first_of("=:")));
        for (const std::string &w : where)
            ++count[w];
    }
    std::vector<std::pair<std::string, size_t>> order(count.begin(), count.end());
    // The map hands its entries over in name order and the sort is stable, so equal counts stay
    // alphabetical.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string out;
    for (const auto &[where, n] : order)
        out += (out.empty() ? "" : ", ") + where + " " + std::to_string(n);
    return out.empty() ? "nothing" : out;
}

void printTable(const std::vector<Dictionary> &dicts, int dbg)
{
    printf("embeddedDiag -dbg %d, one run per single defect on a fresh board\n\n", dbg);
    // The last two columns repeat earlier titles but count classes: the detected classes, and the
    // size of the largest among them.
    printf("%-9s %7s %8s %10s %8s %7s %7s %7s %9s %7s\n", "type", "defects", "detected",
           "identical", "differs", "damage", "classes", "largest", "detected", "largest");
    printf("%-9s %7s %8s %10s %8s %7s %7s %7s %9s %7s\n", "", "", "", "(passes)", "(passes)", "",
           "", "class", "classes", "of them");
    for (const Dictionary &d : dicts) {
        Figures f = figuresOf(d);
        printf("%-9s %7zu %8zu %10zu %8zu %7zu %7zu %7zu %9zu %7zu\n", d.type.c_str(),
               d.defects.size(), f.detected, f.identical, f.differs, f.damage, d.class_out.size(),
               f.largest, f.detected_classes, f.largest_detected);
    }
    printf("\nfirst failing step of the detected defects:\n");
    for (const Dictionary &d : dicts) {
        Figures f = figuresOf(d);
        printf("  %-9s", d.type.c_str());
        if (f.step_order.empty())
            printf(" none");
        // The format itself supplies the space before each name, so the separator is only a comma:
        // steps A and B with counts 3 and 1 print as " A 3, B 1".
        for (size_t i = 0; i < f.step_order.size(); ++i)
            printf("%s %s %zu", i == 0 ? "" : ",", f.step_order[i].c_str(),
                   f.steps[f.step_order[i]]);
        printf("\n");
    }
    printf("\nwhat the runs left changed, by register or image (defects):\n");
    for (const Dictionary &d : dicts)
        printf("  %-9s %s\n", d.type.c_str(), damageSummary(d).c_str());
}

// ---- JSON -----------------------------------------------------------------------

void jsonString(FILE *out, const std::string &s)
{
    fputc('"', out);
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20)
            fprintf(out, "\\u%04x", c);
        else
            fputc(c, out);
    }
    fputc('"', out);
}

void jsonLines(FILE *out, const std::vector<std::string> &lines)
{
    fputc('[', out);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            fputs(", ", out);
        jsonString(out, lines[i]);
    }
    fputc(']', out);
}

// The index i is shared by d.runs, d.defects and d.cls, which have to stay parallel. healthy is
// passed in already split, so that writeJson splits it once per type and not once per defect.
void jsonDefect(FILE *out, const Dictionary &d, size_t i, const std::vector<std::string> &healthy)
{
    const Outcome &o = d.runs[i];
    fputs("        {\"name\": ", out);
    jsonString(out, d.defects[i].name);
    fputs(", \"about\": ", out);
    jsonString(out, d.defects[i].about);
    fprintf(out, ", \"class\": %zu, \"status\": %d, \"first_failed_step\": ", d.cls[i], o.status);
    if (o.status == 0)
        fputs("null", out);
    else
        jsonString(out, firstFailedStep(o.status, o.out));
    fputs(",\n         \"differs\": ", out);
    jsonLines(out, lineDiff(healthy, splitLines(o.out)));
    fputs(", \"damage\": ", out);
    jsonLines(out, o.damage);
    fputs("}", out);
}

bool writeJson(const std::string &path, const std::vector<Dictionary> &dicts, int dbg,
               std::string &err)
{
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr) {
        err = path + ": cannot write: " + strerror(errno);
        return false;
    }
    fprintf(out, "{\n  \"dbg\": %d,\n  \"types\": [\n", dbg);
    for (size_t t = 0; t < dicts.size(); ++t) {
        const Dictionary &d = dicts[t];
        std::vector<std::string> healthy = splitLines(d.healthy.out);
        fputs("    {\"type\": ", out);
        jsonString(out, d.type);
        fprintf(out, ", \"classes\": %zu,\n     \"healthy\": {\"status\": %d, \"output\": ",
                d.class_out.size(), d.healthy.status);
        jsonLines(out, healthy);
        fputs("},\n     \"defects\": [\n", out);
        for (size_t i = 0; i < d.runs.size(); ++i) {
            jsonDefect(out, d, i, healthy);
            // JSON allows no comma after the last element, so the last defect, and below it the
            // last type, ends without one.
            fputs(i + 1 < d.runs.size() ? ",\n" : "\n", out);
        }
        fputs(t + 1 < dicts.size() ? "     ]},\n" : "     ]}\n", out);
    }
    fputs("  ]\n}\n", out);
    // The single writes go unchecked because the stream's error flag stays set until it is tested
    // here. The flag has to be read before fclose, and fclose stands left of && so that the file
    // is closed even after a failure.
    bool ok = fflush(out) == 0 && !ferror(out);
    ok = fclose(out) == 0 && ok;
    if (!ok)
        err = path + ": write failed";
    return ok;
}

}  // namespace

// Runs shown on a terminal as they finish; elsewhere one line at the start.
std::function<void(size_t, size_t)> progressLine(const char *what)
{
    bool tty = isatty(2) != 0;
    // The count lives behind a shared pointer because the lambda's own captures are const and a
    // std::function may be copied; all copies then see the same progress.
    auto last = std::make_shared<size_t>(0);
    return [=](size_t done, size_t total) {
        if (!tty) {
            // Off a terminal, last serves only as a flag: 0 until the line is printed, then 1.
            if (*last == 0)
                fprintf(stderr, "boardsim %s: %zu runs\n", what, total);
            *last = 1;
            return;
        }
        // Redraws about every 2 percent: with 500 runs, once done has grown by 10. Below 50 runs
        // total / 50 is 0, so nothing is held back by the step. The final call always prints, as
        // it ends the line.
        if (done != total && done < *last + total / 50)
            return;
        *last = done;
        fprintf(stderr, "\rboardsim %s: %zu/%zu runs%s", what, done, total,
                done == total ? "\n" : "");
    };
}

int cmdCoverage(const Args &args)
{
    Options o;
    std::string err;
    int rc = parse(args, o, err);
    if (rc != OK)
        return rc == FAILED ? fail(err) : rc;
    std::vector<Dictionary> dicts;
    if (!buildDictionaries(o.types, o.dbg, o.jobs, dicts, err, progressLine("coverage")))
        return fail(err);
    printTable(dicts, o.dbg);
    // The table is already printed by now, so a JSON file that cannot be written fails the command
    // but does not cost the figures.
    if (!o.json.empty() && !writeJson(o.json, dicts, o.dbg, err))
        return fail(err);
    return OK;
}

}  // namespace boardsim_cli
