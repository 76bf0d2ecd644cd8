// boardsim coverage --next: a row of all defects and one without memory
// cells per type, then the classes that no command splits.
#include "diag_test.h"

using diagtest::runBoardsim;

namespace {

TEST(BoardsimCoverage, NextGivesTwoRowsPerTypeAndTheClassesLeftTogether)
{
    diagtest::RunResult r = runBoardsim({"coverage", "--type", "quendel2", "--type", "velmora", "--next"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("isolation with the commands diagnose suggests");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> lines = diagtest::lines(r.out.substr(at));
    ASSERT_GE(lines.size(), 15u) << r.out;
    const std::vector<std::string> rows = {
        "quendel2  all                  12  100.0%  100.0%  100.0%   0.00 0",
        "          without cells        12  100.0%  100.0%  100.0%   0.00 0",
        "velmora   all                4154   99.5%   99.5%  100.0%   0.00 0 (19 never)",
        "          without cells        58   67.2%   67.2%  100.0%   0.00 0 (19 never)"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 7), rows);
    for (size_t i = 7; i < 15; ++i)
        EXPECT_EQ(lines[i].rfind("  velmora   some left in more than one unit whatever follows: ", 0), 0u)
            << lines[i];
    EXPECT_EQ(lines.size(), 15u) << r.out;
}

}  // namespace
