// Diagnosis of logs as the field gives them: each variant of a log names
// the same units and defects as the clean log, the likeliest first; a log
// that no defect prints exactly gives the nearest; pairs find two defects;
// logs of one board in order.
#include "analysis_test_support.h"

#include <map>
#include <set>

#include "analysis/diagnosis.h"
#include "analysis/pairs.h"
#include "analysis/tool_run.h"

namespace {

using analysis::Dictionary;
using analysis::Verdict;

using analysistest::build;
using analysistest::outputOf;
using analysistest::replaceAll;

size_t unitNamed(const Dictionary &d, const char *name)
{
    size_t u = boardsim::unitIndex(d.family, name);
    EXPECT_LT(u, d.family->nunits) << name;
    return u;
}

std::vector<std::string> unitNames(const Dictionary &d, const analysis::Diagnosis &g)
{
    std::vector<std::string> out;
    for (const analysis::UnitCandidates &u : g.units)
        out.push_back(d.family->units[u.unit].name);
    return out;
}

// Each line of text changed by f, the line ends kept.
template <class F> std::string eachLine(const std::string &text, F f)
{
    std::string out;
    for (const std::string &l : analysis::splitLines(text))
        out += f(l) + "\n";
    return out;
}

// The text as a Windows shell redirect saves it: each character in two
// bytes (the logs are ASCII).
std::string utf16(const std::string &text, bool big, bool bom)
{
    std::string out = bom ? (big ? "\xfe\xff" : "\xff\xfe") : "";
    for (char c : text) {
        out += big ? '\0' : c;
        out += big ? c : '\0';
    }
    return out;
}

// Each line cut into pieces of `width` characters, as a terminal wraps it.
std::string wrapped(const std::string &text, size_t width)
{
    return eachLine(text, [&](const std::string &l) {
        std::string out;
        for (size_t at = 0; at < l.size(); at += width) {
            if (at > 0)
                out += '\n';
            out += l.substr(at, width);
        }
        return out;
    });
}

const char SYSLOG[] = "Jan  4 08:05:58 board diag[812]: ";
const char KERNEL[] = "[  142.068130] watchdog: softdog: heartbeat 60 sec";

// A kernel line after every third line of the tool's.
std::string withKernelLines(const std::string &text)
{
    int n = 0;
    return eachLine(text, [&](const std::string &l) {
        return ++n % 3 == 0 ? l + "\n" + KERNEL : l;
    });
}

// The kernel's line printed into the middle of the longest line, the rest
// of that line after it.
std::string withKernelCut(const std::string &text)
{
    std::vector<std::string> lines = analysis::splitLines(text);
    size_t longest = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > lines[longest].size())
            longest = i;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if (i == longest)
            l = l.substr(0, l.size() / 2) + KERNEL + "\n" + l.substr(l.size() / 2);
        out += l + "\n";
    }
    return out;
}

