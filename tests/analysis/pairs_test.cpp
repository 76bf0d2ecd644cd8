// Pairs of defects for a run that no single defect prints: every two of
// the pool tried, each with another, never with itself.
#include "analysis_test_support.h"

#include <set>

#include "analysis/pairs.h"

namespace {

using analysis::Dictionary;

TEST(Pairs, EveryTwoOfThePoolAreTriedNeverOneWithItself)
{
    std::vector<Dictionary> dicts = analysistest::build({analysis::selfTestSetup("velmora", 1)});
    const Dictionary &d = dicts[0];
    std::string err;
    std::string log = analysistest::outputOf("velmora", {"fc_pre_n.b0=1", "absent.lm75"}, 1);
    analysis::Diagnosis g = analysis::diagnose(dicts, {{"pair.log", log}}, {});
    ASSERT_EQ(g.verdict, analysis::Verdict::NEAREST);
    // The two likeliest to take part are the two defects: a pool of two
    // pairs them.
    for (size_t pool : {2, 3, 12}) {
        analysis::PairsResult p;
        ASSERT_TRUE(analysis::tryPairs(d, g.runs[0], pool, 0, p, err)) << err;
        EXPECT_EQ(p.pool, pool);
        ASSERT_EQ(p.exact.size(), 1u) << pool;
        auto [a, b] = p.exact[0];
        EXPECT_NE(a, b);
        EXPECT_EQ((std::set<std::string>{d.entries[a].name, d.entries[b].name}),
                  (std::set<std::string>{"fc_pre_n.b0=1", "absent.lm75"}));
    }
}

}  // namespace
