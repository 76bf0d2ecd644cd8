// Failure rates: the built-in table gives every modelled defect a rate, a
// depot's file is read with clear errors, and the chances of the units a
// diagnosis leaves sum to 100% and follow the rates; the unit to replace,
// and whether the next command is worth running first.
#include "analysis_test_support.h"

#include <cmath>
#include <set>
#include <tuple>

#include "analysis/diagnosis.h"
#include "analysis/rates.h"
#include "analysis/tool_run.h"
#include "analysis/verdict.h"

namespace {

using analysis::RateTable;
using analysis::UnitChance;

TEST(Rates, TheBuiltInTableRatesEveryDefectOfEveryType)
{
    const RateTable &r = analysis::builtInRates();
    for (const std::string &type : boardsim::boardTypes()) {
        const boardsim::Family *f = boardsim::findFamily(type);
        for (const boardsim::DefectInfo &d : boardsim::listDefects(f))
            EXPECT_GT(analysis::defectRate(r, type, f->units[d.unit].name, d.kind), 0)
                << type << " " << d.name;
        for (const boardsim::CellDevice &c : boardsim::cellDevices(f))
            EXPECT_GT(analysis::defectRate(r, type, f->units[c.unit].name,
                                           boardsim::DefectKind::CELL),
                      0)
                << type << " " << c.name;
    }
    // Written out and read back, the table is the same.
    RateTable again;
    std::string err;
    ASSERT_TRUE(analysis::parseRates(analysis::ratesText(r), "written", again, err)) << err;
    EXPECT_EQ(analysis::ratesText(again), analysis::ratesText(r));
}

TEST(Rates, ADepotFileReplacesTheFiguresItGives)
{
    RateTable r = analysis::builtInRates();
    std::string err;
    ASSERT_TRUE(analysis::parseRates("# ours\n\nexpander stuck_bit 2   # pins\n"
                                     "iox2 absent 7\nvelmora/iox2 stuck_bit 9\n",
                                     "depot.rates", r, err))
        << err;
    using boardsim::DefectKind;
    EXPECT_EQ(analysis::defectRate(r, "quendel", "iox0", DefectKind::STUCK_BIT), 2);
    EXPECT_EQ(analysis::defectRate(r, "corvan", "iox2", DefectKind::STUCK_BIT), 2);
    EXPECT_EQ(analysis::defectRate(r, "velmora", "iox2", DefectKind::STUCK_BIT), 9);
    EXPECT_EQ(analysis::defectRate(r, "velmora", "iox2", DefectKind::ABSENT), 7);
    EXPECT_EQ(analysis::defectRate(r, "quendel", "iox1", DefectKind::ABSENT), 3) << "built in";
    EXPECT_EQ(analysis::defectRate(r, "velmora", "lm75", DefectKind::ABSENT), 2) << "built in";
}

TEST(Rates, ABadLineIsNamedByFileAndLineAndChangesNothing)
{
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"expander stuck_bit\n", "depot.rates:1: a line is WHAT DEFECT RATE"},
        {"\n# c\nexpander stuck_bit 1 2\n", "depot.rates:3: a line is WHAT DEFECT RATE"},
        {"expander stuck 1\n", "depot.rates:1: no defect kind \"stuck\""},
        {"expander stuck_bit -1\n", "depot.rates:1: the rate \"-1\" is not a number of 0 or more"},
        {"expander stuck_bit 1x\n", "depot.rates:1: the rate \"1x\" is not a number"},
        {"expander stuck_bit nan\n", "depot.rates:1: the rate \"nan\" is not a number"},
        {"expander stuck_bit 1e999\n", "depot.rates:1: the rate \"1e999\" is not a number"},
        {"expander stuck_bit 0x10\n", "depot.rates:1: the rate \"0x10\" is not a number"},
        {"resistor stuck_bit 1\n", "depot.rates:1: \"resistor\" is no kind of part"},
        {"velmora/seeprom0 cell 1\n", "depot.rates:1: a velmora board has no unit \"seeprom0\""},
        {"velmorra/iox2 cell 1\n", "depot.rates:1: no board type \"velmorra\""},
        {"eeprom cell 1\n\neeprom cell 2\n",
         "depot.rates:3: eeprom cell is given twice (first on line 1)"},
    };
    for (const Case &c : cases) {
        RateTable r = analysis::builtInRates();
        std::string err;
        EXPECT_FALSE(analysis::parseRates(c.text, "depot.rates", r, err)) << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        EXPECT_EQ(analysis::ratesText(r), analysis::ratesText(analysis::builtInRates())) << c.text;
    }
    RateTable r;
    std::string err;
    EXPECT_FALSE(analysis::loadRates("/nonexistent/depot.rates", r, err));
    EXPECT_EQ(err, "/nonexistent/depot.rates: cannot read");
}

