// Failure rates: the built-in table gives every modelled defect a rate, a
// depot's file is read with clear errors, and the chances of the units a
// diagnosis leaves sum to 100% and follow the rates.
#include "diag_test.h"

#include <cmath>

#include "analysis/diagnosis.h"
#include "analysis/rates.h"
#include "analysis/tool_run.h"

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

}  // namespace
