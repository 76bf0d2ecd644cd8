// Following the suggested commands on a board with a planted defect, each
// run on the same board after the last: each command's log joins the
// others, the planted defect's unit stays among those they leave, and
// where the tool can tell the units apart the last diagnosis names that
// one alone.
#include "diag_test.h"

#include <set>

#include "analysis/next_command.h"
#include "analysis/tool_run.h"

namespace {

using analysis::Dictionary;

// A board of the type with the defect, settled as a session's open does.
boardsim::Board plantedBoard(const std::string &type, const std::string &defect)
{
    boardsim::Board b;
    std::string err;
    EXPECT_TRUE(boardsim::makeBoard(type, b));
    EXPECT_TRUE(boardsim::setDefects(b, {defect}, err)) << err;
    boardsim::settleDefects(b);
    return b;
}

TEST(NextCommand, FollowingItOnOneBoardReachesThePlantedDefectsUnit)
{
    const struct {
        const char *type, *defect;
        int dbg;
        const char *unit;                 // the planted defect's
        std::vector<std::string> last;    // the units left at the end
    } cases[] = {
        // The MMI test does not say which expander failed to answer; -dbg 3 does.
        {"quendel", "absent.iox2", 1, "iox2", {"iox2"}},
        {"quendel", "cell.seeprom3.0x010.b1=0", 0, "seeprom3", {"seeprom3"}},
        // -dbg 1 prints what bus A read back, and the interrupt mask that
        // the failed test of the run before left held.
        {"corvan", "iox1.b0=0", 0, "iox1", {"iox1"}},
        {"corvan2", "special.b3=0", 0, "cpld", {"cpld", "wire.iox1b0_sp3"}},
        // A pin stuck at the expander and the open line it drives print
        // the same for every command.
        {"velmora", "wire.fsel0=open", 1, "fixture_lines", {"fixture_lines", "iox2"}},
        // The fixture's control register toggles from run to run.
        {"velmora", "wire.sad2=open", 0, "fixture_lines", {"fixture_lines", "iox2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defect);
        boardsim::Board board = plantedBoard(c.type, c.defect);
        std::vector<analysis::LogText> logs = {
            {"log1", analysis::runTool(board, analysis::selfTestArgv(c.dbg)).out}};
        analysis::Ask ask{{c.type}, -1};
        std::vector<std::string> left;
        // The units of each answer the planted defect may give, as promised.
        std::vector<std::vector<std::string>> promised;
        std::vector<Dictionary> dicts;
        for (int step = 0; step < 4; ++step) {
            analysis::Diagnosis g;
            std::string err;
            ASSERT_TRUE(analysis::diagnoseLogs(logs, ask, 0, dicts, g, err)) << err;
            ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
            // Every log explained in order on the one board, none left out.
            ASSERT_FALSE(g.stories.empty());
            for (const analysis::Story &st : g.stories)
                EXPECT_EQ(st.runs.size(), logs.size());
            const Dictionary *d = nullptr;
            for (const Dictionary &x : dicts)
                if (x.type() == c.type && d == nullptr)
                    d = &x;
            left.clear();
            for (const analysis::UnitCandidates &u : g.units)
                left.push_back(d->family->units[u.unit].name);
            ASSERT_NE(std::find(left.begin(), left.end(), c.unit), left.end());
            if (step > 0) {
                std::vector<std::string> sorted = left;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_NE(std::find(promised.begin(), promised.end(), sorted), promised.end())
                    << ::testing::PrintToString(sorted) << " not promised";
            }
            ASSERT_TRUE(g.candidates.singles.count(c.defect) != 0 || !g.candidates.cells.empty());
            analysis::NextOptions o;
            for (const analysis::LogRun &r : g.runs)
                for (const analysis::RunFit &f : r.fits)
                    o.done.push_back(dicts[f.dict].setup.argv);
            analysis::NextCommand next;
            std::vector<analysis::Candidate> cands = analysis::candidatesOf(dicts, g, *d);
            ASSERT_TRUE(analysis::suggestNext(*d, cands, o, next, err)) << err;
            if (next.argv.empty())
                break;
            // The answers it promised cover the candidates, each in one answer.
            std::vector<int> in(cands.size(), 0);
            for (const analysis::Answer &a : next.answers)
                for (size_t i : a.candidates)
                    ++in.at(i);
            EXPECT_EQ(in, std::vector<int>(cands.size(), 1));
            promised.clear();
            for (const analysis::Answer &a : next.answers) {
                bool planted = false;
                for (size_t i : a.candidates)
                    planted = planted || cands[i].entry.name == c.defect ||
                              (cands[i].entry.isCells() &&
                               d->family->units[cands[i].entry.unit].name == std::string(c.unit));
                std::vector<std::string> units;
                for (size_t u : a.units)
                    units.push_back(d->family->units[u].name);
                std::sort(units.begin(), units.end());
                if (planted)
                    promised.push_back(units);
            }
            analysis::ToolRun run = analysis::runTool(board, next.argv);
            // The board answers as the planted defect's answer said, to the
            // line where that answer was simulated with the defect itself.
            bool told = false;
            for (const analysis::Answer &a : next.answers) {
                bool planted = false;
                for (size_t i : a.candidates)
                    planted = planted || cands[i].entry.name == c.defect || cands[i].entry.isCells();
                bool itself = cands[a.candidates[0]].entry.name == c.defect;
                told = told || (planted && a.status == run.status && (!itself || a.out == run.out));
            }
            EXPECT_TRUE(told) << run.out;
            logs.push_back({"log" + std::to_string(logs.size() + 1), run.out});
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> want = c.last;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
    }
}

// Each answer of the next command leaves other units than the others, and
// says what sets it apart by what it prints: a line only it prints, the
// line its failure follows, two lines it prints one after the other.
TEST(NextCommand, EachAnswerLeavesItsOwnUnitsAndSaysWhatItPrints)
{
    const struct {
        const char *type, *defect;
        int dbg;
        size_t answers;
    } cases[] = {
        {"quendel", "absent.iox2", 1, 4},
        {"quendel", "cell.seeprom3.0x010.b1=0", 1, 6},  // 90 outputs, one answer per SEEPROM
        {"velmora", "iox2.b1=0", 0, 2},  // one output prints the other's lines but one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defect);
        boardsim::Board board = plantedBoard(c.type, c.defect);
        std::vector<analysis::LogText> logs = {
            {"log", analysis::runTool(board, analysis::selfTestArgv(c.dbg)).out}};
        std::vector<Dictionary> dicts;
        analysis::Diagnosis g;
        std::string err;
        ASSERT_TRUE(analysis::diagnoseLogs(logs, {{c.type}, -1}, 0, dicts, g, err)) << err;
        ASSERT_EQ(g.verdict, analysis::Verdict::EXACT);
        const Dictionary &d = dicts[0];
        std::vector<analysis::Candidate> cands = analysis::candidatesOf(dicts, g, d);
        analysis::NextOptions o;
        o.done = {analysis::selfTestArgv(c.dbg)};
        analysis::NextCommand next;
        ASSERT_TRUE(analysis::suggestNext(d, cands, o, next, err)) << err;
        ASSERT_EQ(next.answers.size(), c.answers);
        std::set<std::string> seen;  // status and units, as text
        for (const analysis::Answer &a : next.answers) {
            std::string key = std::to_string(a.status);
            for (size_t u : a.units) {
                key += ' ';
                key += std::to_string(u);
            }
            EXPECT_TRUE(seen.insert(key).second) << a.shows;
            EXPECT_EQ(a.shows.find("without"), std::string::npos) << a.shows;
            EXPECT_NE(a.shows.find('"'), std::string::npos) << a.shows;
        }
    }
}

// The figures of following the commands: Quendel's expanders and SEEPROMs
// are each told apart by one command (-dbg 3 names them); Velmora's
// fixture lines and the pins that drive them never are.
TEST(NextCommand, FiguresCountTheExtraCommandsEachDefectNeeds)
{
    std::vector<Dictionary> dicts;
    std::string err;
    ASSERT_TRUE(analysis::buildDictionaries(
        {analysis::selfTestSetup("quendel", 1), analysis::selfTestSetup("velmora", 1)}, 0, dicts, err))
        << err;
    analysis::NextFigures q, v;
    ASSERT_TRUE(analysis::nextFigures(dicts[0], nullptr, 0, q, err)) << err;
    ASSERT_TRUE(analysis::nextFigures(dicts[1], nullptr, 0, v, err)) << err;
    EXPECT_LT(q.all.alone, q.all.detected / 100);  // the SEEPROM cells' line names no device
    EXPECT_EQ(q.all.one_more, q.all.detected);
    EXPECT_EQ(q.all.reached, q.all.detected);
    EXPECT_EQ(q.all.worst, 1u);
    EXPECT_EQ(q.without_cells.detected, 45u);
    EXPECT_EQ(q.without_cells.alone, 35u);
    EXPECT_EQ(q.without_cells.extra_sum, 10u);  // the absent expanders and SEEPROMs
    EXPECT_TRUE(q.stuck.empty());
    EXPECT_EQ(v.without_cells.never, 19u);
    EXPECT_EQ(v.without_cells.one_more, v.without_cells.alone);
    EXPECT_EQ(v.stuck.size(), 8u);
    // The first-time fix: -dbg 3 names Quendel's expander and SEEPROM, so
    // the likeliest unit is the defect's after it, where the log alone
    // leaves a cell in any of six SEEPROMs; nothing follows Velmora's log.
    const analysis::RateTable &r = analysis::builtInRates();
    analysis::FirstFix qa = analysis::firstFixOf(dicts[0], nullptr, r);
    analysis::FirstFix va = analysis::firstFixOf(dicts[1], nullptr, r);
    EXPECT_DOUBLE_EQ(q.first_fix.rate, qa.rate);
    EXPECT_DOUBLE_EQ(q.first_fix.fixed, q.first_fix.rate);
    EXPECT_DOUBLE_EQ(q.first_fix.fixed_by_kind, q.first_fix.rate);
    EXPECT_LT(qa.fixed, qa.rate * 0.6);
    EXPECT_DOUBLE_EQ(v.first_fix.rate, va.rate);
    EXPECT_DOUBLE_EQ(v.first_fix.fixed, va.fixed);
    EXPECT_DOUBLE_EQ(v.first_fix.fixed_by_kind, va.fixed_by_kind);
    EXPECT_LT(va.fixed, va.rate);
}

}  // namespace

namespace {

using Argvs = std::vector<std::vector<std::string>>;

// The commands to choose among: the self-test at every level, the head of
// each VPD device (each SEEPROM of Quendel, the last too), corvanEnetSel
// on Corvan boards when asked for; none whose log is in.
TEST(NextCommand, CandidatesAreEveryLevelAndEveryDevicesHead)
{
    const Argvs levels = {analysis::selfTestArgv(0), analysis::selfTestArgv(1),
                          analysis::selfTestArgv(2), analysis::selfTestArgv(3)};
    Argvs quendel = levels;
    for (const char *dev : {"0", "1", "2", "3", "4", "5"})
        quendel.push_back({"vpdRead", "-size", "10", "-dev", dev});
    EXPECT_EQ(analysis::nextCommands("quendel", {}), quendel);
    Argvs corvan = levels;
    corvan.push_back({"vpdRead", "-size", "10"});
    EXPECT_EQ(analysis::nextCommands("corvan", {}), corvan);
    analysis::NextOptions o;
    o.enet_sel = true;
    EXPECT_EQ(analysis::nextCommands("velmora", o), corvan);
    corvan.push_back({"corvanEnetSel", "0"});
    corvan.push_back({"corvanEnetSel", "1"});
    EXPECT_EQ(analysis::nextCommands("corvan2", o), corvan);
    o.done = {analysis::selfTestArgv(1), {"vpdRead", "-size", "10", "-dev", "5"}};
    o.enet_sel = false;
    quendel.erase(quendel.begin() + 1);
    quendel.pop_back();
    EXPECT_EQ(analysis::nextCommands("quendel", o), quendel);
}

// The mean of the extra commands, rounded to a hundredth.
TEST(NextCommand, TheMeanOfExtraCommandsIsRoundedToAHundredth)
{
    const struct {
        size_t sum, reached;
        const char *mean;
    } cases[] = {{0, 0, "-"},     {0, 4, "0.00"},   {1, 3, "0.33"},  {2, 3, "0.67"},
                 {1, 8, "0.13"},  {1, 10, "0.10"},  {1, 20, "0.05"}, {1, 201, "0.00"},
                 {1, 200, "0.01"}, {7, 2, "3.50"}, {45, 45, "1.00"}, {1999, 1000, "2.00"}};
    for (const auto &c : cases) {
        analysis::NextCounts n;
        n.extra_sum = c.sum;
        n.reached = c.reached;
        EXPECT_EQ(n.meanText(), c.mean) << c.sum << "/" << c.reached;
    }
}

}  // namespace