// The log of a board with these defects, diagnosed on one board.
analysis::Diagnosis diagnosed(std::vector<analysis::Dictionary> &dicts, const std::string &type,
                              const std::vector<std::string> &defects, int dbg)
{
    boardsim::Board b;
    EXPECT_TRUE(boardsim::makeBoard(type, b));
    std::string err;
    EXPECT_TRUE(boardsim::setDefects(b, defects, err)) << err;
    boardsim::settleDefects(b);
    std::string log = analysis::runTool(b, analysis::selfTestArgv(dbg)).out;
    analysis::Diagnosis g;
    EXPECT_TRUE(analysis::diagnoseLogs({{"field.log", log}}, {}, 0, dicts, g, err)) << err;
    return g;
}

std::string unitName(const std::string &type, const UnitChance &u)
{
    return boardsim::findFamily(type)->units[u.unit].name;
}

TEST(Rates, TheChancesOfADiagnosisSumToAHundredPercent)
{
    struct Case {
        const char *type;
        std::vector<std::string> defects;
        int dbg;
    };
    const std::vector<Case> cases = {
        {"velmora", {"iox2.b3=1"}, 0},       {"quendel", {"absent.iox2"}, 1},
        {"quendel", {"cell.seeprom5.0x007.b2=1"}, 1}, {"corvan", {"wire.sp5_iox1b3=open"}, 1},
        {"corvan2", {"cell.vpd.0x010.b3=0"}, 0}, {"velmora", {"iox1.b0=1"}, 1},
    };
    std::vector<analysis::Dictionary> dicts;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defects[0]);
        analysis::Diagnosis g = diagnosed(dicts, c.type, c.defects, c.dbg);
        ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
        std::vector<UnitChance> u =
            analysis::unitChances(boardsim::findFamily(c.type), g.candidates,
                                  analysis::builtInRates());
        EXPECT_EQ(u.size(), g.units.size()) << "the same units as the diagnosis";
        double sum = 0;
        size_t defects = 0;
        for (size_t i = 0; i < u.size(); ++i) {
            sum += u[i].p;
            defects += u[i].defects;
            EXPECT_GT(u[i].p, 0);
            EXPECT_TRUE(i == 0 || u[i - 1].p >= u[i].p) << "most likely first";
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_EQ(defects, g.candidates.count());
        std::vector<int> pc = analysis::wholePercents(u);
        int whole = 0;
        for (int p : pc)
            whole += p;
        EXPECT_EQ(whole, 100);
    }
}

