// The chances a diagnosis states, checked against defects drawn by the
// same rates: units stated at p hold the defect in about p of the cases.
#include "analysis_test_support.h"

#include <cmath>

#include "analysis/calibration.h"

namespace {

using analysis::Calibration;

// The pooled bins of `draws` defects of each dictionary's type drawn by r.
Calibration drawn(const std::vector<analysis::Dictionary> &dicts, size_t draws,
                  const analysis::RateTable &r)
{
    Calibration pooled;
    for (size_t t = 0; t < dicts.size() / 2; ++t) {
        Calibration c;
        std::string err;
        EXPECT_TRUE(analysis::calibrate(dicts[t], dicts[dicts.size() / 2 + t], draws, 7 + t, r, 0,
                                        c, err))
            << err;
        EXPECT_EQ(c.draws, draws);
        EXPECT_EQ(c.unnamed, 0u) << "every failing log names a unit";
        pooled.add(c);
    }
    return pooled;
}

// Velmora's fixture lines and the IOX2 pins that drive them share logs,
// its absent parts and memory cells stand alone; Quendel's six SEEPROMs
// share the -dbg 1 log of a stuck cell. Chances alike in one bin hold
// whatever they are (one of two units at 50% is the defect's in half the
// cases), so a depot's table also makes one SEEPROM and the lines far
// likelier. A smaller draw than bench/calibration.sh's, so a looser bound,
// on bins of fewer cases.
TEST(Calibration, UnitsStatedAtPHoldTheDefectInAboutPOfTheCases)
{
    std::vector<analysis::Setup> setups;
    for (const char *type : {"velmora", "quendel"})
        setups.push_back(analysis::selfTestSetup(type, 1));
    for (const char *type : {"velmora", "quendel"})
        setups.push_back(analysis::selfTestAgain(type, 1));
    std::vector<analysis::Dictionary> dicts = analysistest::build(setups);
    ASSERT_EQ(dicts.size(), 4u);
    analysis::RateTable depot = analysis::builtInRates();
    std::string err;
    ASSERT_TRUE(analysis::parseRates("quendel/seeprom0 cell 0.0001\n"
                                     "velmora/fixture_lines open_wire 3\n",
                                     "depot.rates", depot, err))
        << err;
    const analysis::RateTable *tables[] = {&analysis::builtInRates(), &depot};
    for (const analysis::RateTable *r : tables) {
        SCOPED_TRACE(r == &depot ? "the depot's rates" : "the built-in rates");
        Calibration pooled = drawn(dicts, 1500, *r);
        size_t checked = 0;
        for (size_t b = 0; b < pooled.bins.size(); ++b) {
            const analysis::ChanceBin &x = pooled.bins[b];
            SCOPED_TRACE("bin " + std::to_string(b * 10) + "%: " + std::to_string(x.cases) +
                         " cases");
            if (x.cases > 0) {
                EXPECT_GE(x.stated / (double)x.cases, (double)b / 10 - 1e-9);
                EXPECT_LE(x.stated / (double)x.cases, (double)(b + 1) / 10 + 1e-9);
            }
            if (x.cases < 100)
                continue;
            ++checked;
            EXPECT_LE(std::fabs(analysis::pointsOff(x)), 10.0);
        }
        EXPECT_GE(checked, 4u) << "the draw fills bins other than the sure one";
        // Some draws are of defects the self-test misses: no unit is stated.
        EXPECT_GT(pooled.undetected, 0u);
        EXPECT_LT(pooled.undetected, pooled.draws);
    }
}

// A table that rates no defect gives nothing to draw; one that rates a few
// gives them, however small their rates.
TEST(Calibration, OnlyARatedDefectIsDrawnHoweverSmallItsRate)
{
    std::vector<analysis::Dictionary> dicts = analysistest::build(
        {analysis::selfTestSetup("velmora", 1), analysis::selfTestAgain("velmora", 1)});
    ASSERT_EQ(dicts.size(), 2u);
    Calibration c;
    std::string err;
    ASSERT_TRUE(analysis::calibrate(dicts[0], dicts[1], 100, 1, analysis::RateTable(), 0, c, err))
        << err;
    EXPECT_EQ(c.draws, 0u);
    for (const analysis::ChanceBin &b : c.bins)
        EXPECT_EQ(b.cases, 0u);
    // One that rates the expanders' pins alone, however little, draws them.
    analysis::RateTable pins;
    ASSERT_TRUE(analysis::parseRates("expander stuck_bit 0.001\n", "pins.rates", pins, err)) << err;
    ASSERT_TRUE(analysis::calibrate(dicts[0], dicts[1], 100, 1, pins, 0, c, err)) << err;
    EXPECT_EQ(c.draws, 100u);
}

TEST(Calibration, ABinIsOffByItsTrueShareLessItsMeanChance)
{
    analysis::ChanceBin b;
    EXPECT_EQ(analysis::pointsOff(b), 0);
    b.cases = 200;
    b.hits = 170;
    b.stated = 150;  // a mean chance of 75%
    EXPECT_DOUBLE_EQ(analysis::pointsOff(b), 10);
}

}  // namespace
