// The worker pool delivers every outcome however the process got there:
// an errno left by a call that a signal interrupted before is no failure
// of its own reads.
#include "analysis_test_support.h"

#include <cerrno>

#include "analysis/workers.h"

namespace {

TEST(Workers, AnEintrLeftFromAnEarlierCallLosesNoOutcome)
{
    std::vector<analysis::Job> jobs;
    for (const char *defect : {"absent.iox2", "iox1.b0=0", "wire.reset=open"})
        jobs.push_back({"quendel", {defect}, analysis::selfTestArgv(1), {}});
    std::vector<analysis::Outcome> want, got;
    std::string err;
    ASSERT_TRUE(analysis::runJobs(jobs, 2, want, err)) << err;
    errno = EINTR;
    ASSERT_TRUE(analysis::runJobs(jobs, 2, got, err)) << err;
    ASSERT_EQ(got.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(got[i].status, want[i].status) << jobs[i].defects[0];
        EXPECT_EQ(got[i].out, want[i].out) << jobs[i].defects[0];
        EXPECT_FALSE(got[i].out.empty()) << jobs[i].defects[0];
    }
}

}  // namespace
