// What a run left changed: the bytes of an image that a healthy run leaves
// as it found them, counted from the first that changed.
#include "diag_test.h"

#include "analysis/runs.h"
#include "analysis/tool_run.h"

namespace {

std::vector<std::string> imageLines(const std::vector<std::string> &damage)
{
    std::vector<std::string> out;
    for (const std::string &l : damage)
        if (l.compare(0, 5, "vpd: ") == 0)
            out.push_back(l);
    return out;
}

TEST(Runs, ImageDamageCountsTheChangedBytesFromTheFirst)
{
    // vpdWrite -initvpd fills the VPD with its initialisation byte: every
    // byte that held another is changed.
    const std::vector<std::string> init = {"vpdWrite", "-initvpd"};
    analysis::HealthyRun reading;
    ASSERT_TRUE(analysis::healthyRun("corvan", {}, {"vpdRead", "-size", "10"}, reading));
    boardsim::Board b = reading.fresh;
    analysis::ToolRun run = analysis::runTool(b, init);
    ASSERT_EQ(run.status, 0) << run.out;
    size_t changed = 0, first = 0;
    for (size_t i = 0; i < b.vpd.size(); ++i)
        if (b.vpd[i] != reading.fresh.vpd[i] && changed++ == 0)
            first = i;
    ASSERT_GT(changed, 1u);
    char want[96];
    snprintf(want, sizeof want, "vpd: %zu bytes changed from 0x%03zx", changed, first);
    analysis::Outcome o = analysis::runJob({"corvan", {}, init, {}}, reading);
    EXPECT_EQ(imageLines(o.damage), std::vector<std::string>{want});
    // Against a healthy run that changes the same bytes, nothing is damage.
    analysis::HealthyRun writing;
    ASSERT_TRUE(analysis::healthyRun("corvan", {}, init, writing));
    o = analysis::runJob({"corvan", {}, init, {}}, writing);
    EXPECT_EQ(imageLines(o.damage), std::vector<std::string>{});
}

TEST(Runs, NoHealthyRunOfATypeThatIsNone)
{
    analysis::HealthyRun h;
    EXPECT_FALSE(analysis::healthyRun("tractor", {}, analysis::selfTestArgv(1), h));
    EXPECT_TRUE(analysis::healthyRun("velmora", {}, analysis::selfTestArgv(1), h));
    EXPECT_EQ(h.outcome.status, 0) << h.outcome.out;
    analysis::Outcome o = analysis::runJob({"velmora", {"iox9.b0=1"}, analysis::selfTestArgv(1), {}}, h);
    EXPECT_EQ(o.status, -1);
    EXPECT_NE(o.out.find("iox9.b0=1"), std::string::npos) << o.out;
}

}  // namespace
