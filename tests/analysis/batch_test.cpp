// A depot's logs in one process: a dictionary made once for all the logs
// that need it, a text met before not diagnosed again, and the boards
// added up per type by their likeliest unit.
#include "analysis_test_support.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/batch.h"

namespace {

using analysis::BatchAnswer;

using analysistest::printed;

// Each row runs against the same batch, so its two flags hold only in this order. Row 1 makes
// velmora's dictionaries, row 2 is a new text that reuses them, row 3 repeats row 1 and row 5
// repeats row 2, while row 4 is the first quendel log.
TEST(Batch, MakesEachDictionaryOnceAndAnswersATextMetBeforeAsThen)
{
    analysis::Batch b;
    b.q.workers = 2;
    // A prompt before the run: another text, the same dictionaries.
    const struct {
        const char *type, *defect;
        bool prompt;
        bool makes;      // a dictionary the logs before did not need
        bool diagnosed;  // a text not met before
    } logs[] = {
        {"velmora", "wire.strobe=open", false, true, true},
        {"velmora", "wire.strobe=open", true, false, true},
        {"velmora", "wire.strobe=open", false, false, false},
        {"quendel", "absent.iox2", false, true, true},
        {"velmora", "wire.strobe=open", true, false, false},
    };
    for (const auto &l : logs) {
        SCOPED_TRACE(std::string(l.type) + " " + l.defect + (l.prompt ? " after a prompt" : ""));
        std::string text = (l.prompt ? "root@board:~# embeddedDiag -dbg 1\n" : "") +
                           analysistest::outputOf(l.type, {l.defect}, 1);
        // Both counters run on over the whole batch, so they are read before the call and compared
        // after it.
        size_t made = b.cache.made, diagnosed = b.diagnosed;
        BatchAnswer a = analysis::diagnoseInBatch(b, {"x.log", text});
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.type, l.type);
        EXPECT_EQ(a.verdict, "exact");
        // Tests whether the counter grew, not by how much: one log may need several dictionaries.
        EXPECT_EQ(b.cache.made > made, l.makes) << b.cache.made;
        EXPECT_EQ(b.diagnosed > diagnosed, l.diagnosed);
        // What a single diagnosis of the log says, its dictionaries its own.
        analysis::Result alone;
        std::string err;
        // The reference is diagnosed apart from the batch, with its own options and dictionaries,
        // so a cached answer that drifted from a fresh one shows here. A failure ends the test,
        // since the lines below read the result.
        ASSERT_TRUE(analysis::diagnoseBoard({{"x.log", text}}, {}, alone, err)) << err;
        // Sets compare which units are named and ignore their order. The batch answer holds names,
        // while the single result holds indexes into its family's unit table.
        std::set<std::string> units, want;
        for (const analysis::BatchUnit &u : a.units)
            units.insert(u.unit);
        for (const analysis::UnitCandidates &u : alone.g.units)
            want.insert(alone.dictionary()->family->units[u.unit].name);
        EXPECT_EQ(units, want);
        EXPECT_EQ(a.next, alone.next.argv);
    }
    // Without this, the loop below would pass on an empty cache.
    EXPECT_FALSE(b.cache.kept.empty());
    for (const analysis::Dictionary &d : b.cache.kept)
        EXPECT_FALSE(d.partial) << "a story's own dictionary is not kept";
}

TEST(Batch, TextThatIsNoBoardsOutputIsAnErrorAndAnsweredAgainSo)
{
    analysis::Batch b;
    b.q.workers = 2;
    const struct {
        std::string text, error;
    } cases[] = {
        {"", "the log is empty: no output of the tool to diagnose"},
        {"hello\n", "not the output of the tool on any board type: none of its lines is one the "
                    "tool prints"},
    };
    // The same text comes twice under two file names, and the second answer must carry the same
    // error as the first.
    for (const auto &c : cases) {
        EXPECT_EQ(analysis::diagnoseInBatch(b, {"x.log", c.text}).error, c.error);
        EXPECT_EQ(analysis::diagnoseInBatch(b, {"y.log", c.text}).error, c.error);
    }
    // Narrowing the types changes the wording of the error. The text differs from those above, so
    // the expected message cannot be an answer given before the change.
    b.q.ask.types = {"quendel"};
    EXPECT_EQ(analysis::diagnoseInBatch(b, {"z.log", "hello again\n"}).error,
              "not the output of the tool on a quendel board: none of its lines is one the tool "
              "prints");
}

