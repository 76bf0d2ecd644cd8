/*
 * Diagnoses one log at a time, remembers the answers by log text, and turns them into JSON lines,
 * totals per board type and an HTML page. diagnoseInBatch yields a BatchAnswer that holds either
 * an error or a diagnosis, and the code after it tells the two apart by whether error is empty.
 * The Batch is the shared state: its dictionary cache and memo carry over from call to call, so
 * the sharing works only while the same Batch serves the logs. summarize needs the answers
 * gathered first, and its result feeds jsonSummaryLine and htmlReport.
 */
#include "analysis/batch.h"

#include <algorithm>
#include <map>

#include "analysis/json.h"

namespace analysis {

namespace {

// What a diagnosis that names no board says, as the single log's message
// has it after the log's name.
std::string refusal(const Diagnosis &g, const Ask &ask)
{
    if (g.verdict == Verdict::EMPTY)
        return "the log is empty: no output of the tool to diagnose";
    // Only the first type asked for is named; with none asked for, the text speaks of any board
    // type.
    if (g.verdict == Verdict::NOT_RUN)
        return "not the output of the tool on " +
               (ask.types.empty() ? std::string("any board type") : "a " + ask.types[0] + " board") +
               ": none of its lines is one the tool prints";
    if (g.verdict == Verdict::APART)
        return "the logs cannot come from one board: " + g.apart;
    // Empty means the verdict can be answered, and diagnoseInBatch then goes on to answerOf.
    return "";
}

// The self-test's levels that fit the run the verdict stands on, in the
// order of its fits, as the JSON of one log lists them.
std::vector<int> levelsOf(const Result &r)
{
    const Diagnosis &g = r.g;
    std::vector<int> out;
    if (g.runs.empty())
        return out;
    // The last failing run decides, or the last run when none failed: with three runs and failing
    // holding 0 and 1, it is runs[1].
    const LogRun &run = g.runs[g.failing.empty() ? g.runs.size() - 1 : g.failing.back()];
    for (const RunFit &f : run.fits) {
        const Dictionary &d = r.dicts[f.dict];
        // Fits of another board type or with a negative level are passed over, and the search
        // keeps a level shared by several dictionaries from being listed twice.
        if (d.type() == g.type && d.setup.dbg >= 0 &&
            std::find(out.begin(), out.end(), d.setup.dbg) == out.end())
            out.push_back(d.setup.dbg);
    }
    return out;
}

// The diagnosis's units as it weighed them, most likely first.
BatchAnswer answerOf(const Result &r)
{
    BatchAnswer a;
    a.type = r.g.type;
    a.levels = levelsOf(r);
    a.verdict = verdictName(r.g.verdict);
    a.next = r.next.argv;
    const Dictionary *d = r.dictionary();
    // Without a dictionary there is no table to take unit names from. The units then stay empty,
    // as they do for a healthy board.
    if (d == nullptr || r.g.verdict == Verdict::HEALTHY)
        return a;
    // The order is kept as it comes, because summarize takes units[0] as the likeliest unit.
    for (const UnitCandidates &c : r.g.units) {
        const boardsim::UnitDef &u = d->family->units[c.unit];
        a.units.push_back({u.name, u.about, c.p, c.percent});
    }
    return a;
}

// Serves both element text and attribute values. A single quote passes unchanged, so an attribute
// filled through here has to stand in double quotes.
void htmlText(FILE *out, const std::string &s)
{
    for (char c : s) {
        switch (c) {
        case '<': fputs("&lt;", out); break;
        case '>': fputs("&gt;", out); break;
        case '&': fputs("&amp;", out); break;
        case '"': fputs("&quot;", out); break;
        default: fputc(c, out);
        }
    }
}

// The chart's measures in pixels: whole numbers, so that a bar's edges
// fall on pixels.
constexpr int CHART_HEIGHT = 200;  // of the tallest bar
constexpr int BAR_WIDTH = 48;
constexpr int BAR_STEP = 96;
constexpr int CHART_TOP = 24;      // room for the tallest bar's count
constexpr int CHART_LEFT = 16;
constexpr int LABELS = 40;         // below the bars

void paretoChart(FILE *out, const TypeSummary &s)
{
    // summarize sorts the largest count to the front, and htmlReport calls this only when there is
    // a row. A row has at least one board, so the division by most below never meets zero.
    size_t most = s.pareto[0].boards;  // drawn for a type with a unit to name only
    // Three units make 2 * 16 + 3 * 96 = 320 pixels.
    int width = CHART_LEFT * 2 + BAR_STEP * (int)s.pareto.size();
    int base = CHART_TOP + CHART_HEIGHT;
    fprintf(out,
            "<svg width=\"%d\" height=\"%d\" "
            "font-family=\"sans-serif\" font-size=\"12\">\n",
            width, base + LABELS);
    fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#888888\"/>\n", CHART_LEFT,
            base, width - CHART_LEFT, base);
    size_t sum = 0;
    for (size_t i = 0; i < s.pareto.size(); ++i) {
        const ParetoRow &r = s.pareto[i];
        sum += r.boards;
        // Half the divisor is added to round to the nearest pixel: 3 boards of at most 7 give (600
        // + 3) / 7 = 86, where cutting would give 85. The tallest bar comes out at exactly 200.
        int h = (int)((r.boards * CHART_HEIGHT + most / 2) / most);
        // Centres the bar in its step with 24 pixels on either side: the first one starts at 16 +
        // 24 = 40, and its texts centre on 64.
        int x = CHART_LEFT + (int)i * BAR_STEP + (BAR_STEP - BAR_WIDTH) / 2;
        int mid = x + BAR_WIDTH / 2;
        fprintf(out, "<g class=\"bar\" data-unit=\"");
        htmlText(out, r.unit);
        fprintf(out, "\" data-boards=\"%zu\">\n<title>", r.boards);
        htmlText(out, r.about);
        fprintf(out, ": %zu boards, %zu%% of them all so far</title>\n", r.boards,
                s.failing == 0 ? 0 : sum * 100 / s.failing);
        // SVG counts y downwards, so a bar standing on the base line starts at base - h.
        fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#3366cc\"/>\n", x,
                base - h, BAR_WIDTH, h);
        fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%zu</text>\n", mid,
                base - h - 6, r.boards);
        fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">", mid, base + 16);
        htmlText(out, r.unit);
        fputs("</text>\n</g>\n", out);
    }
    fputs("</svg>\n", out);
}