// A log as each kind of capture saves it names what the clean log names.
TEST(FieldLogs, EachVariantNamesTheUnitsAndDefectsOfTheCleanLog)
{
    const struct {
        const char *type;
        const char *defect;
        int dbg;
    } planted[] = {
        {"velmora", "wire.strobe=open", 1},
        {"corvan2", "wire.slot0=open", 1},
        {"quendel", "cell.seeprom3.0x010.b1=0", 0},
    };
    std::vector<analysis::Setup> setups;
    for (const auto &p : planted)
        for (int dbg : {0, 1})
            setups.push_back(analysis::selfTestSetup(p.type, dbg));
    std::vector<Dictionary> dicts = build(setups);
    for (const auto &p : planted) {
        SCOPED_TRACE(std::string(p.type) + " " + p.defect);
        std::string out = outputOf(p.type, {p.defect}, p.dbg);
        std::string command = "embeddedDiag -dbg " + std::to_string(p.dbg);
        std::string clean = "# " + command + "\n" + out + "# ";
        analysis::Diagnosis want = analysis::diagnose(dicts, {{"clean", clean}}, {});
        ASSERT_EQ(want.verdict, Verdict::EXACT);
        ASSERT_EQ(want.type, p.type);
        ASSERT_TRUE(want.candidates.singles.count(p.defect) != 0 ||
                    !want.candidates.cells.empty());
        std::string cut = out.substr(0, out.size() - 6);  // the last line cut short
        std::string healthy = outputOf(p.type, {}, p.dbg);
        int stamp = 0;
        const struct {
            const char *name;
            std::string text;
            const char *note;
        } variants[] = {
            {"prompt", "root@board:~# " + command + "\n" + out + "root@board:~# echo $?\n1\n", ""},
            {"CRLF", replaceAll(clean, "\n", "\r\n"), ""},
            {"CRCRLF", replaceAll(clean, "\n", "\r\r\n"), ""},
            {"trailing blanks", eachLine(clean, [](const std::string &l) { return l + " \t "; }), ""},
            {"ANSI prompt",
             "\x1b[1;32mroot@board\x1b[0m:\x1b[1;34m~\x1b[0m# " + command + "\n" +
                 replaceAll(out, " Failed\n", " \x1b[31mFailed\x1b[0m\n") + "\x1b[1;32m#\x1b[0m ",
             ""},
            {"timestamps",
             eachLine(out,
                      [&](const std::string &l) {
                          char t[32];
                          snprintf(t, sizeof t, "[%5d.%06d] ", 100 + stamp, 1000 * stamp);
                          ++stamp;
                          return t + l;
                      }),
             ""},
            {"two runs", "# " + command + "\n" + healthy + "# " + command + "\n" + out, ""},
            {"a line cut short", "# " + command + "\n" + cut, "is cut short"},
            {"kernel lines between", withKernelLines(clean), "not the tool's and set aside"},
            {"a kernel line cutting one", withKernelCut(clean), "put back together"},
            {"CR alone", replaceAll(clean, "\n", "\r"), ""},
            {"wrapped at 27", wrapped(clean, 27), ""},  // a Velmora line in four pieces
            {"wrapped at 40", wrapped(clean, 40), ""},
            {"wrapped at 64", wrapped(clean, 64), ""},
            {"wrapped at 80", wrapped(clean, 80), ""},
            {"syslog, then wrapped at 40",
             wrapped(eachLine(out, [](const std::string &l) { return SYSLOG + l; }), 40), ""},
            {"syslog, then wrapped at 80",
             wrapped(eachLine(out, [](const std::string &l) { return SYSLOG + l; }), 80), ""},
            {"wrapped at 64, then syslog",
             eachLine(wrapped(out, 64), [](const std::string &l) { return SYSLOG + l; }), ""},
            {"UTF-16 LE", utf16(clean, false, true), "UTF-16 (little endian"},
            {"UTF-16 BE", utf16(clean, true, false), "UTF-16 (big endian"},
            {"a NUL", clean.substr(0, 30) + std::string(1, '\0') + clean.substr(30),
             "1 NUL byte is dropped"},
            {"a 4 MiB line before", std::string(4 << 20, 'x') + "\n" + clean,
             "not the tool's and set aside"},
        };
        for (const auto &v : variants) {
            SCOPED_TRACE(v.name);
            analysis::LogText log{"field.log", "", {}};
            std::string err;
            ASSERT_TRUE(analysis::decodeLog(v.text, log.text, log.notes, err)) << err;
            analysis::Diagnosis g = analysis::diagnose(dicts, {log}, {});
            ASSERT_EQ(g.verdict, Verdict::EXACT);
            EXPECT_EQ(g.type, want.type);
            EXPECT_EQ(g.candidates.singles, want.candidates.singles);
            EXPECT_EQ(g.candidates.cells, want.candidates.cells);
            ASSERT_EQ(g.units.size(), want.units.size());
            for (size_t u = 0; u < g.units.size(); ++u)
                EXPECT_EQ(g.units[u].unit, want.units[u].unit);
            bool noted = false;
            for (const std::string &n : g.notes)
                noted = noted || (*v.note != '\0' && n.find(v.note) != std::string::npos);
            EXPECT_EQ(noted, *v.note != '\0') << ::testing::PrintToString(g.notes);
            // The run that shows the failure is the failing one.
            ASSERT_EQ(g.failing.size(), 1u);
            EXPECT_EQ(g.runs.size(), std::string(v.name) == "two runs" ? 2u : 1u);
            EXPECT_EQ(g.failing[0], g.runs.size() - 1);
        }
    }
}

struct Variant {
    const char *name;
    std::string text;
};

