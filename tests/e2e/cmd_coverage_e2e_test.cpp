// boardsim coverage: its figures and fault dictionary, and what --next adds.
#include "diag_test.h"

using diagtest::readFile;
using diagtest::runBoardsim;

namespace {

// --next: a row of all defects and one without memory cells per type,
// then the classes that no command splits.
TEST(BoardsimCoverage, NextGivesTwoRowsPerTypeAndTheClassesLeftTogether)
{
    std::string json = diagtest::tempDir() + "/dictionary.json";
    diagtest::RunResult r = runBoardsim(
        {"coverage", "--type", "quendel2", "--type", "velmora", "--next", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --next the fix has a second part, one_more_command. Here it repeats the figures of the
    // log alone, so the suggested command gains nothing.
    EXPECT_NE(diagtest::readFile(json).find("\"first_time_fix\": {\"detected_fit\": 23.661, \"log_alone\": "
                                  "{\"rates\": 0.868982, \"by_kind\": 0.86053}, "
                                  "\"one_more_command\": {\"rates\": 0.868982, \"by_kind\": "
                                  "0.86053}},"),
              std::string::npos);
    // The checks below count lines from this heading, so what comes before it can change without
    // moving them. substr throws on npos, hence the ASSERT.
    size_t at = r.out.find("isolation with the commands diagnose suggests");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> lines = diagtest::lines(r.out.substr(at));
    ASSERT_GE(lines.size(), 15u) << r.out;
    // The 19 defects that never come down to one unit explain velmora's figures: 4135 of 4154 is
    // 99.5%, and 39 of the 58 that are no memory cells is 67.2%. The types stand in the order
    // given, quendel2 first.
    const std::vector<std::string> rows = {
        "quendel2  all                  12  100.0%  100.0%  100.0%   0.00 0",
        "          without cells        12  100.0%  100.0%  100.0%   0.00 0",
        "velmora   all                4154   99.5%   99.5%  100.0%   0.00 0 (19 never)",
        "          without cells        58   67.2%   67.2%  100.0%   0.00 0 (19 never)"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 7), rows);
    // Eight lines, all velmora's: quendel2 has no such class, its 12 detected defects being at
    // 100.0% throughout. rfind from position 0 compares only the start, so the text after the
    // colon is left open.
    for (size_t i = 7; i < 15; ++i)
        EXPECT_EQ(lines[i].rfind("  velmora   some left in more than one unit whatever follows: ", 0), 0u)
            << lines[i];
    // The first-time fix after the command too: no command splits
    // Velmora's fixture lines from the pins that drive them.
    ASSERT_GE(lines.size(), 22u) << r.out;
    // Percentages are cut to one decimal, not rounded: 0.868982 in the JSON is 86.8% here and
    // 0.86053 is 86.0%. So a figure just short of the whole does not show as 100.0%.
    const std::vector<std::string> fixes = {
        "type              log alone          +1 command",
        "             rates  by kind      rates  by kind",
        "quendel2    100.0%   100.0%     100.0%   100.0%",
        "velmora      86.8%    86.0%      86.8%    86.0%"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 18, lines.begin() + 22), fixes);
    // The ASSERT above only keeps the indexing within the list; this check says that nothing
    // follows the table of fixes.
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
    // With the built-in rates velmora has 86.8% and 86.0%. The first rises as the rates now put
    // the pin ahead. The order by kind stays as it was, yet its figure drops to 79.0%: it still
    // names the open line, which under the new weights is seldom the defect.
    EXPECT_NE(r.out.find("\nvelmora      99.4%    79.0%\n"), std::string::npos) << r.out;
    // The file is written over with a unit the type lacks. Standard error is compared whole, so a
    // count of runs after the message would fail the test.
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
    // One level and two types at 300 draws each make the 600 below. The numbers are compared
    // exactly, so the draws have to come out the same on each run.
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
    // A tenth that no unit fell in still has its row, with 0 and no averages.
    EXPECT_EQ(lines[3], "0-10%            0");
    EXPECT_EQ(lines[12], "90-100%        156   100.0%   100.0%     +0.0");
}

// The JSON holds each level asked for, in order, under its -dbg: a list
// of them.
TEST(BoardsimCoverage, JsonHoldsEachLevelUnderItsDbg)
{
    std::string json = diagtest::tempDir() + "/levels.json";
    diagtest::RunResult r =
        runBoardsim({"coverage", "--type", "velmora", "--dbg", "0", "--dbg", "2", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = readFile(json);
    size_t at = 0;
    // Each search starts where the last one matched, so 2 has to come after 0. If 0 is not found,
    // at becomes npos and the search for 2 fails as well.
    for (const char *dbg : {"0", "2"}) {
        at = text.find(std::string("  {\"dbg\": ") + dbg + ",\n   \"types\": [\n    {\"type\": "
                                                          "\"velmora\"",
                       at);
        EXPECT_NE(at, std::string::npos) << dbg;
    }
    // A comma between the levels, none after the last.
    EXPECT_NE(text.find("  ]},\n  {\"dbg\": 2,"), std::string::npos);
    // These 11 characters close the last level, the list and the whole object, so a comma after
    // the last level would show here.
    EXPECT_EQ(text.substr(text.size() - 11), "  ]}\n  ]\n}\n");
}

// The figures of the small models and of Corvan, the same on the host and
// on the target.
TEST(BoardsimDefects, CoverageFiguresAreStable)
{
    std::string json = diagtest::tempDir() + "/dictionary.json";
    // velmora is given twice and must be reported once, at its first place.
    diagtest::RunResult r = runBoardsim({"coverage", "--type", "velmora", "--type", "quendel2",
                                         "--type", "corvan", "--type", "velmora", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so a change to a model, its defects or the built-in rates
    // shows here. The figures check each other: velmora's 4266 defects are 4154 detected, 111
    // identical and 1 that differs, and also the sum of its kinds, 128 + 32 + 8 + 2 + 4096. The
    // 4154 are the sum of its first failing steps too, 10 + 1 + 4098 + 9 + 36, and without the
    // 4096 cells they leave the 58 of the isolation table.
    EXPECT_EQ(r.out,
              "embeddedDiag -dbg 1, a run per single defect on a fresh board and on one that ran it before; memory cells grouped by the healthy runs' reads\n"
              "\n"
              "type       defects detected  identical  differs  damage classes largest  detected largest\n"
              "                              (passes) (passes)                  class*   classes of them\n"
              "velmora       4266     4154        111        1       0      51    2048        49    2048\n"
              "quendel2     65601       12      65589        0       0      12       2        11       2\n"
              "corvan       65751    65648         74       29      38     133   32768       103   32768\n"
              "* the most defects that print one output other than a healthy board's\n"
              "\n"
              "by kind, and the detected ones whose log leaves one unit, at most two, three:\n"
              "type      kind            defects detected identical  differs  1 unit     <=2     <=3\n"
              "velmora   stuck bit           128       38        90        0   71.0%  100.0%  100.0%\n"
              "velmora   ID strap             32       10        21        1  100.0%  100.0%  100.0%\n"
              "velmora   open wire             8        8         0        0    0.0%  100.0%  100.0%\n"
              "velmora   absent device         2        2         0        0  100.0%  100.0%  100.0%\n"
              "velmora   memory cell        4096     4096         0        0  100.0%  100.0%  100.0%\n"
              "quendel2  stuck bit            32        1        31        0  100.0%  100.0%  100.0%\n"
              "quendel2  ID strap             32       11        21        0  100.0%  100.0%  100.0%\n"
              "quendel2  absent device         1        0         1        0       -       -       -\n"
              "quendel2  memory cell       65536        0     65536        0       -       -       -\n"
              "corvan    stuck bit           170       88        53       29   85.2%   95.4%  100.0%\n"
              "corvan    ID strap             32       11        21        0  100.0%  100.0%  100.0%\n"
              "corvan    open wire             7        7         0        0    0.0%   71.4%  100.0%\n"
              "corvan    absent device         6        6         0        0  100.0%  100.0%  100.0%\n"
              "corvan    memory cell       65536    65536         0        0  100.0%  100.0%  100.0%\n"
              "\n"
              "isolation: detected defects whose log leaves one unit, at most two, three\n"
              "type      detected  1 unit     <=2     <=3   without memory cells\n"
              "velmora       4154   99.5%  100.0%  100.0%   58: 67.2% 100.0% 100.0%\n"
              "quendel2        12  100.0%  100.0%  100.0%   12: 100.0% 100.0% 100.0%\n"
              "corvan       65648   99.9%   99.9%  100.0%   112: 82.1% 94.6% 100.0%\n"
              "\n"
              "first failing step of the detected defects:\n"
              "  velmora   board identification 10, IO Card Check 1, VPD Memory Test 4098, I2C Test 9, MMI Test 36\n"
              "  quendel2  board identification 8, IO Card Check 1, VPD Memory Test 3\n"
              "  corvan    board identification 11, IO Card Check 1, VPD Memory Test 65537, I2C Test 37, MMI Test 62\n"
              "\n"
              "what the runs left changed, by register or image (defects):\n"
              "  velmora   nothing\n"
              "  quendel2  nothing\n"
              "  corvan    cpld_int_mask 38, cpld_int_status 38\n"
              "\n"
              "ID strap defects that make the board read as another type:\n"
              "  velmora   ext_id.b2=1 reads as quendel2: tests skipped, passes\n"
              "  quendel2  ext_id.b1=1 reads as velmora2: fails at VPD Memory Test\n"
              "  quendel2  ext_id.b2=0 reads as velmora: fails at VPD Memory Test\n"
              "  quendel2  ext_id.b3=0 reads as quendel: fails at VPD Memory Test\n"
              "\n"
              "first-time fix: the detected defects whose likeliest unit holds them, weighed by the built-in failure rates,\n"
              "the units ranked by the rates and by kind (absent, open, stuck, cell):\n"
              "type              log alone\n"
              "             rates  by kind\n"
              "velmora      86.8%    86.0%\n"
              "quendel2    100.0%   100.0%\n"
              "corvan       93.0%    91.5%\n");
    // The three types have 135618 defects between them. So few runs are enough because memory
    // cells are grouped and not run one by one; a far larger count would mean that the grouping
    // was lost.
    EXPECT_NE(r.err.find("boardsim coverage: 1252 runs"), std::string::npos) << r.err;
    std::string dict = readFile(json);
    // Samples of the dictionary, found as exact text. The class and the count of cells are cut off
    // before their numbers, so other numbers there break nothing. In corvan's figures 65751 -
    // 65648 = 103 is 74 identical and 29 that differ, and 65628 of 65648 is the 99.9% printed for
    // one unit. Without --next, log_alone closes the fix.
    for (const char *part :
         {"{\"name\": \"fc_pre_n.b0=1\", \"about\": \"fc_pre_n bit 0 stuck at 1\", \"kind\": "
          "\"stuck bit\", \"unit\": \"iox1\", \"class\": ",
          "\"status\": 1, \"first_failed_step\": \"VPD Memory Test\",\n"
          "         \"differs\": [\"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\", "
          "\"+Embedded VPD Memory Test Failed\", \"-Embedded VPD Memory Test Passed\"]",
          "{\"name\": \"fixture_lines\", \"about\": \"fixture lines from IOX2\", \"defects\": 8}",
          "\"figures\": {\"defects\": 65751, \"detected\": 65648, \"identical\": 74, \"differs\": "
          "29, \"isolated\": {\"one_unit\": 65628, \"two_units\": 65642, \"three_units\": 65648}}",
          "\"cells\": {\"device\": \"vpd\", \"bit\": 0, \"stuck\": 0, \"count\": ",
          "\"first_time_fix\": {\"detected_fit\": 23.661, \"log_alone\": {\"rates\": 0.868982, "
          "\"by_kind\": 0.86053}},"})
        EXPECT_NE(dict.find(part), std::string::npos) << part;
}

}  // namespace