// Velmora iox2.b3=1 at -dbg 0 leaves the fixture lines (4 open lines),
// IOX2 (8 stuck bits) and the register block (1 bit). By the built-in
// rates an open line is likelier than a stuck expander pin; a depot whose
// expanders fail more, or whose lines never open, sees IOX2 first.
TEST(Rates, TheMostLikelyUnitFollowsTheRatesFile)
{
    std::vector<analysis::Dictionary> dicts;
    analysis::Diagnosis g = diagnosed(dicts, "velmora", {"iox2.b3=1"}, 0);
    ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
    const boardsim::Family *f = boardsim::findFamily("velmora");
    struct Case {
        const char *rates;
        const char *first;
        const char *second;
    };
    const Case cases[] = {
        {"", "fixture_lines", "iox2"},
        {"velmora/iox2 stuck_bit 5\n", "iox2", "fixture_lines"},
        {"line open_wire 0\n", "iox2", "mm_registers"},
        {"expander stuck_bit 0\nline open_wire 0\n", "mm_registers", "iox2"},
        {"mm_registers stuck_bit 100\n", "mm_registers", "fixture_lines"},
    };
    for (const Case &c : cases) {
        RateTable r = analysis::builtInRates();
        std::string err;
        ASSERT_TRUE(analysis::parseRates(c.rates, "depot.rates", r, err)) << err;
        std::vector<UnitChance> u = analysis::unitChances(f, g.candidates, r);
        ASSERT_EQ(u.size(), 3u) << c.rates;
        EXPECT_EQ(unitName("velmora", u[0]), c.first) << c.rates;
        EXPECT_EQ(unitName("velmora", u[1]), c.second) << c.rates;
    }
    // No candidate with a rate: each defect counts alike.
    RateTable none = analysis::builtInRates();
    std::string err;
    ASSERT_TRUE(analysis::parseRates("expander stuck_bit 0\nline open_wire 0\nregisters stuck_bit 0\n",
                                     "depot.rates", none, err))
        << err;
    std::vector<UnitChance> u = analysis::unitChances(f, g.candidates, none);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(unitName("velmora", u[0]), "iox2");
    EXPECT_NEAR(u[0].p, 8.0 / 13, 1e-12);
}

TEST(Rates, WholePercentsSumToAHundred)
{
    const std::vector<std::vector<double>> cases = {
        {1.0}, {0.5, 0.5}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.625, 0.3125, 0.0625},
        {0.994, 0.003, 0.003}, {0.2, 0.2, 0.2, 0.2, 0.2}, {0.1666, 0.1666, 0.1667, 0.1667, 0.1667, 0.1667},
    };
    for (const std::vector<double> &c : cases) {
        std::vector<UnitChance> u;
        for (double p : c)
            u.push_back({0, 1, p, p});
        std::vector<int> pc = analysis::wholePercents(u);
        int sum = 0;
        for (size_t i = 0; i < pc.size(); ++i) {
            sum += pc[i];
            EXPECT_LE(std::abs(pc[i] - c[i] * 100), 1.0) << i;
        }
        EXPECT_EQ(sum, 100);
    }
    EXPECT_TRUE(analysis::wholePercents({}).empty());
}

