// boardsim diagnose on the control characters a console capture holds:
// a terminal's bell, backspace, form feed, tab and escape sequences are
// text, diagnosed as the clean log is; any other control byte makes the
// file no text, refused with its name. The unit to replace as a depot's
// rates file weighs the units, and a bad one refused.
#include "diag_test.h"

#include <filesystem>

using diagtest::runBoardsim;

namespace {

TEST(BoardsimDiagnose, ControlCharactersOfAConsoleAreTextOthersAreRefused)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    ASSERT_EQ(runBoardsim({"defect", dir, "wire.strobe=open"}).status, 0);
    diagtest::RunResult run = diagtest::runLink("embeddedDiag", {"-dbg", "1"}, dir);
    ASSERT_EQ(run.status, 1) << run.out;
    const std::string out = run.out;
    const struct {
        const char *name;
        std::string text;
        bool text_file;
    } cases[] = {
        {"clean", "# embeddedDiag -dbg 1\n" + out + "# ", true},
        {"console", "\x1b]0;root@board\a\x1b[1m#\x1b[0m embeddedDiaf\bg -dbg 1\t\n" + out +
                        "\f# echo done\a\n# ",
         true},
        {"SOH", "# embeddedDiag -dbg 1\x01\n" + out, false},
        {"unit separator", out + "#\x1f\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = diagtest::tempDir() + "/" + c.name + ".log";
        diagtest::writeFile(log, c.text);
        diagtest::RunResult r = runBoardsim({"diagnose", log});
        if (c.text_file) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("(fixture_lines)"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(log), std::string::npos) << r.err;
        }
    }
}

// The log of a fresh board of the type with the defect, at -dbg N.
std::string boardLog(const std::string &type, const std::string &defect, const char *dbg)
{
    std::string dir = diagtest::makeBoardDir(type);
    EXPECT_EQ(runBoardsim({"defect", dir, defect}).status, 0);
    std::string log = diagtest::tempDir() + "/" + type + "-" + dbg + ".log";
    diagtest::writeFile(log, diagtest::runLink("embeddedDiag", {"-dbg", dbg}, dir).out);
    return log;
}

// The percentages of the units list, in its order.
std::vector<int> percents(const std::string &out)
{
    std::vector<int> pc;
    bool in_list = false;
    for (const std::string &l : diagtest::lines(out)) {
        if (l.find("most likely first:") != std::string::npos)
            in_list = true;
        else if (l.compare(0, 2, "  ") != 0)
            in_list = false;
        else if (in_list)
            pc.push_back(std::stoi(l.substr(l.find_last_of(' ', l.find('%')) + 1)));
    }
    return pc;
}

// Velmora's iox2.b3=1 at -dbg 0 leaves the fixture lines, IOX2 and the
// register block: by the built-in rates a line opens more often than an
// expander's pin sticks, by a depot's whose expanders fail more IOX2 is
// all but sure. Four Quendel expanders alike are one in four, and -dbg 3
// names the one: run it first.
TEST(BoardsimDiagnose, TheUnitToReplaceFollowsTheRatesFile)
{
    std::string velmora = boardLog("velmora", "iox2.b3=1", "0");
    std::string quendel = boardLog("quendel", "absent.iox2", "1");
    std::string depot = diagtest::tempDir() + "/depot.rates";
    diagtest::writeFile(depot, "# our expanders\nvelmora/iox2 stuck_bit 5\n");
    const struct {
        std::string log;
        std::vector<std::string> rates;
        const char *first;
        std::string replace;
        const char *advice;
    } cases[] = {
        {velmora, {}, "(fixture_lines)", "replace fixture_lines (62%)\n",
         "{\"replace\": \"fixture_lines\", \"percent\": 62, \"sure_after_next\": 0.672897, "
         "\"run_next_first\": false}"},
        {velmora, {"--rates", depot}, "(iox2)", "replace iox2 (91%)\n",
         "{\"replace\": \"iox2\", \"percent\": 91, "},
        {quendel, {}, "(iox0)", "replace iox0 (25%), or run embeddedDiag -dbg 3 first\n",
         "{\"replace\": \"iox0\", \"percent\": 25, \"sure_after_next\": 1, "
         "\"run_next_first\": true}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log + " " + (c.rates.empty() ? "" : c.rates[1]));
        std::string json = diagtest::tempDir() + "/verdict.json";
        std::vector<std::string> args = {"diagnose", c.log, "--json", json};
        args.insert(args.end(), c.rates.begin(), c.rates.end());
        diagtest::RunResult r = runBoardsim(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = diagtest::lines(r.out);
        auto list = std::find_if(out.begin(), out.end(), [](const std::string &l) {
            return l.find("most likely first:") != std::string::npos;
        });
        ASSERT_LT(list + 1, out.end()) << r.out;
        EXPECT_NE(list[1].find(c.first), std::string::npos) << r.out;
        // The last line says what to do.
        EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), c.replace) << r.out;
        std::vector<int> pc = percents(r.out);
        int sum = 0;
        for (size_t i = 0; i < pc.size(); ++i) {
            sum += pc[i];
            EXPECT_TRUE(i == 0 || pc[i - 1] >= pc[i]) << r.out;
        }
        EXPECT_EQ(sum, 100) << r.out;
        EXPECT_NE(diagtest::readFile(json).find("\"advice\": " + std::string(c.advice)),
                  std::string::npos)
            << diagtest::readFile(json);
    }
}

// A rates file that is bad, or cannot be read, is refused before any log
// is: exit 1, its name (and line) on standard error, no verdict printed
// and no JSON written.
TEST(BoardsimDiagnose, ABadRatesFileIsRefused)
{
    std::string log = boardLog("velmora", "iox2.b3=1", "0");
    std::string work = diagtest::tempDir();
    std::string bad = work + "/bad.rates", folder = work + "/rates";
    diagtest::writeFile(bad, "expander stuck_bit 1\n\nvelmora/iox9 stuck_bit 4\n");
    std::filesystem::create_directory(folder);
    const struct {
        std::string rates, err;
    } cases[] = {
        {bad, bad + ":3: a velmora board has no unit \"iox9\""},
        {work + "/none.rates", work + "/none.rates: cannot read"},
        {folder, folder + ": a folder, not a rates file"},
    };
    for (const auto &c : cases) {
        std::string json = work + "/verdict.json";
        diagtest::RunResult r = runBoardsim({"diagnose", "--rates", c.rates, log, "--json", json});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "boardsim: " + c.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(json));
    }
}

}  // namespace