// Failing boards whose answer names no unit count in the divisor but have no row, so the last
// cumulative share can stay below 100%: 10 failing boards, 8 of them with a unit, end at 80.0%. A
// row implies a failing board, so the divisor is not zero inside the loop.
void paretoTable(FILE *out, const TypeSummary &s)
{
    fputs("<table>\n<tr><th>unit</th><th>part</th><th>boards</th><th>share</th>"
          "<th>cumulative</th></tr>\n",
          out);
    size_t sum = 0;
    for (const ParetoRow &r : s.pareto) {
        sum += r.boards;
        fputs("<tr><td>", out);
        htmlText(out, r.unit);
        fputs("</td><td>", out);
        htmlText(out, r.about);
        fprintf(out, "</td><td>%zu</td><td>%.1f%%</td><td>%.1f%%</td></tr>\n", r.boards,
                100.0 * (double)r.boards / (double)s.failing, 100.0 * (double)sum / (double)s.failing);
    }
    fputs("</table>\n", out);
}

}  // namespace

BatchAnswer diagnoseInBatch(Batch &b, const LogText &log)
{
    // The key is the text without the file's name, so equal logs from different files share one
    // answer.
    auto it = b.memo.find(log.text);
    if (it != b.memo.end())
        return it->second;
    // The cache and rates are set on a copy, which leaves b.q as the caller gave it.
    Request q = b.q;
    q.cache = &b.cache;
    q.rates = b.rates;
    Result r;
    std::string err;
    BatchAnswer a;
    // A diagnosis can run through and still name no board, so success is checked a second time
    // through refusal before an answer is built.
    if (!diagnoseBoard({log}, q, r, err))
        a.error = err;
    else if (std::string why = refusal(r.g, q.ask); !why.empty())
        a.error = why;
    else
        a = answerOf(r);
    // Comes after answerOf, which still reads r.dicts, and is reached for errors and refusals too.
    keepWhole(r.dicts, b.cache);
    ++b.diagnosed;
    // Errors are remembered like diagnoses, so a repeated bad log is not diagnosed again.
    return b.memo.emplace(log.text, a).first->second;
}

void jsonBatchLine(FILE *out, const std::string &file, const BatchAnswer &a)
{
    fputs("{\"file\": ", out);
    jsonString(out, file);
    // A log that was not diagnosed gets a short object with file and error only; readers must not
    // expect a type or verdict in it.
    if (!a.error.empty()) {
        fputs(", \"error\": ", out);
        jsonString(out, a.error);
        fputs("}\n", out);
        return;
    }
    fputs(", \"type\": ", out);
    jsonString(out, a.type);
    fputs(", \"level\": [", out);
    for (size_t i = 0; i < a.levels.size(); ++i)
        fprintf(out, "%s%d", i == 0 ? "" : ", ", a.levels[i]);
    fputs("], \"verdict\": ", out);
    jsonString(out, a.verdict);
    fputs(", \"units\": [", out);
    for (size_t i = 0; i < a.units.size(); ++i) {
        const BatchUnit &u = a.units[i];
        fputs(i == 0 ? "{\"unit\": " : ", {\"unit\": ", out);
        jsonString(out, u.unit);
        fputs(", \"about\": ", out);
        jsonString(out, u.about);
        fprintf(out, ", \"p\": %.6f, \"percent\": %d}", u.p, u.percent);
    }
    fputs("], \"next\": ", out);
    if (a.next.empty())
        fputs("null", out);
    else
        jsonLines(out, a.next);
    fputs("}\n", out);
}

