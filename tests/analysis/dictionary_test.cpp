// The fault dictionary: every memory cell is in it, the groups of cells
// that stand for many make the runs their cells make, and every detected
// class's output, looked up as a field log has it, names exactly its
// defects.
#include "diag_test.h"

#include <filesystem>
#include <random>
#include <set>

#include "analysis/diagnosis.h"
#include "analysis/dictionary.h"
#include "analysis/tool_run.h"
#include "analysis/workers.h"

namespace {

using analysis::Dictionary;
using analysis::Verdict;

// The self-test's dictionaries on fresh boards, or `again` on boards that
// have run it once before.
std::vector<Dictionary> build(const std::vector<std::string> &types, int dbg, bool again = false)
{
    std::vector<analysis::Setup> setups;
    for (const std::string &t : types)
        setups.push_back(again ? analysis::selfTestAgain(t, dbg) : analysis::selfTestSetup(t, dbg));
    std::vector<Dictionary> dicts;
    std::string err;
    EXPECT_TRUE(analysis::buildDictionaries(setups, 0, dicts, err)) << err;
    return dicts;
}

// A field log: the prompt and command before the run, a prompt after it.
std::string fieldLog(const std::string &out, int dbg)
{
    return "login: root\n# embeddedDiag -dbg " + std::to_string(dbg) + "\n" + out + "# ";
}

analysis::DefectSet classSet(const Dictionary &d, size_t cls)
{
    analysis::DefectSet s;
    for (size_t e : d.members[cls])
        s.add(d.entries[e]);
    return s;
}

bool sameSet(const analysis::DefectSet &a, const analysis::DefectSet &b)
{
    return a.singles == b.singles && a.cells == b.cells;
}

// Every bit of every byte of every device, stuck at 0 and at 1, is one of
// the defects, once.
TEST(Dictionary, HoldsEveryCellOfEveryDevice)
{
    for (const Dictionary &d : build(boardsim::boardTypes(), 1)) {
        SCOPED_TRACE(d.type());
        size_t cells = 0;
        for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family))
            cells += c.size * 16;
        EXPECT_EQ(d.defects(), boardsim::listDefects(d.family).size() + cells);
        std::map<std::tuple<int, int, int>, analysis::ByteRanges> seen;
        for (const analysis::Entry &e : d.entries) {
            if (!e.isCells())
                continue;
            analysis::ByteRanges &r = seen[{e.image, e.bit, e.value}];
            EXPECT_TRUE(analysis::rangeIntersection(r, e.bytes).empty()) << e.name;
            r = analysis::rangeUnion(r, e.bytes);
        }
        for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
            analysis::ByteRanges whole = {{0u, (uint32_t)c.size - 1}};
            for (int bv = 0; bv < 16; ++bv)
                EXPECT_EQ(seen[std::make_tuple(c.image, bv / 2, bv % 2)], whole)
                    << c.name << " bit " << bv / 2 << " stuck at " << bv % 2;
        }
    }
}

// A cell's real run equals what its entry says: status, output as the
// dictionary compares it, and damage. Cells are sampled anew each run, a
// few per device; the levels that show bytes (-dbg 2 dumps the head of the
// VPD, -dbg 3 the head of each SEEPROM) are where groups are split. On a
// board that ran the self-test before, the cells are grouped by the reads
// of both runs.
TEST(Dictionary, DerivedCellsEqualRealRunsOnSampledCells)
{
    std::random_device seed;
    unsigned s = seed();
    SCOPED_TRACE("seed " + std::to_string(s));
    std::mt19937 rng(s);
    const struct {
        std::vector<std::string> types;
        int dbg;
        bool again;
    } levels[] = {{boardsim::boardTypes(), 1, false},
                  {{"corvan2", "velmora"}, 2, false},
                  {{"quendel"}, 3, false},
                  {boardsim::boardTypes(), 1, true},
                  {{"quendel"}, 3, true}};
    for (const auto &level : levels) {
        for (const Dictionary &d : build(level.types, level.dbg, level.again)) {
            SCOPED_TRACE(d.type() + " -dbg " + std::to_string(level.dbg) +
                         (level.again ? ", run before" : ""));
            std::vector<analysis::Job> jobs;
            std::vector<size_t> of;
            for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
                for (int k = 0; k < 3; ++k) {
                    uint32_t at = (uint32_t)(rng() % c.size);
                    int bit = (int)(rng() % 8), value = (int)(rng() % 2);
                    for (size_t e = 0; e < d.entries.size(); ++e) {
                        const analysis::Entry &x = d.entries[e];
                        if (x.isCells() && x.image == c.image && x.bit == bit && x.value == value &&
                            !analysis::rangeIntersection(x.bytes, {{at, at}}).empty()) {
                            jobs.push_back({d.type(), {boardsim::cellName(c.image, at, bit, value)},
                                            d.setup.argv, d.setup.before});
                            of.push_back(e);
                        }
                    }
                }
            }
            ASSERT_EQ(jobs.size(), 3 * boardsim::cellDevices(d.family).size());
            std::vector<analysis::Outcome> real;
            std::string err;
            ASSERT_TRUE(analysis::runJobs(jobs, 0, real, err)) << err;
            for (size_t j = 0; j < jobs.size(); ++j) {
                size_t e = of[j];
                std::vector<std::string> lines;
                for (const std::string &l : analysis::splitLines(real[j].out))
                    lines.push_back(d.content.mask(analysis::cleanLine(l)));
                EXPECT_EQ(real[j].status, d.runs[e].status) << jobs[j].defects[0];
                EXPECT_EQ(lines, d.class_lines[d.cls[e]]) << jobs[j].defects[0];
                EXPECT_EQ(real[j].damage, d.runs[e].damage) << jobs[j].defects[0];
            }
        }
    }
}