// The log as consoles save it that break the runs' lines apart.
std::vector<Variant> consoleVariants(const std::string &clean)
{
    return {
        {"kernel lines between", withKernelLines(clean)},
        {"a kernel line cutting one", withKernelCut(clean)},
        {"kernel lines between, CRLF", replaceAll(withKernelLines(clean), "\n", "\r\n")},
        {"wrapped at 40", wrapped(clean, 40)},
        {"syslog, then wrapped at 40",
         wrapped(eachLine(clean, [](const std::string &l) { return SYSLOG + l; }), 40)},
        {"wrapped at 64, then syslog",
         eachLine(wrapped(clean, 64), [](const std::string &l) { return SYSLOG + l; })},
        {"each line stamped", eachLine(clean, [](const std::string &l) {
             return "[  100.000000] " + l;
         })},
    };
}

// A console's lines and wraps leave the dictionaries a log needs as the
// clean log's: a wider choice may take another type first, a narrower one
// lacks the lines of the run.
TEST(FieldLogs, AConsoleLeavesTheLevelsToLookUpAsTheCleanLogsAre)
{
    const struct {
        const char *type;
        std::vector<std::string> defects;
        int dbg;
    } planted[] = {
        {"quendel2", {}, 0},
        {"velmora", {"iox1.b6=1"}, 1},
        {"corvan", {"iox1.b0=0"}, 1},
    };
    for (const auto &p : planted) {
        SCOPED_TRACE(std::string(p.type) + " -dbg " + std::to_string(p.dbg));
        std::string clean = outputOf(p.type, p.defects, p.dbg);
        std::vector<analysis::Setup> want = analysis::setupsFor({{"clean", clean}}, {});
        for (const Variant &v : consoleVariants(clean))
            EXPECT_EQ(analysis::setupsFor({{"field", v.text}}, {}), want) << v.name;
    }
}

// A healthy Quendel2 run prints what a Velmora whose ID strap reads as
// Quendel2 prints: among a console's lines it is still a healthy Quendel2.
TEST(FieldLogs, AHealthyRunAmongAConsolesLinesIsHealthy)
{
    for (const Variant &v : consoleVariants(outputOf("quendel2", {}, 0))) {
        SCOPED_TRACE(v.name);
        std::vector<Dictionary> dicts;
        analysis::Diagnosis g;
        std::string err;
        ASSERT_TRUE(analysis::diagnoseLogs({{"field", v.text}}, {}, 0, dicts, g, err)) << err;
        EXPECT_EQ(g.verdict, Verdict::HEALTHY);
        EXPECT_EQ(g.type, "quendel2");
    }
}

// At -dbg 2 the memory test shows what the VPD held; a board in the field
// holds its own serial number there. Those lines compare by shape, so its
// log names what the same defect's log names on the simulated content.
TEST(FieldLogs, ABoardsOwnContentComparesByShape)
{
    std::vector<Dictionary> dicts = build({analysis::selfTestSetup("velmora", 2)});
    ASSERT_FALSE(dicts[0].content.shapes.empty());
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("velmora", b));
    const char serial[] = "SN4711FIELD";
    std::copy(serial, serial + sizeof serial - 1, b.vpd.begin() + 0x10);
    std::string err;
    ASSERT_TRUE(boardsim::setDefects(b, {"wire.strobe=open"}, err)) << err;
    boardsim::settleDefects(b);
    analysis::ToolRun field = analysis::runTool(b, analysis::selfTestArgv(2));
    std::string simulated = outputOf("velmora", {"wire.strobe=open"}, 2);
    ASSERT_NE(field.out, simulated);  // the serial number shows
    analysis::Diagnosis want = analysis::diagnose(dicts, {{"sim", simulated}}, {});
    analysis::Diagnosis got = analysis::diagnose(dicts, {{"field", field.out}}, {});
    ASSERT_EQ(want.verdict, Verdict::EXACT);
    ASSERT_EQ(got.verdict, Verdict::EXACT);
    EXPECT_EQ(got.candidates.singles, want.candidates.singles);
    EXPECT_EQ(got.candidates.cells, want.candidates.cells);
}

class DiagnoseVelmora : public ::testing::Test {
protected:
    void SetUp() override { dicts = build({analysis::selfTestSetup("velmora", 1)}); }
    analysis::Diagnosis diagnose(const std::string &log)
    {
        return analysis::diagnose(dicts, {{"field.log", log}}, {});
    }
    std::vector<Dictionary> dicts;
};

TEST_F(DiagnoseVelmora, LogsThatAreNoRunSaySo)
{
    EXPECT_EQ(diagnose("").verdict, Verdict::EMPTY);
    EXPECT_EQ(diagnose("\n  \r\n\n").verdict, Verdict::EMPTY);
    EXPECT_EQ(diagnose("# ls\nvpd.bin board.json\n# ").verdict, Verdict::NOT_RUN);
    // A run of another type's self-test comes nearest to one of these.
    EXPECT_EQ(diagnose(outputOf("corvan", {"absent.mm_control"}, 1)).verdict, Verdict::NEAREST);
}