std::vector<TypeSummary> summarize(const std::vector<BatchAnswer> &answers)
{
    std::vector<TypeSummary> out;
    // The outer loop over the board types sets the order of the result. An answer whose type is
    // not among them is counted nowhere.
    for (const std::string &type : boardsim::boardTypes()) {
        TypeSummary s;
        s.type = type;
        std::map<std::string, ParetoRow> rows;
        for (const BatchAnswer &a : answers) {
            if (!a.error.empty() || a.type != type)
                continue;
            ++s.boards;
            // Any other verdict counts as failing. Those that name no board do not get this far,
            // since they carry an error.
            if (a.verdict == verdictName(Verdict::HEALTHY)) {
                ++s.healthy;
                continue;
            }
            ++s.failing;
            if (a.units.empty())
                continue;
            // The first board of a unit creates the row with a count of 0. Only the likeliest unit
            // is counted, so a board adds to one row at most.
            ParetoRow &r = rows[a.units[0].unit];
            r.unit = a.units[0].unit;
            r.about = a.units[0].about;
            ++r.boards;
        }
        if (s.boards == 0)
            continue;
        for (auto &[name, r] : rows)
            s.pareto.push_back(r);
        // The map hands over the rows by unit name, and the stable sort keeps that order among
        // equal counts.
        std::stable_sort(s.pareto.begin(), s.pareto.end(),
                         [](const ParetoRow &a, const ParetoRow &b) { return a.boards > b.boards; });
        out.push_back(std::move(s));
    }
    return out;
}

void jsonSummaryLine(FILE *out, const TypeSummary &s)
{
    fputs("{\"summary\": ", out);
    jsonString(out, s.type);
    fprintf(out, ", \"boards\": %zu, \"healthy\": %zu, \"failing\": %zu, \"pareto\": [", s.boards,
            s.healthy, s.failing);
    size_t sum = 0;
    for (size_t i = 0; i < s.pareto.size(); ++i) {
        const ParetoRow &r = s.pareto[i];
        sum += r.boards;
        fputs(i == 0 ? "{\"unit\": " : ", {\"unit\": ", out);
        jsonString(out, r.unit);
        fputs(", \"about\": ", out);
        jsonString(out, r.about);
        // Shares are fractions here, not percents as in the HTML table: 3 of 8 failing boards give
        // 0.3750. Without rows nothing is divided, so a type with no failing board gets an empty
        // list.
        fprintf(out, ", \"boards\": %zu, \"share\": %.4f, \"cumulative\": %.4f}", r.boards,
                (double)r.boards / (double)s.failing, (double)sum / (double)s.failing);
    }
    fputs("]}\n", out);
}

void htmlReport(FILE *out, const std::vector<TypeSummary> &summaries, size_t logs, size_t errors)
{
    fputs("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<title>boardsim diagnose: the depot's boards</title>\n<style>\n"
          "body { font-family: sans-serif; margin: 16px; }\n"
          "table { border-collapse: collapse; margin: 8px 0 24px; }\n"
          "td, th { border: 1px solid #cccccc; padding: 2px 8px; text-align: left; }\n"
          "</style>\n</head>\n<body>\n<h1>The depot's boards</h1>\n",
          out);
    fprintf(out, "<p>%zu logs, %zu of them not diagnosed.</p>\n", logs, errors);
    for (const TypeSummary &s : summaries) {
        fputs("<section class=\"type\">\n<h2>", out);
        htmlText(out, s.type);
        fprintf(out, "</h2>\n<p>%zu board%s: %zu healthy, %zu failing.</p>\n", s.boards,
                s.boards == 1 ? "" : "s", s.healthy, s.failing);
        // paretoChart reads the first row unasked, so this check has to stay ahead of it. A type
        // without rows shows its counts alone.
        if (!s.pareto.empty()) {
            paretoChart(out, s);
            paretoTable(out, s);
        }
        fputs("</section>\n", out);
    }
    fputs("</body>\n</html>\n", out);
}

}  // namespace analysis