// A depot where IOX2 always fixed the boards whose -dbg 0 log leaves the
// fixture lines, IOX2 and the register block learns a higher IOX2 rate,
// lower ones for the others, and sees IOX2 first; the more repairs, the
// surer. Repairs of another unit move the rates the other way.
TEST(Rates, LearningFromRepairsRaisesTheUnitThatFixedTheBoards)
{
    std::vector<analysis::Dictionary> dicts;
    analysis::Diagnosis g = diagnosed(dicts, "velmora", {"iox2.b3=1"}, 0);
    ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
    const boardsim::Family *f = boardsim::findFamily("velmora");
    size_t iox2 = boardsim::unitIndex(f, "iox2"), lines = boardsim::unitIndex(f, "fixture_lines");
    const RateTable &prior = analysis::builtInRates();
    auto chanceOf = [&](const RateTable &r, size_t unit) {
        for (const UnitChance &u : analysis::unitChances(f, g.candidates, r))
            if (u.unit == unit)
                return u.p;
        return 0.0;
    };
    using boardsim::DefectKind;
    double before = chanceOf(prior, iox2);
    double last = before;
    for (size_t n : {1, 3, 10}) {
        std::vector<analysis::Repair> repairs(n, analysis::Repair{f, g.candidates, iox2});
        std::vector<analysis::LearnedUnit> learned;
        RateTable r = analysis::learnRates(repairs, prior, &learned);
        EXPECT_GT(analysis::defectRate(r, "velmora", "iox2", DefectKind::STUCK_BIT),
                  analysis::defectRate(prior, "velmora", "iox2", DefectKind::STUCK_BIT))
            << n;
        EXPECT_LT(analysis::defectRate(r, "velmora", "fixture_lines", DefectKind::OPEN_WIRE),
                  analysis::defectRate(prior, "velmora", "fixture_lines", DefectKind::OPEN_WIRE))
            << n;
        // Only Velmora's units moved.
        EXPECT_EQ(analysis::defectRate(r, "velmora2", "iox2", DefectKind::STUCK_BIT),
                  analysis::defectRate(prior, "velmora2", "iox2", DefectKind::STUCK_BIT));
        double p = chanceOf(r, iox2);
        EXPECT_GT(p, last) << n;
        last = p;
        ASSERT_EQ(learned.size(), 3u);
        for (const analysis::LearnedUnit &l : learned)
            EXPECT_EQ(l.fixed, l.unit == "iox2" ? n : 0u) << l.unit;
        // Written out and read back, the learnt table is the same.
        RateTable again = prior;
        std::string err;
        ASSERT_TRUE(analysis::parseRates(analysis::ratesText(r), "learnt", again, err)) << err;
        EXPECT_NEAR(chanceOf(again, iox2), p, 1e-5);
    }
    EXPECT_GT(last, 0.5) << "ten repairs make IOX2 the likeliest";
    EXPECT_LT(before, 0.5);
    std::vector<analysis::Repair> other(3, analysis::Repair{f, g.candidates, lines});
    EXPECT_LT(chanceOf(analysis::learnRates(other, prior), iox2), before);
    EXPECT_EQ(analysis::ratesText(analysis::learnRates({}, prior)), analysis::ratesText(prior));
}

// The one result of a board's -dbg N log with these defects, its units
// weighed by the built-in table with a depot's text over it.
analysis::Result weighed(const std::string &type, const std::string &defect, int dbg,
                         const std::string &rates = "")
{
    RateTable r = analysis::builtInRates();
    std::string err;
    EXPECT_TRUE(analysis::parseRates(rates, "depot.rates", r, err)) << err;
    analysis::Request q;
    q.rates = &r;
    analysis::Result res;
    std::vector<analysis::LogText> logs = {
        {"field.log", analysistest::outputOf(type, {defect}, dbg)}};
    EXPECT_TRUE(analysis::diagnoseBoard(logs, q, res, err)) << err;
    return res;
}