TEST(Dictionary, EveryDetectedClassIsDiagnosedAsExactlyItsDefects)
{
    for (int dbg : {0, 1}) {
        for (const Dictionary &d : build(boardsim::boardTypes(), dbg)) {
            SCOPED_TRACE(d.type() + " -dbg " + std::to_string(dbg));
            EXPECT_EQ(d.healthy.status, 0);
            std::vector<Dictionary> one = {d};
            analysis::Ask ask{{d.type()}, dbg};
            size_t detected = 0;
            for (size_t c = 1; c < d.class_out.size(); ++c) {
                if (d.class_status[c] == 0)
                    continue;
                ++detected;
                analysis::Diagnosis g =
                    analysis::diagnose(one, {{"field.log", fieldLog(d.class_out[c], dbg)}}, ask);
                ASSERT_EQ(g.verdict, Verdict::EXACT) << d.entries[d.members[c][0]].name;
                ASSERT_TRUE(sameSet(g.candidates, classSet(d, c))) << d.entries[d.members[c][0]].name;
                ASSERT_EQ(g.runs.size(), 1u);
                EXPECT_EQ(g.runs[0].first, 3u);
            }
            EXPECT_GT(detected, 0u);
            // The healthy output names the defects that go unseen.
            analysis::Diagnosis g =
                analysis::diagnose(one, {{"field.log", fieldLog(d.healthy.out, dbg)}}, ask);
            EXPECT_EQ(g.verdict, Verdict::HEALTHY);
            EXPECT_TRUE(sameSet(g.candidates, classSet(d, 0)));
        }
    }
}

}  // namespace

namespace {

// The single defects whose self-test prints another second run than its
// first on one board: a failed Corvan I2C test leaves the interrupt mask
// held (printed at -dbg 1 only), a failed Velmora check leaves the
// fixture's control register toggled; Quendel keeps nothing between runs.
TEST(Dictionary, SecondRunsDifferFromFirstOnlyWhereTheBoardKeepsState)
{
    const struct {
        const char *type;
        int dbg;
        size_t differ;
        const char *one;  // one of them
    } cases[] = {
        {"corvan", 0, 0, nullptr},         {"corvan", 1, 38, "iox1.b0=0"},
        {"velmora", 0, 5, "wire.sad2=open"}, {"velmora", 1, 19, "ctrl_status.b1=1"},
        {"quendel", 0, 0, nullptr},        {"quendel", 1, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " -dbg " + std::to_string(c.dbg));
        std::vector<Dictionary> d = build({c.type}, c.dbg);
        std::vector<Dictionary> again = build({c.type}, c.dbg, true);
        std::set<std::string> differ;
        for (size_t e = 0; e < d[0].entries.size(); ++e) {
            const analysis::Entry &x = d[0].entries[e];
            if (x.isCells())
                continue;
            // Single defects come first in both, in the model's order.
            ASSERT_EQ(again[0].entries[e].name, x.name);
            if (d[0].class_lines[d[0].cls[e]] != again[0].class_lines[again[0].cls[e]] ||
                d[0].runs[e].status != again[0].runs[e].status)
                differ.insert(x.name);
        }
        EXPECT_EQ(differ.size(), c.differ) << ::testing::PrintToString(differ);
        if (c.one != nullptr) {
            EXPECT_EQ(differ.count(c.one), 1u);
        }
    }
}

// Outputs kept once give back each text as it was, however it ends, and
// the same text gets the same number; lines of two tables compare by text.
TEST(Outputs, KeepEachTextOnceAndGiveItBackAsItWas)
{
    const std::vector<std::string> texts = {
        "", "\n", "\n\n", "a", "a\n", "a\nb", "a\nb\n", "a\n\nb\n\n", "a \r\n\x1b[1mb\n", "b\na\n"};
    analysis::Outputs store;
    std::vector<uint32_t> ids;
    for (const std::string &t : texts)
        ids.push_back(store.add(t));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(store.str(ids[i]), texts[i]);
        EXPECT_EQ(store.add(texts[i]), ids[i]) << "kept once";
        EXPECT_EQ(store.text(ids[i]).lines(), analysis::splitLines(texts[i])) << texts[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]) << texts[i];
    }
    analysis::Outputs other;
    uint32_t b = other.add("x\na\nb\n"), a = store.add("a\nb\n");
    EXPECT_NE(other.sharedLines(b), store.sharedLines(a));
    EXPECT_EQ(other.sharedLines(other.add("a\nb")), store.sharedLines(a));
    EXPECT_EQ(store.sharedLines(a), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(store.sharedLines(a), (std::vector<std::string>{"a", "c"}));
    EXPECT_NE(store.sharedLines(a), (std::vector<std::string>{"a"}));
}

