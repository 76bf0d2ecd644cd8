// boardsim coverage --next: a row of all defects and one without memory
// cells per type, then the classes that no command splits, then the
// first-time fix with the log alone and with one command more.
#include "diag_test.h"

using diagtest::runBoardsim;

namespace {

TEST(BoardsimCoverage, NextGivesTwoRowsPerTypeAndTheClassesLeftTogether)
{
    std::string json = diagtest::tempDir() + "/dictionary.json";
    diagtest::RunResult r = runBoardsim(
        {"coverage", "--type", "quendel2", "--type", "velmora", "--next", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(diagtest::readFile(json).find("\"first_time_fix\": {\"detected_fit\": 23.661, \"log_alone\": "
                                  "{\"rates\": 0.868982, \"by_kind\": 0.86053}, "
                                  "\"one_more_command\": {\"rates\": 0.868982, \"by_kind\": "
                                  "0.86053}},"),
              std::string::npos);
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
    // The first-time fix after the command too: no command splits
    // Velmora's fixture lines from the pins that drive them.
    ASSERT_GE(lines.size(), 22u) << r.out;
    const std::vector<std::string> fixes = {
        "type              log alone          +1 command",
        "             rates  by kind      rates  by kind",
        "quendel2    100.0%   100.0%     100.0%   100.0%",
        "velmora      86.8%    86.0%      86.8%    86.0%"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.begin() + 22), fixes);
    EXPECT_EQ(lines.size(), 22u) << r.out;
}

// A depot whose fixture lines rarely break: the rates rank the IOX2 pin
// that prints the same first and fix more boards at once, the order by
// kind still takes the line. A table it cannot read stops it before the
// runs.
TEST(BoardsimCoverage, RatesOfADepotWeighTheFirstTimeFix)
{
    std::string depot = diagtest::tempDir() + "/depot.rates";
    diagtest::writeFile(depot, "velmora/fixture_lines open_wire 0.01\n");
    diagtest::RunResult r = runBoardsim({"coverage", "--type", "velmora", "--rates", depot});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("weighed by the failure rates of " + depot + ",\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nvelmora      99.4%    79.0%\n"), std::string::npos) << r.out;
    diagtest::writeFile(depot, "velmora/iox9 stuck_bit 1\n");
    r = runBoardsim({"coverage", "--type", "velmora", "--rates", depot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "boardsim: " + depot + ":1: a velmora board has no unit \"iox9\"\n");
}

// The chances stated, by tenths: every draw counted once, as undetected
// or in the bins of the units its log leaves.
TEST(BoardsimCoverage, CalibrateDrawsDefectsAndPrintsTheTenths)
{
    diagtest::RunResult r =
        runBoardsim({"coverage", "--type", "velmora", "--type", "quendel2", "--calibrate", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("\ncalibration: 300 defects of each type and level drawn by the "
                           "failure rates");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> lines = diagtest::lines(r.out.substr(at + 1));
    ASSERT_EQ(lines.size(), 13u) << r.out;
    EXPECT_EQ(lines[1].rfind("600 drawn, 372 undetected, 0 failing logs that name no unit", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2], "stated       units     mean     true      off");
    EXPECT_EQ(lines[3], "0-10%            0");
    EXPECT_EQ(lines[12], "90-100%        156   100.0%   100.0%     +0.0");
}

}  // namespace