// Builds an answer whose units share the chance equally, so two units get 0.5 each, and whose
// percent stays 0. With no units the loop body, and its division, is not reached.
BatchAnswer answer(const std::string &type, const std::string &verdict,
                   const std::vector<std::string> &units)
{
    BatchAnswer a;
    a.type = type;
    a.verdict = verdict;
    for (const std::string &u : units)
        a.units.push_back({u, "the " + u, 1.0 / (double)units.size(), 0});
    return a;
}

TEST(Batch, SummaryCountsTheFailingBoardsByTheirLikeliestUnit)
{
    // An answer with an error has no type, so it counts towards no board type's summary.
    BatchAnswer error;
    error.error = "cannot read";
    std::vector<BatchAnswer> answers = {
        answer("quendel", "exact", {"iox2", "iox0"}),
        answer("velmora", "healthy", {}),
        answer("quendel", "exact", {"iox0"}),
        error,
        answer("quendel", "nearest", {"iox2"}),
        answer("quendel", "healthy", {}),
        answer("quendel", "pairs", {"seeprom1", "iox2"}),
        answer("quendel", "exact", {"iox2"}),
        answer("quendel", "not one board", {}),
        answer("quendel", "exact", {"seeprom1"}),
    };
    std::vector<analysis::TypeSummary> s = analysis::summarize(answers);
    ASSERT_EQ(s.size(), 2u) << "types no log is of are left out";
    // The first answer above is a quendel one, so the order of the logs does not decide this.
    EXPECT_EQ(s[0].type, "velmora") << "in the order of the board types";
    EXPECT_EQ(s[0].boards, 1u);
    EXPECT_EQ(s[0].healthy, 1u);
    EXPECT_TRUE(s[0].pareto.empty());
    const analysis::TypeSummary &q = s[1];
    EXPECT_EQ(q.boards, 8u);
    EXPECT_EQ(q.healthy, 1u);
    // The seven include the "not one board" answer, which names no unit and so adds no row: the
    // rows below sum to 6.
    EXPECT_EQ(q.failing, 7u);
    std::vector<std::pair<std::string, size_t>> rows;
    for (const analysis::ParetoRow &r : q.pareto)
        rows.push_back({r.unit, r.boards});
    // Where two units tie at 0.5, the one listed first gets the board: {"iox2", "iox0"} counts for
    // iox2 and {"seeprom1", "iox2"} for seeprom1.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, size_t>>{
                        {"iox2", 3}, {"seeprom1", 2}, {"iox0", 1}}));
    std::string line = printed([&](FILE *f) { analysis::jsonSummaryLine(f, q); });
    EXPECT_NE(line.find("{\"summary\": \"quendel\", \"boards\": 8, \"healthy\": 1, \"failing\": 7, "),
              std::string::npos)
        << line;
    // Shares are of the failing boards, not of those with a row: 3 / 7 = 0.4286.
    EXPECT_NE(line.find("\"boards\": 3, \"share\": 0.4286, \"cumulative\": 0.4286}"),
              std::string::npos)
        << line;
    // The last row's cumulative share stops at 6 / 7 = 0.8571, because the failing board without a
    // unit is in the divisor. The closing brackets pin this row as the last.
    EXPECT_NE(line.find("\"boards\": 1, \"share\": 0.1429, \"cumulative\": 0.8571}]}\n"),
              std::string::npos)
        << line;
}

