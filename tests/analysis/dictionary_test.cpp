// The fault dictionary: every detected defect's own output, looked up as a
// field log has it, names exactly the defects that print the same.
#include "diag_test.h"

#include <set>

#include "analysis/dictionary.h"

namespace {

using analysis::Dictionary;
using analysis::Verdict;

// A field log: the prompt and command before the run, a prompt after it,
// and line ends as a terminal program may save them.
std::string fieldLog(const std::string &out, int dbg, bool crlf)
{
    std::string text = "login: root\n# embeddedDiag -dbg " + std::to_string(dbg) + "\n" + out + "# ";
    if (!crlf)
        return text;
    std::string with;
    for (char c : text) {
        if (c == '\n')
            with += '\r';
        with += c;
    }
    return with;
}

std::set<size_t> candidateSet(const analysis::Diagnosis &g)
{
    std::set<size_t> out;
    for (const analysis::Candidate &c : g.candidates) {
        EXPECT_EQ(c.defects.size(), 1u);
        out.insert(c.defects.at(0));
    }
    return out;
}

TEST(Dictionary, EveryDetectedDefectIsDiagnosedAsExactlyItsClass)
{
    for (int dbg : {0, 1}) {
        std::vector<Dictionary> dicts;
        std::string err;
        ASSERT_TRUE(analysis::buildDictionaries(boardsim::boardTypes(), dbg, 0, dicts, err))
            << err;
        for (const Dictionary &d : dicts) {
            SCOPED_TRACE(d.type + " -dbg " + std::to_string(dbg));
            EXPECT_EQ(d.healthy.status, 0);
            size_t detected = 0;
            for (size_t i = 0; i < d.defects.size(); ++i) {
                if (d.runs[i].status == 0)
                    continue;
                ++detected;
                std::set<size_t> cls(d.members[d.cls[i]].begin(), d.members[d.cls[i]].end());
                analysis::Diagnosis g =
                    analysis::diagnose(d, fieldLog(d.runs[i].out, dbg, i % 2 == 1));
                ASSERT_EQ(g.verdict, Verdict::EXACT) << d.defects[i].name;
                ASSERT_EQ(candidateSet(g), cls) << d.defects[i].name;
                ASSERT_TRUE(cls.count(i)) << d.defects[i].name;
            }
            EXPECT_GT(detected, 0u);
            // The healthy output names the defects that go unseen.
            analysis::Diagnosis g = analysis::diagnose(d, fieldLog(d.healthy.out, dbg, false));
            EXPECT_EQ(g.verdict, Verdict::HEALTHY);
            EXPECT_EQ(candidateSet(g), std::set<size_t>(d.members[0].begin(), d.members[0].end()));
        }
    }
}

size_t defectIndex(const Dictionary &d, const std::string &name)
{
    for (size_t i = 0; i < d.defects.size(); ++i)
        if (d.defects[i].name == name)
            return i;
    ADD_FAILURE() << "no defect " << name;
    return 0;
}

class DiagnoseVelmora : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<Dictionary> dicts;
        std::string err;
        ASSERT_TRUE(analysis::buildDictionaries({"velmora"}, 1, 0, dicts, err)) << err;
        d = dicts[0];
    }
    std::string outputOf(const std::vector<std::string> &defects)
    {
        std::vector<analysis::Outcome> runs;
        std::string err;
        EXPECT_TRUE(analysis::runJobs({{"velmora", defects, analysis::selfTestArgv(1)}}, 1, runs, err)) << err;
        return runs.at(0).out;
    }
    Dictionary d;
};

TEST_F(DiagnoseVelmora, LogsThatAreNoRunSaySo)
{
    EXPECT_EQ(analysis::diagnose(d, "").verdict, Verdict::EMPTY);
    EXPECT_EQ(analysis::diagnose(d, "\n  \r\n\n").verdict, Verdict::EMPTY);
    EXPECT_EQ(analysis::diagnose(d, "# ls\nvpd.bin board.json\n# ").verdict, Verdict::NOT_RUN);
    // A run of another type's self-test shares none of its lines.
    std::vector<analysis::Outcome> runs;
    std::string err;
    ASSERT_TRUE(analysis::runJobs({{"corvan", {"absent.mm_control"}, analysis::selfTestArgv(1)}}, 1, runs, err));
    EXPECT_EQ(analysis::diagnose(d, runs[0].out).verdict, Verdict::NEAREST);
}

// Of the defects that print one log, a broken line comes before the pin
// and register bits it looks like.
TEST_F(DiagnoseVelmora, MostLikelyFirst)
{
    analysis::Diagnosis g =
        analysis::diagnose(d, fieldLog(outputOf({"wire.strobe=open"}), 1, false));
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    ASSERT_GT(g.candidates.size(), 1u);
    EXPECT_EQ(g.candidates[0].defects, std::vector<size_t>{defectIndex(d, "wire.strobe=open")});
    for (size_t i = 1; i < g.candidates.size(); ++i)
        EXPECT_EQ(d.defects[g.candidates[i].defects[0]].name.find("wire."), std::string::npos);
}

// A line that no simulated run prints: the defect whose output differs
// by that line alone comes first, with the two lines shown.
TEST_F(DiagnoseVelmora, NoExactMatchGivesTheNearestFirst)
{
    std::string out = outputOf({"fc_pre_n.b0=1"});
    size_t at = out.find("was set. 4");
    ASSERT_NE(at, std::string::npos);
    out.replace(at, 10, "was set. 5");
    analysis::Diagnosis g = analysis::diagnose(d, fieldLog(out, 1, false));
    ASSERT_EQ(g.verdict, Verdict::NEAREST);
    ASSERT_FALSE(g.candidates.empty());
    EXPECT_EQ(g.candidates[0].defects, std::vector<size_t>{defectIndex(d, "fc_pre_n.b0=1")});
    EXPECT_EQ(g.candidates[0].diff,
              (std::vector<std::string>{"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 5",
                                        "-velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4"}));
}

TEST_F(DiagnoseVelmora, PairsFindTwoDefectsThatNoSingleExplains)
{
    std::string out = outputOf({"fc_pre_n.b0=1", "absent.lm75"});
    ASSERT_EQ(analysis::diagnose(d, out).verdict, Verdict::NEAREST);
    analysis::Diagnosis g;
    std::string err;
    ASSERT_TRUE(analysis::diagnosePairs(d, out, 0, g, err)) << err;
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    std::set<std::set<size_t>> pairs;
    for (const analysis::Candidate &c : g.candidates)
        pairs.insert(std::set<size_t>(c.defects.begin(), c.defects.end()));
    EXPECT_TRUE(pairs.count({defectIndex(d, "fc_pre_n.b0=1"), defectIndex(d, "absent.lm75")}));
}

}  // namespace