// A pool that ran jobs before sends what it sent before by number: later
// rounds, as texts or as numbers in its table, still give each run's output.
TEST(Outputs, APoolGivesEachRunsOutputInEveryRound)
{
    const std::vector<std::string> argv = analysis::selfTestArgv(1);
    std::vector<analysis::Job> jobs = {{"velmora", {}, argv, {}},
                                       {"velmora", {"absent.lm75"}, argv, {}},
                                       {"velmora", {"iox2.b3=1"}, argv, {}}};
    std::vector<std::string> want;
    for (const analysis::Job &j : jobs) {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(j.type, b));
        std::string err;
        ASSERT_TRUE(boardsim::setDefects(b, j.defects, err)) << err;
        boardsim::settleDefects(b);
        want.push_back(analysis::runTool(b, argv).out);
    }
    analysis::WorkerPool pool(2);
    for (int round = 0; round < 3; ++round) {
        std::string err;
        std::vector<analysis::Outcome> runs;
        ASSERT_TRUE(pool.run(jobs, runs, err)) << err;
        std::vector<analysis::SharedOutcome> shared;
        ASSERT_TRUE(pool.run(jobs, shared, err)) << err;
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(runs[i].out, want[i]) << round << " " << i;
            EXPECT_EQ(pool.texts().str(shared[i].out), want[i]) << round << " " << i;
        }
        std::reverse(jobs.begin(), jobs.end());
        std::reverse(want.begin(), want.end());
    }
}

// A -dbg 3 run shows the first line of every type's -dbg 0 run within
// its own healthy lines: no other run starts there, so no -dbg 0
// dictionary of another type is made for it.
TEST(Setups, ARunIsNotTakenToStartWithinTheLinesAnotherRunFollows)
{
    for (int dbg : {0, 3}) {
        SCOPED_TRACE(dbg);
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard("velmora", b));
        std::string err;
        ASSERT_TRUE(boardsim::setDefects(b, {"iox2.b3=1"}, err)) << err;
        boardsim::settleDefects(b);
        std::string log = analysis::runTool(b, analysis::selfTestArgv(dbg)).out;
        std::vector<analysis::Setup> got = analysis::setupsFor({{"field.log", log}}, {});
        ASSERT_FALSE(got.empty());
        for (const analysis::Setup &s : got) {
            EXPECT_EQ(s.type.compare(0, 7, "velmora"), 0) << dbg << ": " << s.type << " -dbg " << s.dbg;
            EXPECT_TRUE(dbg != 3 || s.dbg == 3) << s.type << " -dbg " << s.dbg;
        }
    }
}

// The scratch file that captures the runs is emptied once it holds 16 MiB:
// runs on either side of that, and the one across it, print as ever.
TEST(Outputs, CapturedRunsKeepTheirOutputPastTheScratchFilesEmptying)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("velmora", b));
    const std::vector<std::string> argv = analysis::selfTestArgv(3);
    boardsim::Board first = b;
    const std::string want = analysis::runTool(first, argv).out;
    ASSERT_GT(want.size(), 100000u);
    size_t runs = 2 * (16u << 20) / want.size() + 2;
    for (size_t i = 0; i < runs; ++i) {
        boardsim::Board c = b;
        std::string got = analysis::runTool(c, argv).out;
        ASSERT_EQ(got.size(), want.size()) << "run " << i;
        ASSERT_TRUE(got == want) << "run " << i;
    }
}

// Each worker takes a scratch file of its own after the fork; the one it
// replaces is closed, so a process that replaces it often keeps its
// descriptors.
TEST(Outputs, AFreshScratchFileClosesTheOneBefore)
{
    auto open_files = [] {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)e;
            ++n;
        }
        return n;
    };
    analysis::freshCaptureAfterFork();
    size_t before = open_files();
    for (int i = 0; i < 16; ++i) {
        analysis::freshCaptureAfterFork();
        EXPECT_EQ(analysis::captureOutput([] { printf("run\n"); }), "run\n");
    }
    EXPECT_EQ(open_files(), before);
}

}  // namespace
