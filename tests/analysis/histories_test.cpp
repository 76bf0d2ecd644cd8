// The runs in order on one board: each run is told by the first history
// of the board that prints it, a fresh board before one that ran the
// self-test before.
#include "analysis_test_support.h"

#include "analysis/diagnosis.h"

namespace {

// The second log ends whole, or within its last line, which the
// dictionary of the board after the first run prints whole.
TEST(Histories, EachRunIsToldByTheFirstHistoryThatPrintsIt)
{
    boardsim::Board b;
    std::string err;
    ASSERT_TRUE(boardsim::makeBoard("corvan", b));
    ASSERT_TRUE(boardsim::setDefects(b, {"iox1.b0=0"}, err)) << err;
    boardsim::settleDefects(b);
    std::string first = analysis::runTool(b, analysis::selfTestArgv(0)).out;
    std::string second = analysis::runTool(b, analysis::selfTestArgv(1)).out;
    const struct {
        const char *name;
        std::string second;
        bool last_line_cut;
    } cases[] = {
        {"whole", second, false},
        {"its last line cut short", second.substr(0, second.size() - 6), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<analysis::Dictionary> dicts;
        analysis::Diagnosis g;
        analysis::Ask ask{{"corvan"}, -1};
        ASSERT_TRUE(analysis::diagnoseLogs({{"l0", first}, {"l1", c.second}}, ask, 0, dicts, g, err))
            << err;
        ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
        ASSERT_EQ(g.runs.size(), 2u);
        EXPECT_EQ(g.runs[1].last_line_cut, c.last_line_cut);
        // Both histories explain the runs; the first run is told by the fresh board's.
        ASSERT_EQ(g.stories.size(), 2u);
        EXPECT_TRUE(g.stories[0].history.empty());
        EXPECT_EQ(g.stories[0].runs.size(), 2u);
        EXPECT_TRUE(g.candidates.singles.count("iox1.b0=0") != 0);
        ASSERT_GE(g.runs[0].in_order_dict, 0);
        ASSERT_GE(g.runs[1].in_order_dict, 0);
        const analysis::Setup &s0 = dicts[(size_t)g.runs[0].in_order_dict].setup;
        const analysis::Setup &s1 = dicts[(size_t)g.runs[1].in_order_dict].setup;
        EXPECT_EQ(s0, analysis::selfTestSetup("corvan", 0));
        EXPECT_EQ(s1.argv, analysis::selfTestArgv(1));
        EXPECT_EQ(s1.before, analysis::Commands{analysis::selfTestArgv(0)});
    }
}

}  // namespace
