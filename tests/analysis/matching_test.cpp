// Runs looked up in the dictionaries one by one: which levels' dictionaries
// a log needs, where a run that no defect prints begins and ends, how many
// nearest outputs it gets, the board type the runs share, and the defects
// behind every failing run.
#include "analysis_test_support.h"

#include <algorithm>
#include <set>

#include "analysis/diagnosis.h"

namespace {

using analysis::Dictionary;
using analysis::Verdict;

using analysistest::build;
using analysistest::outputOf;

// A Velmora -dbg 1 run that no defect prints: one line of the output of
// fc_pre_n.b0=1 changed.
std::string nearRun()
{
    std::string out = outputOf("velmora", {"fc_pre_n.b0=1"}, 1);
    size_t at = out.find("was set. 4");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        out.replace(at, 10, "was set. 5");
    return out;
}

bool has(const std::vector<analysis::Setup> &s, const std::string &type, int dbg)
{
    return std::find(s.begin(), s.end(), analysis::selfTestSetup(type, dbg)) != s.end();
}

// The levels a log's runs follow furthest, on every type that prints so;
// a log that follows none is looked up at the levels that cost little.
TEST(Matching, TheLevelsALogFollowsAreKept)
{
    std::string v1 = outputOf("velmora", {"wire.strobe=open"}, 1);
    bool followed = false;
    std::vector<analysis::Setup> s = analysis::setupsFor({{"v1", v1}}, {}, &followed);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(has(s, "velmora", 1));
    for (int dbg = 0; dbg <= 3; ++dbg) {
        EXPECT_FALSE(has(s, "quendel", dbg)) << dbg;
        EXPECT_FALSE(has(s, "corvan", dbg)) << dbg;
    }
    EXPECT_FALSE(has(s, "velmora", 3));
    // Two logs of two levels: both levels.
    std::string q3 = outputOf("quendel", {"absent.iox2"}, 3);
    s = analysis::setupsFor({{"v1", v1}, {"q3", q3}}, {}, &followed);
    EXPECT_TRUE(has(s, "velmora", 1));
    EXPECT_TRUE(has(s, "quendel", 3));
    // A log that follows no healthy run from any line.
    s = analysis::setupsFor({{"notes", "nothing of the tool's\n"}}, {}, &followed);
    EXPECT_FALSE(followed);
    std::set<std::string> types;
    for (const analysis::Setup &x : s) {
        EXPECT_LE(x.dbg, 1) << x.type;
        types.insert(x.type);
    }
    std::vector<std::string> all = boardsim::boardTypes();
    EXPECT_EQ(types, std::set<std::string>(all.begin(), all.end()));
    EXPECT_EQ(s.size(), 2 * all.size());
    // A healthy run that the log ends within, after half its lines: the
    // lines up to the end follow its level.
    std::string healthy = outputOf("velmora", {}, 1);
    size_t half = 0;
    for (size_t k = std::count(healthy.begin(), healthy.end(), '\n') / 2; k > 0; --k)
        half = healthy.find('\n', half) + 1;
    s = analysis::setupsFor({{"head", healthy.substr(0, half)}}, {}, &followed);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(has(s, "velmora", 1));
    // The type and level asked for, alone.
    s = analysis::setupsFor({{"v1", v1}}, {{"velmora"}, 1});
    EXPECT_EQ(s, (std::vector<analysis::Setup>{analysis::selfTestSetup("velmora", 1)}));
}

// The self-test's types and levels a log's dictionaries are made for, as
// "type dbg".
std::set<std::string> selfTestsFor(const std::string &log)
{
    std::set<std::string> out;
    for (const analysis::Setup &s : analysis::setupsFor({{"field.log", log}}, {}))
        if (s.dbg >= 0)
            out.insert(s.type + " " + std::to_string(s.dbg));
    return out;
}

std::set<std::string> selfTests(const std::vector<std::string> &types,
                                const std::vector<int> &levels)
{
    std::set<std::string> out;
    for (const std::string &t : types)
        for (int dbg : levels)
            out.insert(t + " " + std::to_string(dbg));
    return out;
}

// A -dbg 3 run on a board whose IDs name no type.
std::string unsupported(const std::string &ids)
{
    return "embeddedBoardTypeCheck: " + ids +
           "\nembeddedBoardTypeCheck: This board type not supported\n";
}

// A line of a family's own steps ("quendelVPDPatternTest: ...") comes from
// a board that reads as that family, and a step that passed or was skipped
// from one that reads as a type with that step or without it; or from one
// whose stuck ID strap makes it read so. Of the levels a run follows
// alike, only those types' are made, up to where the next run may start;
// a line that shows the board's IDs (-dbg 3) tells the same.
TEST(Matching, TheLinesThatTellTheBoardKeepTheTypesThatPrintThem)
{
    const std::string generic = "Embedded IO Card Check Passed\nEmbedded VPD Memory Test Failed\n";
    const std::string cell = outputOf("quendel", {"cell.seeprom5.0x007.b2=1"}, 1);
    const std::vector<std::string> all = boardsim::boardTypes();
    const std::vector<std::string> quendels = {"quendel", "quendel2"};
    struct Case {
        const char *what;
        std::string log;
        std::set<std::string> want;
    } cases[] = {
        {"a Quendel SEEPROM cell: the Quendels", cell, selfTests(quendels, {0, 1, 2})},
        // ext_id.b3=0 makes a Quendel2 read as a Quendel.
        {"a Quendel2 whose strap reads as a Quendel", outputOf("quendel2", {"ext_id.b3=0"}, 0),
         selfTests(quendels, {0, 1, 2})},
        {"a Corvan without its VPD", outputOf("corvan", {"absent.vpd"}, 0),
         selfTests({"corvan", "corvan2"}, {0, 1, 2})},
        // "Corvan I2C A Device Test Passed"
        {"a Corvan VPD cell", outputOf("corvan", {"cell.vpd.0xdf3.b5=1"}, 0),
         selfTests({"corvan", "corvan2"}, {0, 1, 2})},
        // The I2C test passed: no Quendel's; ext_id.b2=0 makes a Quendel2
        // read as a Velmora.
        {"a Velmora VPD cell", outputOf("velmora", {"cell.vpd.0x06d.b4=1"}, 1),
         selfTests({"corvan", "velmora", "corvan2", "velmora2", "quendel2"}, {0, 1, 2})},
        // Straps make a Velmora, a Velmora2 and a Quendel read as a Quendel2.
        {"a step skipped behind a console's prefix",
         generic + "[   12.1] Embedded I2C Test Skipped\n",
         selfTests({"quendel", "quendel2", "velmora", "velmora2"}, {0, 1, 2})},
        // A prompt may stand before a line of the tool's: its verdict tells.
        {"a step's verdict after a prompt", generic + "xEmbedded I2C Test Skipped\n",
         selfTests({"quendel", "quendel2", "velmora", "velmora2"}, {0, 1, 2})},
        {"a step that failed", generic + "Embedded I2C Test Failed\n", selfTests(all, {0, 1, 2})},
        // At -dbg 3 the IDs read: the types whose straps are so, or one
        // stuck bit away.
        {"a Velmora's stuck ext_id bit", outputOf("velmora", {"ext_id.b6=1"}, 3),
         selfTests({"velmora"}, {3})},
        {"an ext_id one bit from two types'", unsupported("ID(0x80), extId (0x1f)"),
         selfTests({"corvan2", "velmora2"}, {3})},
        {"a board_id one bit from a type's", unsupported("ID(0x0), extId (0x18)"),
         selfTests({"velmora"}, {3})},
        {"IDs no one stuck bit reads", unsupported("ID(0x0), extId (0x19)"), selfTests(all, {3})},
        {"a Velmora without its sensor", outputOf("velmora", {"absent.lm75"}, 0),
         selfTests({"velmora", "velmora2"}, {0, 1})},
        {"behind a console's prefix", "$ Embedded IO Card Check Passed\n$ quendelReadMMI: failed\n",
         selfTests(quendels, {0, 1, 2})},
        // A line the healthy runs do not print, behind a kernel's time, is
        // the kernel's as far as the levels go: it tells nothing.
        {"behind a kernel's time",
         "[   12.000000] Embedded IO Card Check Passed\n[   12.000001] quendelReadMMI: failed\n",
         selfTests(all, {0, 1, 2})},
        {"no family's line", generic, selfTests(all, {0, 1, 2})},
        {"two families' lines", generic + "corvanI2CBTest: x\nquendelReadMMI: y\n",
         selfTests(all, {0, 1, 2})},
        {"no capital after the name", generic + "quendelread: y\n", selfTests(all, {0, 1, 2})},
        {"within a word", generic + "xquendelReadMMI: y\n", selfTests(all, {0, 1, 2})},
        {"no colon after the name", generic + "quendelReadMMI failed: y\n",
         selfTests(all, {0, 1, 2})},
        {"the name the line ends with", generic + "quendelReadMMI\n",
         selfTests(all, {0, 1, 2})},
        // The generic run ends where the Quendel's begins: its own types stay.
        {"a run before the family's", generic + cell, selfTests(all, {0, 1, 2})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selfTestsFor(c.log), c.want) << c.what;
}

// A run that no defect prints spans its own lines: the prompt lines after
// it are not among them.
TEST(Matching, ARunNoDefectPrintsEndsAtItsLastLine)
{
    std::vector<Dictionary> dicts = build({analysis::selfTestSetup("velmora", 1)});
    std::string out = nearRun();
    size_t n = analysis::splitLines(out).size();
    analysis::Diagnosis g = analysis::diagnose(
        dicts, {{"near.log", "# embeddedDiag -dbg 1\n" + out + "# echo $?\n1\n# ls /tmp\nnotes\n# "}},
        {});
    ASSERT_EQ(g.verdict, Verdict::NEAREST);
    ASSERT_EQ(g.runs.size(), 1u);
    EXPECT_EQ(g.runs[0].first, 2u);
    EXPECT_EQ(g.runs[0].last, 1 + n);
    EXPECT_EQ(g.runs[0].lines.size(), n);
}

// The nearest outputs shown for such a run: the five fewest lines away of
// all the dictionary's outputs, nearest first.
TEST(Matching, ARunNoDefectPrintsGetsTheFiveNearestOutputs)
{
    std::vector<Dictionary> dicts = build({analysis::selfTestSetup("velmora", 1)});
    const Dictionary &d = dicts[0];
    std::string out = nearRun();
    analysis::Diagnosis g = analysis::diagnose(dicts, {{"near.log", out}}, {});
    ASSERT_EQ(g.verdict, Verdict::NEAREST);
    ASSERT_EQ(g.runs.size(), 1u);
    const std::vector<analysis::RunFit> &fits = g.runs[0].fits;
    ASSERT_EQ(fits.size(), 5u);
    std::vector<std::string> run;
    for (const std::string &l : analysis::splitLines(out))
        run.push_back(d.content.mask(analysis::cleanLine(l)));
    std::vector<size_t> away;
    for (size_t c = 0; c < d.class_lines.size(); ++c)
        away.push_back(analysis::lineDiff(d.class_lines[c], run).size());
    std::sort(away.begin(), away.end());
    for (size_t k = 0; k < fits.size(); ++k) {
        EXPECT_FALSE(fits[k].exact);
        ASSERT_EQ(fits[k].classes.size(), 1u);
        EXPECT_EQ(fits[k].diff, analysis::lineDiff(d.class_lines[fits[k].classes[0]], run));
        EXPECT_EQ(fits[k].diff.size(), away[k]) << k;
    }
    std::set<size_t> classes;
    for (const analysis::RunFit &f : fits)
        classes.insert(f.classes[0]);
    EXPECT_EQ(classes.size(), 5u);
}

// Runs of one board fit the types they all fit; when they share none, the
// failing runs' types are taken, never a type that only a healthy run fits.
TEST(Matching, TheTypeTakenIsTheOneTheRunsShare)
{
    std::vector<Dictionary> dicts = build(
        {analysis::selfTestSetup("corvan", 1), analysis::selfTestSetup("corvan2", 1),
         analysis::selfTestSetup("velmora", 1)});
    const Dictionary &corvan = dicts[0], &corvan2 = dicts[1], &velmora = dicts[2];
    // A failing Corvan run that no Corvan2 board prints, and one both print;
    // neither a Velmora board's.
    size_t only = 0, both = 0;
    for (size_t c = 1; c < corvan.class_out.size() && (only == 0 || both == 0); ++c) {
        if (corvan.class_status[c] == 0 || !analysis::classesAlike(corvan, c, velmora).empty())
            continue;
        bool alike = !analysis::classesAlike(corvan, c, corvan2).empty();
        if (alike && both == 0)
            both = c;
        if (!alike && only == 0)
            only = c;
    }
    ASSERT_NE(only, 0u);
    ASSERT_NE(both, 0u);
    std::string first = corvan.class_out[only], second = corvan.class_out[both];
    for (const auto &logs : {std::vector<analysis::LogText>{{"a", first}, {"b", second}},
                             std::vector<analysis::LogText>{{"b", second}, {"a", first}}}) {
        analysis::Diagnosis g = analysis::diagnose(dicts, logs, {});
        EXPECT_EQ(g.type, "corvan");
        EXPECT_TRUE(g.other_types.empty()) << ::testing::PrintToString(g.other_types);
    }
    analysis::Diagnosis g = analysis::diagnose(dicts, {{"b", second}}, {});
    EXPECT_EQ(g.type, "corvan");
    EXPECT_EQ(g.other_types, std::vector<std::string>{"corvan2"});
    // A healthy Velmora run beside a failing Corvan run: the Velmora board
    // shows no failure to diagnose.
    for (const auto &logs :
         {std::vector<analysis::LogText>{{"v", outputOf("velmora", {}, 1)}, {"a", first}},
          std::vector<analysis::LogText>{{"a", first}, {"v", outputOf("velmora", {}, 1)}}}) {
        g = analysis::diagnose(dicts, logs, {});
        EXPECT_NE(g.type, "velmora");
        EXPECT_TRUE(g.type.empty() || g.type == "corvan") << g.type;
    }
}

// Two failing runs of one board: the defects that print both.
TEST(Matching, TwoFailingRunsLeaveTheDefectsThatPrintBoth)
{
    std::vector<Dictionary> dicts =
        build({analysis::selfTestSetup("quendel", 1), analysis::selfTestSetup("quendel", 3)});
    std::string one = outputOf("quendel", {"absent.iox2"}, 1);
    std::string three = outputOf("quendel", {"absent.iox2"}, 3);
    analysis::Diagnosis g = analysis::diagnose(dicts, {{"one", one}}, {});
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    ASSERT_GT(g.candidates.singles.size(), 1u);  // -dbg 1 does not say which expander
    for (const auto &logs : {std::vector<analysis::LogText>{{"one", one}, {"three", three}},
                             std::vector<analysis::LogText>{{"three", three}, {"one", one}}}) {
        g = analysis::diagnose(dicts, logs, {});
        ASSERT_EQ(g.verdict, Verdict::EXACT);
        EXPECT_EQ(g.failing.size(), 2u);
        EXPECT_EQ(g.candidates.singles, std::set<std::string>{"absent.iox2"});
        EXPECT_TRUE(g.candidates.cells.empty());
        ASSERT_EQ(g.units.size(), 1u);
        EXPECT_EQ(dicts[0].family->units[g.units[0].unit].name, std::string("iox2"));
    }
}

}  // namespace
