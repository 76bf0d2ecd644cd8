// Strings as JSON: the quote, the backslash (a Windows path of a log) and
// every control character escaped, all else as it is.
#include "analysis_test_support.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/json.h"
#include "analysis/verdict.h"

namespace {

using analysistest::printed;

TEST(Json, StringsEscapeQuotesBackslashesAndControlCharacters)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:\\logs\\field.log", "\"C:\\\\logs\\\\field.log\""},
        {"say \"Failed\"", "\"say \\\"Failed\\\"\""},
        {std::string("\x00\x01\n\x1f", 4), "\"\\u0000\\u0001\\u000a\\u001f\""},
        {"\x1b[0m", "\"\\u001b[0m\""},
        {" ~\x7f\xc3\xa9", "\" ~\x7f\xc3\xa9\""},  // a blank, DEL and UTF-8 stay
        {"", "\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printed([&](FILE *f) { analysis::jsonString(f, c.in); }), c.out) << c.out;
    EXPECT_EQ(printed([](FILE *f) { analysis::jsonLines(f, {}); }), "[]");
    EXPECT_EQ(printed([](FILE *f) { analysis::jsonLines(f, {"a\\", "b"}); }), "[\"a\\\\\", \"b\"]");
}

// A log's file name reaches the diagnosis as written.
TEST(Json, ADiagnosisNamesItsLogsFileEscaped)
{
    std::vector<analysis::Dictionary> dicts = analysistest::build({analysis::selfTestSetup("velmora", 1)});
    std::vector<analysis::LogText> logs = {{"C:\\logs\\x\x1f.log", dicts[0].healthy.out}};
    analysis::Result r;
    std::string err;
    analysis::Request q;
    q.ask.types = {"velmora"};
    ASSERT_TRUE(analysis::diagnoseBoard(logs, q, r, err)) << err;
    ASSERT_EQ(r.g.verdict, analysis::Verdict::HEALTHY);
    std::string json = printed([&](FILE *f) { analysis::jsonDiagnosis(f, logs, r); });
    EXPECT_NE(json.find("\"C:\\\\logs\\\\x\\u001f.log\""), std::string::npos) << json;
}

}  // namespace

namespace {

// The dictionary as JSON holds every entry, the first and the last too,
// and the shares its first-time fix finds.
TEST(Json, ADictionaryListsEveryEntryOnce)
{
    std::vector<analysis::Dictionary> dicts = analysistest::build({analysis::selfTestSetup("velmora", 1)});
    const analysis::Dictionary &d = dicts[0];
    analysis::Figures f = analysis::figuresOf(d);
    std::string json = printed([&](FILE *out) { analysis::jsonDictionary(out, d, f, nullptr); });
    size_t entries = 0;
    for (size_t at = json.find("\n        {\"name\": "); at != std::string::npos;
         at = json.find("\n        {\"name\": ", at + 1))
        ++entries;
    EXPECT_EQ(entries, d.entries.size());
    // The healthy board's output, whole.
    std::string healthy = printed([&](FILE *out) { analysis::jsonLines(out, analysis::splitLines(d.healthy.out)); });
    EXPECT_NE(json.find("\"healthy\": {\"status\": 0, \"output\": " + healthy + "}"), std::string::npos) << json;
    for (const analysis::Entry *e : {&d.entries.front(), &d.entries.back()})
        EXPECT_NE(json.find("{\"name\": \"" + e->name + "\", \"about\""), std::string::npos) << e->name;
    // Where no detected defect has a rate, the shares fixed are none, not
    // a quotient of nothing.
    f.first_fix = analysis::FirstFix{};
    json = printed([&](FILE *out) { analysis::jsonDictionary(out, d, f, nullptr); });
    EXPECT_NE(json.find("\"first_time_fix\": {\"detected_fit\": 0, "
                        "\"log_alone\": {\"rates\": 0, \"by_kind\": 0}}"),
              std::string::npos)
        << json;
}

}  // namespace
