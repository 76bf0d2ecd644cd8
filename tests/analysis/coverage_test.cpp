// The figures of a dictionary: what the runs left changed, summed by
// register or image (an image's line cut before its byte count), the most
// first; the first failing steps in the order the self-test runs them.
#include "diag_test.h"

#include <algorithm>

#include "analysis/coverage.h"

namespace {

// A dictionary of a few made-up runs on a Corvan board.
analysis::Dictionary madeUp()
{
    analysis::Dictionary d;
    d.setup = analysis::selfTestSetup("corvan", 1);
    d.family = boardsim::findFamily("corvan");
    d.healthy.status = 0;
    d.healthy.out = "Embedded IO Card Check Passed\nEmbedded VPD Memory Test Passed\n"
                    "Embedded I2C Test Passed\n";
    analysis::Outputs texts;
    for (const char *out : {d.healthy.out.c_str(),
                            "Embedded IO Card Check Passed\nEmbedded VPD Memory Test Failed\n",
                            "Embedded IO Card Check Failed\n", "corvanBoardId: unknown\n"})
        d.class_out.push_back(texts.text(texts.add(out)));
    d.class_status = {0, 1, 1, 1};
    d.members = {{0, 1}, {2, 4}, {3}, {5}};
    const struct {
        size_t cls;
        int status;
        size_t count;
        std::vector<std::string> damage;
    } runs[] = {
        {0, 0, 1, {"cpld_int_mask=255 (was 0)", "vpd: 2 bytes changed from 0x010"}},
        {0, 0, 1, {}},
        {1, 1, 1, {"vpd: 1 bytes changed from 0x020", "seeprom1: 4 bytes changed from 0x000"}},
        {2, 1, 1, {"cpld_int_status=1 (was 0)"}},
        // One entry for three cells; its two lines of one image count once.
        {1, 1, 3, {"seeprom1: 1 bytes changed from 0x005", "seeprom1: 2 bytes changed from 0x100"}},
        {3, 1, 1, {}},
    };
    for (size_t i = 0; i < std::size(runs); ++i) {
        analysis::Entry e;
        e.name = "made.up" + std::to_string(i);
        e.count = runs[i].count;
        d.entries.push_back(e);
        d.cls.push_back(runs[i].cls);
        analysis::Outcome o;
        o.status = runs[i].status;
        o.out = d.class_out[runs[i].cls];
        o.damage = runs[i].damage;
        d.runs.push_back(o);
    }
    return d;
}

TEST(Coverage, DamageIsSummedByRegisterOrImageTheMostFirst)
{
    analysis::Figures f = analysis::figuresOf(madeUp());
    EXPECT_EQ(f.damage, 6u);  // defects whose run left something changed
    EXPECT_EQ(f.damaged, (std::vector<std::pair<std::string, size_t>>{
                             {"seeprom1", 4}, {"vpd", 2}, {"cpld_int_mask", 1}, {"cpld_int_status", 1}}));
    // Identification first, then the steps as the healthy run prints them.
    EXPECT_EQ(f.steps, (std::vector<std::pair<std::string, size_t>>{
                           {"board identification", 1}, {"IO Card Check", 1}, {"VPD Memory Test", 4}}));
    EXPECT_EQ(f.all.defects, 8u);
    EXPECT_EQ(f.all.detected, 6u);
    EXPECT_EQ(f.all.identical, 2u);
    EXPECT_EQ(f.classes, 4u);
    EXPECT_EQ(f.detected_classes, 3u);
    EXPECT_EQ(f.largest, 4u);
    EXPECT_EQ(f.largest_detected, 4u);
}

TEST(Coverage, SharesAreCutToATenth)
{
    EXPECT_EQ(analysis::share(0, 0), "-");
    EXPECT_EQ(analysis::share(1, 3), "33.3%");
    EXPECT_EQ(analysis::share(2, 3), "66.6%");
    EXPECT_EQ(analysis::share(9997, 10000), "99.9%");
    EXPECT_EQ(analysis::share(5, 5), "100.0%");
}

// A Velmora dictionary of made-up classes, each a list of real defect
// names; class 0 passes.
analysis::Dictionary velmoraClasses(const std::vector<std::vector<std::string>> &classes,
                                    analysis::Outputs &texts)
{
    analysis::Dictionary d;
    d.setup = analysis::selfTestSetup("velmora", 1);
    d.family = boardsim::findFamily("velmora");
    std::vector<boardsim::DefectInfo> all = boardsim::listDefects(d.family);
    for (size_t c = 0; c < classes.size(); ++c) {
        uint32_t out = texts.add("Embedded class " + std::to_string(c) + "\n");
        d.class_out.push_back(texts.text(out));
        d.class_lines.push_back(texts.sharedLines(out));
        d.class_status.push_back(c == 0 ? 0 : 1);
        d.members.emplace_back();
        for (const std::string &name : classes[c]) {
            auto x = std::find_if(all.begin(), all.end(),
                                  [&](const boardsim::DefectInfo &i) { return i.name == name; });
            EXPECT_NE(x, all.end()) << name;
            analysis::Entry e;
            e.name = name;
            e.kind = x->kind;
            e.unit = x->unit;
            d.members.back().push_back(d.entries.size());
            d.entries.push_back(e);
            d.cls.push_back(c);
        }
    }
    return d;
}

// Of the detected defects' rates, those whose class ranks their unit
// first: an open fixture line and four IOX2 pins stuck at 1 print one log,
// the pins weigh more by the rates, the line ranks first by kind. A
// defect that prints the log after an earlier self-test joins the
// candidates, not the defects counted.
TEST(Coverage, FirstTimeFixCountsTheDefectsWhoseLikeliestUnitIsTheirs)
{
    analysis::Outputs texts;
    analysis::Dictionary d = velmoraClasses(
        {{"iox1.b7=0"},
         {"absent.lm75"},
         {"wire.strobe=open", "iox2.b0=1", "iox2.b1=1", "iox2.b2=1", "iox2.b4=1"}},
        texts);
    const analysis::RateTable &r = analysis::builtInRates();
    auto rate = [&](const char *unit, boardsim::DefectKind k) {
        return analysis::defectRate(r, "velmora", unit, k);
    };
    double lm75 = rate("lm75", boardsim::DefectKind::ABSENT);
    double line = rate("fixture_lines", boardsim::DefectKind::OPEN_WIRE);
    double pins = 4 * rate("iox2", boardsim::DefectKind::STUCK_BIT);
    ASSERT_GT(pins, line);
    analysis::FirstFix f = analysis::firstFixOf(d, nullptr, r);
    EXPECT_DOUBLE_EQ(f.rate, lm75 + line + pins);
    EXPECT_DOUBLE_EQ(f.fixed, lm75 + pins);
    EXPECT_DOUBLE_EQ(f.fixed_by_kind, lm75 + line);
    // After an earlier self-test another open line prints class 2's log:
    // the lines now outweigh the pins.
    analysis::Dictionary again = velmoraClasses({{}, {"wire.data=open"}}, texts);
    again.class_out[1] = d.class_out[2];
    again.class_lines[1] = d.class_lines[2];
    ASSERT_GT(2 * line, pins);
    f = analysis::firstFixOf(d, &again, r);
    EXPECT_DOUBLE_EQ(f.rate, lm75 + line + pins);
    EXPECT_DOUBLE_EQ(f.fixed, lm75 + line);
    EXPECT_DOUBLE_EQ(f.fixed_by_kind, lm75 + line);
    EXPECT_EQ(analysis::classDefects(d, 2, &again).count(), 6u);
}

TEST(Coverage, RateSharesAreCutToATenth)
{
    EXPECT_EQ(analysis::rateShare(0, 0), "-");
    EXPECT_EQ(analysis::rateShare(1, 3), "33.3%");
    EXPECT_EQ(analysis::rateShare(0.3 + 0.6, 0.9), "100.0%");  // not 99.9%
    EXPECT_EQ(analysis::rateShare(0.9999, 1), "99.9%");
    EXPECT_EQ(analysis::rateShare(0, 2.5), "0.0%");
}

}  // namespace