// The kernel's lines that a console put between the pieces of a line: up
// to three leave it one line, more leave the pieces apart.
TEST_F(DiagnoseVelmora, PiecesOfALineAreJoinedAcrossAFewConsoleLines)
{
    std::string out = outputOf("velmora", {"wire.strobe=open"}, 1);
    std::vector<std::string> lines = analysis::splitLines(out);
    size_t longest = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > lines[longest].size())
            longest = i;
    for (size_t between : {1, 3, 4}) {
        SCOPED_TRACE(between);
        std::string log;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string &l = lines[i];
            if (i != longest) {
                log += l + "\n";
                continue;
            }
            log += l.substr(0, l.size() / 2) + "\n";
            for (size_t k = 0; k < between; ++k)
                log += std::string(KERNEL) + "\n";
            log += l.substr(l.size() / 2) + "\n";
        }
        analysis::Diagnosis g = diagnose(log);
        bool joined = false;
        for (const std::string &n : g.notes)
            joined = joined || n.find("1 line the console cut is put back together") != std::string::npos;
        EXPECT_EQ(joined, between <= 3) << ::testing::PrintToString(g.notes);
        EXPECT_EQ(g.verdict, between <= 3 ? Verdict::EXACT : Verdict::NEAREST);
    }
}

// Of the defects that print one log, a broken line comes before the pin
// that looks like it, and its unit first.
TEST_F(DiagnoseVelmora, MostLikelyFirst)
{
    analysis::Diagnosis g = diagnose(outputOf("velmora", {"wire.strobe=open"}, 1));
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    EXPECT_EQ(unitNames(dicts[0], g), (std::vector<std::string>{"fixture_lines", "iox2"}));
    EXPECT_EQ(g.units[0].defects, 1u);
    EXPECT_EQ(g.units[1].defects, 4u);
    std::vector<size_t> entries = analysis::entriesIn(dicts[0], g.candidates);
    ASSERT_GT(entries.size(), 1u);
    EXPECT_EQ(dicts[0].entries[entries[0]].name, "wire.strobe=open");
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(dicts[0].entries[entries[i]].unit, unitNamed(dicts[0], "iox2"));
}

// A line that no simulated run prints: the output that differs by that
// line alone comes first, with the two lines shown; the line is the same
// line where a console wrapped or cut it.
TEST_F(DiagnoseVelmora, NoExactMatchGivesTheNearestFirst)
{
    std::string out = outputOf("velmora", {"fc_pre_n.b0=1"}, 1);
    size_t at = out.find("was set. 4");
    ASSERT_NE(at, std::string::npos);
    out.replace(at, 10, "was set. 5");
    std::string log = "# embeddedDiag -dbg 1\n" + out;
    std::vector<Variant> variants = consoleVariants(log);
    variants.insert(variants.begin(), {"clean", log});
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        analysis::Diagnosis g = diagnose(v.text);
        ASSERT_EQ(g.verdict, Verdict::NEAREST);
        ASSERT_FALSE(g.runs[0].fits.empty());
        EXPECT_EQ(g.runs[0].fits[0].diff,
                  (std::vector<std::string>{"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 5",
                                            "-velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4"}));
        EXPECT_EQ(g.candidates.singles, (std::set<std::string>{"fc_pre_n.b0=1"}));
        EXPECT_EQ(unitNames(dicts[0], g), (std::vector<std::string>{"iox1"}));
    }
}

size_t entryNamed(const Dictionary &d, const std::string &name)
{
    for (size_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i].name == name)
            return i;
    ADD_FAILURE() << "no defect " << name;
    return 0;
}