TEST(Batch, ReportDrawsABarPerUnitAsTallAsItsCountAndEscapesText)
{
    analysis::TypeSummary s;
    s.type = "quendel";
    s.boards = 9;
    s.healthy = 2;
    s.failing = 7;
    s.pareto = {{"iox2", "IOX <2> & co", 4}, {"iox0", "IOX 0", 2}, {"vpd", "VPD", 1}};
    std::string page = printed([&](FILE *f) { analysis::htmlReport(f, {s}, 10, 1); });
    size_t at = 0;
    std::vector<std::string> heights;
    // Reads the whole number in the first attr="..." at or after `from`; the 2 added skips the
    // equals sign and the opening quote. The attribute has to be there, as the search result is
    // not tested.
    auto number = [&](const std::string &attr, size_t from) {
        size_t v = page.find(attr + "=\"", from) + attr.size() + 2;
        return std::stoi(page.substr(v, page.find('"', v) - v));
    };
    while ((at = page.find("<rect ", at)) != std::string::npos) {
        size_t h = page.find("height=\"", at) + 8;
        heights.push_back(page.substr(h, page.find('"', h) - h));
        // The count above the bar and the unit below it, both at its middle.
        int mid = number("x", at) + number("width", at) / 2;
        // Relies on the order of the page: after each bar comes the text of its count, then that
        // of its unit.
        size_t count = page.find("<text ", at), unit = page.find("<text ", count + 1);
        EXPECT_EQ(number("x", count), mid);
        EXPECT_EQ(number("x", unit), mid);
        // Steps off this match, or the next search would find the same bar again.
        ++at;
    }
    // Bars scale to the largest count, which is 200 tall: counts 4, 2 and 1 give 200, 100 and 50.
    EXPECT_EQ(heights, (std::vector<std::string>{"200", "100", "50"}));
    EXPECT_NE(page.find("IOX &lt;2&gt; &amp; co"), std::string::npos);
    // The raw form must appear nowhere, so one escaped copy of the name does not hide an unescaped
    // one.
    EXPECT_EQ(page.find("<2>"), std::string::npos);
    EXPECT_NE(page.find("10 logs, 1 of them not diagnosed."), std::string::npos);
    // Every element opened is closed, as a page that other tools read must be.
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
            ++n;
        return n;
    };
    for (const std::string tag : {"section", "svg", "table", "tr", "g", "text", "title", "body"}) {
        // An opening tag ends in ">" or, with attributes, in a blank. Matching that character
        // keeps longer tag names that begin alike out of the count.
        EXPECT_EQ(count("<" + tag + ">") + count("<" + tag + " "), count("</" + tag + ">")) << tag;
        // Keeps the equality above from passing as 0 = 0 for a tag the page lacks.
        EXPECT_GE(count("</" + tag + ">"), 1u) << tag;
    }
    EXPECT_NE(page.find("9 boards: 2 healthy, 7 failing."), std::string::npos) << page;
}

TEST(Batch, LineOfALogNamesItsUnitsOrItsError)
{
    BatchAnswer a = answer("velmora", "exact", {"iox2", "fixture_lines"});
    a.levels = {0, 1};
    // Only the first unit is changed; the second keeps the helper's 1 / 2 and percent 0, printed
    // as 0.500000 and 0.
    a.units[0].p = 0.545455;
    a.units[0].percent = 55;
    a.next = {"embeddedDiag", "-dbg", "3"};
    // The file name holds one backslash, which the JSON line must double.
    EXPECT_EQ(printed([&](FILE *f) { analysis::jsonBatchLine(f, "a\\b.log", a); }),
              "{\"file\": \"a\\\\b.log\", \"type\": \"velmora\", \"level\": [0, 1], \"verdict\": "
              "\"exact\", \"units\": [{\"unit\": \"iox2\", \"about\": \"the iox2\", \"p\": 0.545455, "
              "\"percent\": 55}, {\"unit\": \"fixture_lines\", \"about\": \"the fixture_lines\", "
              "\"p\": 0.500000, \"percent\": 0}], \"next\": [\"embeddedDiag\", \"-dbg\", \"3\"]}\n");
    // With nothing to run next the field stays in the line as null, while an empty unit list stays
    // an empty array.
    a.next.clear();
    a.units.clear();
    EXPECT_NE(printed([&](FILE *f) { analysis::jsonBatchLine(f, "a.log", a); })
                  .find("\"units\": [], \"next\": null}\n"),
              std::string::npos);
    // A failed log's line holds just the file and the error, with none of the diagnosis fields.
    BatchAnswer e;
    e.error = "cannot read: No such file or directory";
    EXPECT_EQ(printed([&](FILE *f) { analysis::jsonBatchLine(f, "a.log", e); }),
              "{\"file\": \"a.log\", \"error\": \"cannot read: No such file or directory\"}\n");
}

}  // namespace
