// boardsim rates as a depot runs it: the table printed, a depot's file
// read over it, and rates learnt from a CSV of confirmed repairs.
#include "diag_test.h"

using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// The rate a rates file's text gives WHAT DEFECT, or -1.
double rateIn(const std::string &text, const std::string &what, const std::string &defect)
{
    for (const std::string &line : diagtest::lines(text)) {
        std::istringstream words(line);
        std::string w, d;
        double rate = -1;
        if (words >> w >> d >> rate && w == what && d == defect)
            return rate;
    }
    return -1;
}

TEST(BoardsimRates, PrintsTheTableAndReadsADepotsFileOverIt)
{
    diagtest::RunResult r = runBoardsim({"rates"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rateIn(r.out, "expander", "stuck_bit"), 0.3);
    EXPECT_EQ(rateIn(r.out, "eeprom", "cell"), 0.00001);
    EXPECT_NE(r.out.find("# Failure rates"), std::string::npos) << "with its reasoning";
    std::string depot = diagtest::tempDir() + "/depot.rates";
    diagtest::writeFile(depot, "velmora/iox2 stuck_bit 4 # our expanders\n");
    r = runBoardsim({"rates", "--rates", depot});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rateIn(r.out, "velmora/iox2", "stuck_bit"), 4);
    EXPECT_EQ(rateIn(r.out, "expander", "stuck_bit"), 0.3);
    diagtest::writeFile(depot, "expander stuck_bit 1\nvelmora/iox9 stuck_bit 4\n");
    r = runBoardsim({"rates", "--rates", depot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(depot + ":2: a velmora board has no unit \"iox9\""), std::string::npos)
        << r.err;
}

// Three boards whose -dbg 0 logs leave the fixture lines, IOX2 and the
// register block, each fixed by a new IOX2: the learnt file rates IOX2
// higher, and reads back as a depot's file.
TEST(BoardsimRates, LearnRaisesTheUnitThatFixedTheBoards)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    ASSERT_EQ(runBoardsim({"defect", dir, "iox2.b3=1"}).status, 0);
    std::string work = diagtest::tempDir();
    std::string csv = "log,unit\n";
    for (int i = 1; i <= 3; ++i) {
        diagtest::RunResult diag = runLink("embeddedDiag", {"-dbg", "0"}, dir);
        ASSERT_EQ(diag.status, 1);
        diagtest::writeFile(work + "/board" + std::to_string(i) + ".log", diag.out);
        csv += "board" + std::to_string(i) + ".log, iox2\n";
    }
    diagtest::writeFile(work + "/repairs.csv", csv);
    diagtest::RunResult r = runBoardsim({"rates", "--learn", work + "/repairs.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(rateIn(r.out, "velmora/iox2", "stuck_bit"), 0.3) << r.out;
    EXPECT_LT(rateIn(r.out, "velmora/fixture_lines", "open_wire"), 1) << r.out;
    EXPECT_NE(r.out.find("# velmora/iox2: fixed 3 boards"), std::string::npos) << r.out;
    diagtest::writeFile(work + "/learnt.rates", r.out);
    diagtest::RunResult back = runBoardsim({"rates", "--rates", work + "/learnt.rates"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(rateIn(back.out, "velmora/iox2", "stuck_bit"), rateIn(r.out, "velmora/iox2", "stuck_bit"));
    // A unit the board type has not, or a line that is no repair, is named.
    diagtest::writeFile(work + "/bad.csv", "board1.log,seeprom0\n");
    r = runBoardsim({"rates", "--learn", work + "/bad.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.csv:1: a velmora board"), std::string::npos) << r.err;
    diagtest::writeFile(work + "/bad.csv", "log,unit\nboard1.log\n");
    r = runBoardsim({"rates", "--learn", work + "/bad.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.csv:2: a line is LOG,UNIT"), std::string::npos) << r.err;
}

}  // namespace
