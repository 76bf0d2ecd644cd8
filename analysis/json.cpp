/*
 * Writes dictionaries and diagnoses to a stream as JSON, piece by piece in the order of the calls.
 * jsonDictionary writes one object without a comma or newline after it, for a caller that builds a
 * list, while jsonDiagnosis writes a whole document. Both build on jsonString for quoting,
 * jsonLines for lists of strings, and small helpers for the parts that repeat. Commas are placed
 * by hand: some helpers begin or end with one, so each fits only at its place in an object. Units,
 * classes and dictionaries come as indices and are looked up in the Dictionary they belong to.
 */
#include "analysis/json.h"

#include <set>

namespace analysis {

namespace {

// The units are indices into the family of d, so they must come from a result on that same
// dictionary. An empty list gives [].
void jsonUnits(FILE *out, const Dictionary &d, const std::vector<size_t> &units)
{
    fputc('[', out);
    for (size_t i = 0; i < units.size(); ++i) {
        fputs(i == 0 ? "" : ", ", out);
        jsonString(out, d.family->units[units[i]].name);
    }
    fputc(']', out);
}

// Begins with a comma, so it can only follow another member of an open object. Image 0 is written
// as "vpd" and image 3 as "seeprom2". The string built for the device name is a temporary that
// lives until fprintf returns, which is why its c_str() may be passed here.
void jsonCells(FILE *out, const Entry &e)
{
    fprintf(out, ", \"cells\": {\"device\": \"%s\", \"bit\": %d, \"stuck\": %d, \"count\": %zu, "
                 "\"bytes\": [",
            e.image == 0 ? "vpd" : ("seeprom" + std::to_string(e.image - 1)).c_str(), e.bit,
            e.value, e.count);
    for (size_t i = 0; i < e.bytes.size(); ++i)
        fprintf(out, "%s[%u, %u]", i == 0 ? "" : ", ", e.bytes[i].first, e.bytes[i].second);
    fputs("]}", out);
}

// Entry i is spread over d.entries, d.runs and d.cls under the same index. Its output is not in
// its run but in its class, found through d.cls[i]. healthy must be the lines of class 0, which
// have their content lines as shapes just like the class_lines they are compared with.
void jsonEntry(FILE *out, const Dictionary &d, size_t i, const std::vector<std::string> &healthy)
{
    const Entry &e = d.entries[i];
    const Outcome &o = d.runs[i];
    fputs("        {\"name\": ", out);
    jsonString(out, e.name);
    fputs(", \"about\": ", out);
    jsonString(out, e.about);
    fprintf(out, ", \"kind\": \"%s\", \"unit\": ", boardsim::kindName(e.kind));
    jsonString(out, d.family->units[e.unit].name);
    if (e.isCells())
        jsonCells(out, e);
    fprintf(out, ", \"class\": %zu, \"status\": %d, \"first_failed_step\": ", d.cls[i], o.status);
    // Status 0 has no failed step to name. Otherwise the step is sought in the output as printed
    // (class_out), not in the lines turned into shapes.
    if (o.status == 0)
        fputs("null", out);
    else
        jsonString(out, firstFailedStep(o.status, d.class_out[d.cls[i]]));
    fputs(",\n         \"differs\": ", out);
    jsonLines(out, lineDiff(healthy, d.class_lines[d.cls[i]]));
    fputs(", \"damage\": ", out);
    jsonLines(out, o.damage);
    fputs("}", out);
}

// Writes a complete object, so the caller has to write the key before it.
void jsonCounts(FILE *out, const Counts &c)
{
    fprintf(out,
            "{\"defects\": %zu, \"detected\": %zu, \"identical\": %zu, \"differs\": %zu, "
            "\"isolated\": {\"one_unit\": %zu, \"two_units\": %zu, \"three_units\": %zu}}",
            c.defects, c.detected, c.identical, c.differs, c.one, c.two, c.three);
}

// Both figures are shares of f.rate: 30 fixed at a rate of 40 is written as 0.75. A rate of 0
// gives 0 instead of a division by zero. The member comes without a comma, which the caller adds
// between two of them.
void jsonFirstFix(FILE *out, const char *name, const FirstFix &f)
{
    fprintf(out, "\"%s\": {\"rates\": %.6g, \"by_kind\": %.6g}", name,
            f.rate > 0 ? f.fixed / f.rate : 0, f.rate > 0 ? f.fixed_by_kind / f.rate : 0);
}

// A unit's chance, as the text report gives it: null for units not
// weighed (those of pairs).
void jsonChance(FILE *out, const UnitCandidates &u)
{
    // A negative p marks a unit that was not weighed. Both keys are written either way, so a
    // reader finds them in every unit.
    if (u.p < 0)
        fputs(", \"p\": null, \"percent\": null", out);
    else
        fprintf(out, ", \"p\": %.6g, \"percent\": %d", u.p, u.percent);
}

// An exact verdict's advice: the unit to replace (it always names one),
// and whether to run the next command first.
void jsonAdvice(FILE *out, const Dictionary *d, const Result &res)
{
    fputs("  \"advice\": ", out);
    // The order of the tests matters below: units[0] is read without a check, so an exact verdict
    // must come with at least one unit, and its name needs the dictionary.
    if (d == nullptr || res.g.verdict != Verdict::EXACT) {
        fputs("null,\n", out);
        return;
    }
    const UnitCandidates &top = res.g.units[0];
    fputs("{\"replace\": ", out);
    jsonString(out, d->family->units[top.unit].name);
    fprintf(out, ", \"percent\": %d, \"sure_after_next\": ", top.percent);
    // A negative value means there is no such figure; it is written as null and not as a number.
    if (res.sure_after_next < 0)
        fputs("null", out);
    else
        fprintf(out, "%.6g", res.sure_after_next);
    fprintf(out, ", \"run_next_first\": %s},\n", res.run_next_first ? "true" : "false");
}

}  // namespace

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

void jsonDictionary(FILE *out, const Dictionary &d, const Figures &f, const NextFigures *next)
{
    // Made once here and handed to jsonEntry for every row. A dictionary must have class 0, even
    // if no defect prints it.
    std::vector<std::string> healthy = d.class_lines[0];
    fputs("    {\"type\": ", out);
    jsonString(out, d.type());
    fprintf(out, ", \"classes\": %zu,\n     \"units\": [", d.class_out.size());
    // f.unit_defects runs by the same index as the family's units, so f must be computed from this
    // dictionary.
    for (size_t u = 0; u < d.family->nunits; ++u) {
        fputs(u == 0 ? "" : ", ", out);
        fputs("{\"name\": ", out);
        jsonString(out, d.family->units[u].name);
        fputs(", \"about\": ", out);
        jsonString(out, d.family->units[u].about);
        fprintf(out, ", \"defects\": %zu}", f.unit_defects[u]);
    }
    fputs("],\n     \"figures\": ", out);
    jsonCounts(out, f.all);
    fputs(",\n     \"kinds\": {", out);
    for (int k = 0; k < boardsim::DEFECT_KINDS; ++k) {
        fprintf(out, "%s\"%s\": ", k == 0 ? "" : ", ", boardsim::kindName((boardsim::DefectKind)k));
        jsonCounts(out, f.kinds[k]);
    }
    // detected_fit is the rate that the shares of log_alone are divided by, so share times rate
    // gives the fixed part back.
    fprintf(out, "},\n     \"first_time_fix\": {\"detected_fit\": %.6g, ", f.first_fix.rate);
    jsonFirstFix(out, "log_alone", f.first_fix);
    // Without next, this key and with_next_command below are left out, not written as null.
    if (next != nullptr) {
        fputs(", ", out);
        jsonFirstFix(out, "one_more_command", next->first_fix);
    }
    fputs("},\n     \"reads_as_another_type\": ", out);
    jsonLines(out, f.other_type);
    if (next != nullptr) {
        fputs(",\n     \"with_next_command\": {", out);
        // The same figures twice: over all defects, then with the memory cells left out.
        for (int c = 0; c < 2; ++c) {
            const NextCounts &n = c == 0 ? next->all : next->without_cells;
            fprintf(out,
                    "%s\"%s\": {\"detected\": %zu, \"one_unit_alone\": %zu, \"one_unit\": %zu, "
                    "\"three_units\": %zu, \"reached_one_unit\": %zu, \"extra_commands\": %zu, "
                    "\"worst\": %zu, \"never_one_unit\": %zu}",
                    c == 0 ? "" : ", ", c == 0 ? "all" : "without_cells", n.detected, n.alone,
                    n.one_more, n.three_more, n.reached, n.extra_sum, n.worst, n.never);
        }
        fputs("}", out);
    }
    fprintf(out, ",\n     \"healthy\": {\"status\": %d, \"output\": ", d.healthy.status);
    // The healthy output is given here as printed, while the "differs" lists below are made
    // against its lines with shapes.
    jsonLines(out, splitLines(d.healthy.out));
    fputs("},\n     \"defects\": [\n", out);
    for (size_t i = 0; i < d.entries.size(); ++i) {
        jsonEntry(out, d, i, healthy);
        fputs(i + 1 < d.entries.size() ? ",\n" : "\n", out);
    }
    fputs("     ]}", out);
}

// Writes the diagnosis as one whole document. Where a part has no value its key still appears,
// with null or an empty list. logs must be the list the diagnosis was made from, since runs name
// their log by index.
void jsonDiagnosis(FILE *out, const std::vector<LogText> &logs, const Result &res)
{
    const std::vector<Dictionary> &dicts = res.dicts;
    const Diagnosis &g = res.g;
    const NextCommand *next = &res.next;
    const std::vector<Candidate> &tried = res.tried;
    fputs("{\n  \"verdict\": ", out);
    jsonString(out, verdictName(g.verdict));
    fputs(",\n  \"type\": ", out);
    if (g.type.empty())
        fputs("null", out);
    else
        jsonString(out, g.type);
    fputs(",\n  \"also_fits\": ", out);
    jsonLines(out, g.other_types);
    fputs(",\n  \"runs\": [", out);
    for (size_t i = 0; i < g.runs.size(); ++i) {
        const LogRun &r = g.runs[i];
        fputs(i == 0 ? "\n    {\"log\": " : ",\n    {\"log\": ", out);
        jsonString(out, logs[r.log].name);
        // Either flag makes the run count as cut for the reader.
        fprintf(out, ", \"first_line\": %zu, \"last_line\": %zu, \"cut\": %s, \"healthy\": %s, "
                     "\"dbg\": [",
                r.first, r.last, r.cut || r.last_line_cut ? "true" : "false",
                r.healthy() ? "true" : "false");
        // The self-test's levels that fit it on the type taken.
        bool any = false;
        // Fits on other types, and commands that are not the self-test (dbg -1), are passed over
        // here but appear in "fits" below. Since fits are skipped, the comma hangs on whether one
        // was written and not on the index.
        for (const RunFit &f : r.fits) {
            const Dictionary &d = dicts[f.dict];
            if (d.type() == g.type && d.setup.dbg >= 0) {
                fprintf(out, "%s%d", any ? ", " : "", d.setup.dbg);
                any = true;
            }
        }
        fputs("], \"fits\": [", out);
        for (size_t k = 0; k < r.fits.size(); ++k) {
            const Dictionary &d = dicts[r.fits[k].dict];
            fputs(k == 0 ? "{\"type\": " : ", {\"type\": ", out);
            jsonString(out, d.type());
            fputs(", \"command\": ", out);
            jsonLines(out, d.setup.argv);
            fprintf(out, ", \"exact\": %s}", r.fits[k].exact ? "true" : "false");
        }
        fputs("]}", out);
    }
    fputs(g.runs.empty() ? "],\n" : "\n  ],\n", out);
    fputs("  \"failing_runs\": [", out);
    // failing holds indices from 0 into g.runs; they are written counted from 1, so index 0
    // appears as 1.
    for (size_t i = 0; i < g.failing.size(); ++i)
        fprintf(out, "%s%zu", i == 0 ? "" : ", ", g.failing[i] + 1);
    fputs("],\n  \"notes\": ", out);
    jsonLines(out, g.notes);
    // The histories of the board that explain the runs in order: what it
    // ran before the first run taken, and the defects each leaves.
    fputs(",\n  \"on_one_board\": [", out);
    for (size_t i = 0; i < g.stories.size(); ++i) {
        const Story &s = g.stories[i];
        fputs(i == 0 ? "\n    {\"ran_before\": [" : ",\n    {\"ran_before\": [", out);
        // Each command is a list of its arguments, so ran_before is a list of lists. An empty
        // history gives [].
        for (size_t k = 0; k < s.history.size(); ++k) {
            if (k > 0)
                fputs(", ", out);
            jsonLines(out, s.history[k]);
        }
        fputs("], \"runs\": [", out);
        for (size_t k = 0; k < s.runs.size(); ++k) {
            if (k > 0)
                fputs(", ", out);
            jsonLines(out, s.runs[k]);
        }
        fprintf(out, "], \"defects\": %zu}", s.candidates.count());
    }
    fputs(g.stories.empty() ? "]" : "\n  ]", out);
    // May be null, and the parts that need names from the dictionary test it first.
    const Dictionary *d = res.dictionary();
    // The candidates a unit shows: the defects of the pairs when pairs stand.
    std::vector<Candidate> pair_members;
    // Pairs hold indices into d->entries, so a PAIRS verdict needs a dictionary. A defect that
    // stands in several pairs is added once for each; the set of shown names below drops the
    // repeats.
    for (const auto &[a, b] : res.pairs.exact)
        for (size_t e : {a, b})
            if (g.verdict == Verdict::PAIRS)
                pair_members.push_back({d->entries[e], {}});
    const std::vector<Candidate> &named = g.verdict == Verdict::PAIRS ? pair_members : tried;
    fputs(",\n  \"pairs\": ", out);
    // null says that pairs were not tried. If they were tried and none fits, the object is written
    // with an empty "exact" list.
    if (!res.tried_pairs || d == nullptr) {
        fputs("null", out);
    } else {
        fprintf(out, "{\"pool\": %zu, \"could\": %zu, \"exact\": [", res.pairs.pool,
                res.pairs.could);
        for (size_t i = 0; i < res.pairs.exact.size(); ++i) {
            const Entry &a = d->entries[res.pairs.exact[i].first];
            const Entry &b = d->entries[res.pairs.exact[i].second];
            fputs(i == 0 ? "\n    {\"defects\": " : ",\n    {\"defects\": ", out);
            jsonLines(out, {a.name, b.name});
            fputs(", \"units\": ", out);
            // One unit for each defect in the same order, so a unit that holds both appears twice.
            jsonUnits(out, *d, {a.unit, b.unit});
            fputs("}", out);
        }
        fputs(res.pairs.exact.empty() ? "]}" : "\n  ]}", out);
    }
    fputs(",\n  \"units\": [", out);
    // Unit names come from the dictionary, so without one no unit is written.
    for (size_t u = 0; d != nullptr && u < g.units.size(); ++u) {
        fputs(u == 0 ? "\n    {\"unit\": " : ",\n    {\"unit\": ", out);
        jsonString(out, d->family->units[g.units[u].unit].name);
        fputs(", \"about\": ", out);
        jsonString(out, d->family->units[g.units[u].unit].about);
        fprintf(out, ", \"defects\": %zu, \"candidates\": [", g.units[u].defects);
        // Candidates of other units are skipped, so the comma needs a flag and not the index.
        bool first = true;
        std::set<std::string> shown;  // a defect that is a candidate after two histories
        for (const Candidate &c : named) {
            const Entry &e = c.entry;
            // The unit is tested first, so only names of this unit enter the set. A repeated name
            // fails to insert and is passed over.
            if (e.unit != g.units[u].unit || !shown.insert(e.name).second)
                continue;
            fputs(first ? "{\"name\": " : ", {\"name\": ", out);
            first = false;
            jsonString(out, e.name);
            fputs(", \"about\": ", out);
            jsonString(out, e.about);
            if (e.isCells())
                jsonCells(out, e);
            fputs("}", out);
        }
        fputs("]", out);
        jsonChance(out, g.units[u]);
        fputs("}", out);
    }
    fputs(g.units.empty() ? "],\n" : "\n  ],\n", out);
    // jsonAdvice ends its line with a comma in both of its cases, so "next" has to follow it.
    jsonAdvice(out, d, res);
    fputs("  \"next\": ", out);
    // An empty argv means there is no next command. This path closes the document itself, so
    // anything added to its end must be written here as well.
    if (next == nullptr || next->argv.empty()) {
        fputs("null\n}\n", out);
        return;
    }
    fputs("{\"command\": ", out);
    jsonLines(out, next->argv);
    fputs(", \"answers\": [", out);
    for (size_t a = 0; a < next->answers.size(); ++a) {
        const Answer &ans = next->answers[a];
        fputs(a == 0 ? "\n    {\"shows\": " : ",\n    {\"shows\": ", out);
        jsonString(out, ans.shows);
        fprintf(out, ", \"status\": %d, \"outputs\": %zu, \"defects\": %zu, \"units\": ",
                ans.status, ans.outputs, ans.defects);
        // The units of an answer are named through d without a test, so a next command with
        // answers needs a dictionary.
        jsonUnits(out, *d, ans.units);
        fputs("}", out);
    }
    fputs("\n  ]}\n}\n", out);
}

}  // namespace analysis