// The result's units, most likely first, are those the candidates lie in,
// their chances as unitChances gives them, summing to 1 and to 100%; the
// unit to replace follows the rates, and the next command is to be run
// first where the likeliest unit is below 90% and its log is expected to
// lift it there.
TEST(Rates, TheResultWeighsItsUnitsAndSaysWhetherToRunTheNextCommandFirst)
{
    struct Case {
        const char *type, *defect;
        int dbg;
        const char *rates;
        const char *first;
        int percent;
        bool run_next_first;
    };
    const Case cases[] = {
        // Lines outweigh the expander's pins; -dbg 1 leaves both.
        {"velmora", "iox2.b3=1", 0, "", "fixture_lines", 62, false},
        // A depot whose expanders fail more: sure enough without it.
        {"velmora", "iox2.b3=1", 0, "velmora/iox2 stuck_bit 5\n", "iox2", 91, false},
        // A little less sure, and -dbg 1 cannot make it so.
        {"velmora", "iox2.b3=1", 0, "velmora/iox2 stuck_bit 4\n", "iox2", 89, false},
        // Four expanders alike; -dbg 3 names the one.
        {"quendel", "absent.iox2", 1, "", "iox0", 25, true},
        // The whole percentage shown decides: 89.3% shows as 89, 89.9% as 90.
        {"quendel", "absent.iox2", 1, "iox0 absent 75\n", "iox0", 89, true},
        {"quendel", "absent.iox2", 1, "iox0 absent 80\n", "iox0", 90, false},
        // A wire over its two ends; -dbg 1 leaves the CPLD beside the wire,
        // which a likelier CPLD makes too unsure (1.3 of 1.45 FIT, 89.7%).
        {"corvan", "iox1.b0=0", 0, "", "wire.iox1b0_sp3", 73, true},
        {"corvan", "iox1.b0=0", 0, "cpld stuck_bit 0.14\n", "wire.iox1b0_sp3", 69, true},
        {"corvan", "iox1.b0=0", 0, "cpld stuck_bit 0.15\n", "wire.iox1b0_sp3", 69, false},
        // Six SEEPROMs of as many cells, 16 or 17% each.
        {"quendel", "cell.seeprom3.0x010.b1=0", 1, "", "seeprom0", 17, true},
        // No command tells the two apart.
        {"velmora", "wire.strobe=open", 1, "", "iox2", 55, false},
        {"velmora", "iox1.b0=1", 1, "", "iox1", 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defect + " " + c.rates);
        analysis::Result res = weighed(c.type, c.defect, c.dbg, c.rates);
        const analysis::Diagnosis &g = res.g;
        ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
        const analysis::Dictionary *d = res.dictionary();
        ASSERT_NE(d, nullptr);
        ASSERT_FALSE(g.units.empty());
        EXPECT_EQ(d->family->units[g.units[0].unit].name, std::string(c.first));
        EXPECT_EQ(g.units[0].percent, c.percent);
        EXPECT_EQ(res.run_next_first, c.run_next_first);
        double p = 0;
        int percent = 0;
        for (size_t i = 0; i < g.units.size(); ++i) {
            p += g.units[i].p;
            percent += g.units[i].percent;
            EXPECT_LE(std::abs(g.units[i].p * 100 - g.units[i].percent), 1.0) << i;
            EXPECT_TRUE(i == 0 || g.units[i - 1].p >= g.units[i].p) << "most likely first";
        }
        EXPECT_NEAR(p, 1.0, 1e-12);
        EXPECT_EQ(percent, 100);
        // The same units as unitsOf, each with its defects and likeliest kind.
        std::set<std::tuple<size_t, size_t, int>> held, weighed;
        for (const analysis::UnitCandidates &u : analysis::unitsOf(*d, g.candidates))
            held.insert({u.unit, u.defects, u.rank});
        for (const analysis::UnitCandidates &u : g.units)
            weighed.insert({u.unit, u.defects, u.rank});
        EXPECT_EQ(weighed, held);
        // An answer can only sharpen the choice.
        if (!res.next.argv.empty())
            EXPECT_GE(res.sure_after_next, g.units[0].p - 1e-12);
        else
            EXPECT_EQ(res.sure_after_next, -1);
    }
}

// Pairs that print the log stand with their units unweighed: no chance is
// given for a pair's units, and no unit to replace.
TEST(Rates, ThePairsUnitsAreNotWeighed)
{
    std::vector<analysis::LogText> logs = {
        {"pair.log", analysistest::outputOf("velmora", {"wire.strobe=open", "absent.lm75"}, 1)}};
    analysis::Request q;
    q.pairs = true;
    q.pool = 45;
    analysis::Result res;
    std::string err;
    ASSERT_TRUE(analysis::diagnoseBoard(logs, q, res, err)) << err;
    ASSERT_EQ(res.g.verdict, analysis::Verdict::PAIRS);
    ASSERT_FALSE(res.g.units.empty());
    for (const analysis::UnitCandidates &u : res.g.units) {
        EXPECT_EQ(u.p, -1);
        EXPECT_EQ(u.percent, -1);
    }
    EXPECT_FALSE(res.run_next_first);
}

