// The figures of a dictionary: what the runs left changed, summed by
// register or image (an image's line cut before its byte count), the most
// first; the first failing steps in the order the self-test runs them.
#include "diag_test.h"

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

}  // namespace