// Two defects that no single one explains; the pairs are ranked, and a
// pool cut short says how to widen it.
TEST_F(DiagnoseVelmora, PairsFindTwoDefectsMostLikelyFirst)
{
    const struct {
        std::vector<std::string> defects;
        bool first;  // the likeliest exact pair
    } cases[] = {
        {{"fc_pre_n.b0=1", "absent.lm75"}, false},
        {{"wire.strobe=open", "absent.lm75"}, true},
        // The pool puts the stuck strobe pins before the open lines that
        // print the same: the ranking brings the open lines forward.
        {{"iox1.b1=0", "iox2.b7=0"}, false},
    };
    auto rank = [&](const std::pair<size_t, size_t> &p) {
        return analysis::likelihood(dicts[0].entries[p.first].kind) +
               analysis::likelihood(dicts[0].entries[p.second].kind);
    };
    for (const auto &c : cases) {
        analysis::Diagnosis g = diagnose(outputOf("velmora", c.defects, 1));
        ASSERT_EQ(g.verdict, Verdict::NEAREST);
        analysis::PairsResult p;
        std::string err;
        ASSERT_TRUE(analysis::tryPairs(dicts[0], g.runs[0], 12, 0, p, err)) << err;
        ASSERT_FALSE(p.exact.empty());
        std::set<size_t> want = {entryNamed(dicts[0], c.defects[0]), entryNamed(dicts[0], c.defects[1])};
        bool found = false;
        for (const auto &[a, b] : p.exact)
            found = found || std::set<size_t>{a, b} == want;
        EXPECT_TRUE(found);
        if (c.first) {
            EXPECT_EQ((std::set<size_t>{p.exact[0].first, p.exact[0].second}), want);
        }
        for (size_t i = 1; i < p.exact.size(); ++i)
            EXPECT_LE(rank(p.exact[i - 1]), rank(p.exact[i]))
                << dicts[0].entries[p.exact[i].first].name << " + "
                << dicts[0].entries[p.exact[i].second].name;
        EXPECT_EQ(p.pool, 12u);
        ASSERT_TRUE(analysis::tryPairs(dicts[0], g.runs[0], 2, 0, p, err)) << err;
        EXPECT_EQ(p.pool, 2u);
        EXPECT_GT(p.could, 2u);
    }
}

}  // namespace