// The chance of replacing the right unit once the next command's answer
// is in: the likeliest unit of each answer by its candidates' rates, over
// the rates of all; a defect that is a candidate after two histories
// answering apart split between them; each defect alike when none has a
// rate.
TEST(Rates, SureAfterTheNextCommandWeighsEachAnswersLikeliestUnit)
{
    analysis::Dictionary d;
    d.setup = analysis::selfTestSetup("quendel", 1);
    d.family = boardsim::findFamily("quendel");
    auto candidate = [&](const char *name, boardsim::DefectKind kind, const char *unit,
                         size_t count) {
        analysis::Candidate c;
        c.entry.name = name;
        c.entry.kind = kind;
        c.entry.unit = boardsim::unitIndex(d.family, unit);
        c.entry.count = count;
        return c;
    };
    using boardsim::DefectKind;
    // 3, 0.3, 0.3 and 4 x 0.00001 FIT.
    const std::vector<analysis::Candidate> tried = {
        candidate("absent.iox0", DefectKind::ABSENT, "iox0", 1),
        candidate("iox1.b0=0", DefectKind::STUCK_BIT, "iox1", 1),
        candidate("iox1.b1=0", DefectKind::STUCK_BIT, "iox1", 1),
        candidate("absent.iox0", DefectKind::ABSENT, "iox0", 1),
        candidate("cell.seeprom3.0x010.b1=0", DefectKind::CELL, "seeprom3", 4),
    };
    struct Case {
        std::vector<std::vector<size_t>> answers;
        const char *rates;
        double sure;
    };
    const Case cases[] = {
        // Each unit its own answer: sure.
        {{{0}, {1, 2}, {4}}, "", 1},
        // IOX0 and IOX1 in one answer: IOX0 there, IOX1 lost.
        {{{0, 1, 2}, {4}}, "", (3 + 0.00004) / (3.6 + 0.00004)},
        {{{0, 1, 2, 4}}, "", 3 / (3.6 + 0.00004)},
        // One IOX1 bit apart: still lost beside IOX0, found alone.
        {{{0, 1}, {2, 4}}, "", (3 + 0.3) / (3.6 + 0.00004)},
        // The absent IOX0 after two histories answering apart, once
        // beside IOX1's bits: half of it lost there.
        {{{0, 1, 2}, {3}}, "", (1.5 + 1.5) / 3.6},
        {{{0, 1, 2}, {3}}, "expander stuck_bit 2\n", (4 + 1.5) / 7},
        // Under a FIT in all, still by rates: IOX1's two bits over four cells.
        {{{1, 2, 4}}, "", 0.6 / 0.60004},
        // No rates: each single defect alike, 1 + 2 + 4 cells.
        {{{0, 1, 2, 4}}, "expander absent 0\nexpander stuck_bit 0\neeprom cell 0\n", 4.0 / 7},
        {{{0, 4}, {1, 2}}, "expander absent 0\nexpander stuck_bit 0\neeprom cell 0\n", 6.0 / 7},
    };
    for (const Case &c : cases) {
        analysis::NextCommand n;
        n.argv = {"embeddedDiag", "-dbg", "3"};
        std::set<size_t> in;
        for (const std::vector<size_t> &a : c.answers) {
            n.answers.push_back({});
            n.answers.back().candidates = a;
            in.insert(a.begin(), a.end());
        }
        // Only the candidates the answers hold are tried.
        std::vector<analysis::Candidate> used;
        for (size_t i = 0; i < tried.size(); ++i)
            used.push_back(in.count(i) != 0 ? tried[i]
                                            : candidate("unused", DefectKind::ABSENT, "iox3", 0));
        RateTable r = analysis::builtInRates();
        std::string err;
        ASSERT_TRUE(analysis::parseRates(c.rates, "depot.rates", r, err)) << err;
        EXPECT_NEAR(analysis::sureAfter(d, used, n, r), c.sure, 1e-9) << c.rates;
    }
}

}  // namespace