namespace {

// The outputs of the command lines run one after another on one board
// with the defect, as a technician runs them.
std::vector<std::string> runsInOrder(const std::string &type, const std::string &defect,
                                     const analysis::Commands &commands)
{
    boardsim::Board b;
    std::string err;
    EXPECT_TRUE(boardsim::makeBoard(type, b));
    EXPECT_TRUE(boardsim::setDefects(b, {defect}, err)) << err;
    boardsim::settleDefects(b);
    std::vector<std::string> outs;
    for (const std::vector<std::string> &argv : commands)
        outs.push_back(analysis::runTool(b, argv).out);
    return outs;
}

analysis::Diagnosis diagnoseAll(std::vector<Dictionary> &dicts,
                                const std::vector<analysis::LogText> &logs, const analysis::Ask &ask)
{
    analysis::Diagnosis g;
    std::string err;
    EXPECT_TRUE(analysis::diagnoseLogs(logs, ask, 0, dicts, g, err)) << err;
    return g;
}

// A failed I2C test leaves the CPLD's interrupt mask held at 0xff, and the
// -dbg 1 run after it prints so: no fresh board prints that log, the same
// board after the first log's run does.
TEST(OneBoard, TwoLogsInOrderOnACorvanBoard)
{
    std::vector<std::string> out =
        runsInOrder("corvan", "iox1.b0=0", {analysis::selfTestArgv(0), analysis::selfTestArgv(1)});
    ASSERT_NE(out[1].find("INT_MASK:0xff"), std::string::npos) << out[1];
    std::vector<Dictionary> dicts;
    analysis::Diagnosis g = diagnoseAll(dicts, {{"l0", out[0]}, {"l1", out[1]}}, {});
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    EXPECT_EQ(g.type, "corvan");
    EXPECT_EQ(g.candidates.singles, (std::set<std::string>{"iox1.b0=0"}));
    EXPECT_TRUE(g.candidates.cells.empty());
    ASSERT_EQ(g.runs.size(), 2u);
    EXPECT_LT(g.runs[1].in_order_dict, (int)dicts.size());
    ASSERT_GE(g.runs[1].in_order_dict, 0);
    EXPECT_EQ(dicts[(size_t)g.runs[1].in_order_dict].setup.before.back(),
              analysis::selfTestArgv(0));
    // One log holding both runs, each of its own level.
    g = diagnoseAll(dicts, {{"both", out[0] + out[1]}}, {});
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    ASSERT_EQ(g.runs.size(), 2u);
    EXPECT_EQ(g.runs[1].first, analysis::splitLines(out[0]).size() + 1);
    EXPECT_EQ(g.candidates.singles, (std::set<std::string>{"iox1.b0=0"}));
}

// Defects whose second run of the self-test differs from their first (the
// interrupt mask a failed Corvan test leaves, Velmora's fixture control
// register that a failed check leaves toggled), diagnosed from the two
// logs, from one log holding both runs, and from the second log alone (the
// board may have run the self-test before the log).
TEST(OneBoard, SecondRunsThatDifferAreDiagnosedFromTwoLogsOneLogOrTheSecondAlone)
{
    const struct {
        const char *type, *defect;
        int dbg;
    } cases[] = {
        {"corvan", "iox1.b0=0", 1},
        {"corvan", "slot.b1=1", 1},
        {"corvan", "absent.partner_vpd", 1},
        {"corvan", "wire.iox1b1_sp2=open", 1},
        {"corvan2", "special.b5=0", 1},
        {"corvan2", "wire.slot2=open", 1},
        {"velmora", "fc_pre_n.b0=1", 0},
        {"velmora", "wire.sad2=open", 0},
        {"velmora", "iox2.b0=0", 1},
        {"velmora", "ctrl_status.b1=1", 1},
        {"velmora2", "iox2.b7=1", 0},
        {"velmora2", "wire.data=open", 1},
    };
    std::map<std::string, std::vector<Dictionary>> dicts;  // by type, made once
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defect + " -dbg " + std::to_string(c.dbg));
        std::vector<std::string> argv = analysis::selfTestArgv(c.dbg);
        std::vector<std::string> out = runsInOrder(c.type, c.defect, {argv, argv});
        ASSERT_NE(out[0], out[1]);
        analysis::Ask ask{{c.type}, -1};
        std::vector<Dictionary> &d = dicts[c.type];
        std::string command = "# embeddedDiag -dbg " + std::to_string(c.dbg) + "\n";
        const struct {
            const char *name;
            std::vector<analysis::LogText> logs;
            size_t runs;
        } ways[] = {
            {"two logs", {{"first", out[0]}, {"second", out[1]}}, 2},
            {"one log", {{"both", command + out[0] + command + out[1] + "# "}}, 2},
            {"the second alone", {{"second", out[1]}}, 1},
        };
        analysis::DefectSet both;
        for (const auto &w : ways) {
            SCOPED_TRACE(w.name);
            analysis::Diagnosis g = diagnoseAll(d, w.logs, ask);
            ASSERT_EQ(g.verdict, Verdict::EXACT);
            ASSERT_EQ(g.runs.size(), w.runs);
            EXPECT_EQ(g.candidates.singles.count(c.defect), 1u);
            bool told = false;  // a story of the board holds it
            for (const analysis::Story &s : g.stories)
                told = told || (s.candidates.singles.count(c.defect) != 0 &&
                                s.after().size() == 2 && s.after()[0] == argv);
            EXPECT_TRUE(told);
            if (w.runs == 2 && both.empty()) {
                both = g.candidates;
            } else if (w.runs == 2) {
                EXPECT_EQ(g.candidates.singles, both.singles);
                EXPECT_EQ(g.candidates.cells, both.cells);
            }
            for (const std::string &n : g.notes)
                EXPECT_EQ(n.find("in order"), std::string::npos) << n;
        }
        // Looked up as on a fresh board, the second run is not this defect's.
        analysis::Diagnosis fresh = analysis::diagnose(d, {{"second", out[1]}}, ask);
        EXPECT_FALSE(fresh.verdict == Verdict::EXACT && fresh.candidates.singles.count(c.defect) != 0);
    }
}

// A board that passed and then failed: no defect prints both in order, so
// the failing run is taken on its own, with a note.
TEST(OneBoard, AHealthyRunBeforeTheFailingOneIsLeftOutWithANote)
{
    std::string healthy = outputOf("velmora", {}, 1);
    std::string failing = outputOf("velmora", {"wire.strobe=open"}, 1);
    std::vector<Dictionary> dicts;
    analysis::Diagnosis alone = diagnoseAll(dicts, {{"failing", failing}}, {});
    analysis::Diagnosis g = diagnoseAll(dicts, {{"healthy", healthy}, {"failing", failing}}, {});
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    EXPECT_EQ(g.candidates.singles, alone.candidates.singles);
    bool noted = false;
    for (const std::string &n : g.notes)
        noted = noted || n.find("runs before failing lines 1-") != std::string::npos;
    EXPECT_TRUE(noted) << ::testing::PrintToString(g.notes);
}

}  // namespace
