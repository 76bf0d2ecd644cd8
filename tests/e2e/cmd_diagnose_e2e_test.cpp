// boardsim diagnose as a user runs it, on the logs of boards with defects.
#include "diag_test.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// The control characters a console capture holds: a terminal's bell,
// backspace, form feed, tab and escape sequences are text, diagnosed as
// the clean log is; any other control byte makes the file no text,
// refused with its name.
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

// A board's output saved with the shell around it is diagnosed from the
// file: the units first, then the defects, then the command that tells
// the units apart; its log given too leaves the one unit.
TEST(BoardsimDefects, DiagnoseNamesTheUnitsBehindAFieldLogAndTheCommandToRunNext)
{
    std::string dir = diagtest::makeBoardDir("quendel");
    ASSERT_EQ(runBoardsim({"defect", dir, "absent.iox2"}).status, 0);
    diagtest::RunResult diag = runLink("embeddedDiag", {"-dbg", "1"}, dir);
    ASSERT_EQ(diag.status, 1);
    std::string log = diagtest::tempDir() + "/field.log";
    diagtest::writeFile(log, "# embeddedDiag -dbg 1\n" + diag.out + "# echo $?\n1\n# ");
    std::string json = diagtest::tempDir() + "/verdict.json";
    diagtest::RunResult r = runBoardsim({"diagnose", "--type", "quendel", log, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    // The MMI test's failure line does not say which expander failed to
    // answer: all four print the same.
    std::vector<std::string> out = diagtest::lines(r.out);
    ASSERT_GE(out.size(), 13u) << r.out;
    EXPECT_EQ(out[0], log + ": lines 2-6: embeddedDiag -dbg 0, 1 or 2 on a quendel board: fails at "
                            "MMI Test");
    // The prompts and what the shell printed are set aside, the first few shown.
    EXPECT_EQ(out[1], "note: " + log + ": 4 lines are not the tool's and set aside: line 1 "
                      "\"# embeddedDiag -dbg 1\", line 7 \"# echo $?\", line 8 \"1\", ...");
    EXPECT_EQ(out[2], "quendel: 4 defects in 4 units print exactly this, most likely first:");
    for (int unit = 0; unit < 4; ++unit) {
        EXPECT_EQ(out[3 + unit].substr(0, 14), "  IOX " + std::to_string(unit) + " (iox" +
                                                    std::to_string(unit) + ")");
        EXPECT_EQ(out[8 + unit].substr(0, 15), "  absent.iox" + std::to_string(unit) + "  ");
    }
    EXPECT_EQ(out[12], "next: run \"embeddedDiag -dbg 3\" on the same board and give its log "
                       "too; what it would show:");
    // Each answer by a line that only it prints.
    EXPECT_NE(r.out.find("  if it fails (exit 1), printing \"quendelReadMMI: dev_unit = 2, data = "
                         "0x0\":\n      IOX 2 (1 defect: absent.iox2)\n"),
              std::string::npos)
        << r.out;
    std::string verdict = readFile(json);
    for (const char *part : {"\"verdict\": \"exact\"", "\"type\": \"quendel\"",
                             "\"command\": [\"embeddedDiag\", \"-dbg\", \"1\"], \"exact\": true",
                             "{\"unit\": \"iox2\", \"about\": \"IOX 2\", \"defects\": 1, "
                             "\"candidates\": [{\"name\": \"absent.iox2\"",
                             "\"next\": {\"command\": [\"embeddedDiag\", \"-dbg\", \"3\"]",
                             // Fresh, and after an earlier self-test at the log's level.
                             "{\"ran_before\": [], \"runs\": [[\"embeddedDiag\", \"-dbg\", \"1\"]], "
                             "\"defects\": 4}",
                             "{\"ran_before\": [[\"embeddedDiag\", \"-dbg\", \"1\"]], \"runs\": "
                             "[[\"embeddedDiag\", \"-dbg\", \"1\"]], \"defects\": 4}"})
        EXPECT_NE(verdict.find(part), std::string::npos) << part << "\n" << verdict;

    // The suggested command, run on the board, and both logs together.
    diag = runLink("embeddedDiag", {"-dbg", "3"}, dir);
    std::string log3 = diagtest::tempDir() + "/dbg3.log";
    diagtest::writeFile(log3, diag.out);
    r = runBoardsim({"diagnose", log, log3});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("quendel: 1 defect in 1 unit prints exactly this, most likely first:\n"
                         "  IOX 2 (iox2)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("next:"), std::string::npos) << r.out;

    diag = runLink("embeddedDiag", {}, diagtest::makeBoardDir("quendel"));
    diagtest::writeFile(log, diag.out);
    r = runBoardsim({"diagnose", "--type", "quendel", "--dbg", "0", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("quendel: the log is a healthy board's output: no defect shows."),
              std::string::npos)
        << r.out;
}

// A --type the log does not fit gets a hint naming the one it does.
TEST(BoardsimDefects, DiagnoseHintsAtTheTypeTheLogFits)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runBoardsim({"defect", dir, "absent.mm_status"}).status, 0);
    std::string log = diagtest::tempDir() + "/field.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {"-dbg", "1"}, dir).out);
    diagtest::RunResult r = runBoardsim({"diagnose", "--type", "velmora", "--dbg", "1", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hint: the log fits embeddedDiag -dbg 1 on a corvan or corvan2 board "
                         "exactly; --type velmora --dbg 1 fits worse"),
              std::string::npos)
        << r.out;
    // Level 0 is named as given too.
    diagtest::writeFile(log, runLink("embeddedDiag", {"-dbg", "0"}, dir).out);
    r = runBoardsim({"diagnose", "--type", "velmora", "--dbg", "0", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("hint: the log fits embeddedDiag -dbg 0 on a corvan or corvan2 board "
                         "exactly; --type velmora --dbg 0 fits worse"),
              std::string::npos)
        << r.out;
}

// Two defects on one board: --pairs names the likeliest pair first, and
// says when it paired fewer defects than could explain the log's lines,
// with the --pool that pairs them all.
TEST(BoardsimDefects, DiagnosePairsRankThemAndSayWhenThePoolWasCut)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    ASSERT_EQ(runBoardsim({"defect", dir, "wire.strobe=open", "absent.lm75"}).status, 0);
    std::string log = diagtest::tempDir() + "/pair.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {"-dbg", "1"}, dir).out);
    const char *cut = "the pool was cut: 40 of the 45 defects that print some of the log's lines "
                      "were paired; --pool 45 pairs them all\n";
    const struct {
        std::vector<std::string> pool;
        bool cut;
    } cases[] = {{{}, true}, {{"--pool", "45"}, false}};
    for (const auto &c : cases) {
        std::vector<std::string> args = {"diagnose", "--pairs"};
        args.insert(args.end(), c.pool.begin(), c.pool.end());
        args.push_back(log);
        diagtest::RunResult r = runBoardsim(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("5 pairs of defects print exactly this, most likely first:\n"
                             "  wire.strobe=open + absent.lm75 "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find(cut) != std::string::npos, c.cut) << r.out;
    }
}

// The log of a board with these defects at this level, as a file.
std::string boardLog(const std::string &type, const std::vector<std::string> &defects,
                     const std::string &dbg, const std::string &name)
{
    std::string dir = diagtest::makeBoardDir(type);
    std::vector<std::string> args = {"defect", dir};
    args.insert(args.end(), defects.begin(), defects.end());
    EXPECT_EQ(runBoardsim(args).status, 0);
    std::string log = diagtest::tempDir() + "/" + name;
    diagtest::writeFile(log, runLink("embeddedDiag", {"-dbg", dbg}, dir).out);
    return log;
}

// Logs of two boards are no one board's: the refusal names both files
// and their lines, no JSON is left behind, and --each diagnoses each.
TEST(BoardsimDefects, DiagnoseRefusesLogsOfTwoBoards)
{
    const struct {
        std::vector<std::string> a, b;
        const char *type_a, *type_b, *why;
    } cases[] = {
        {{"wire.strobe=open"}, {"absent.iox2"}, "velmora", "quendel", "runs of different board types"},
        {{"wire.slot0=open"}, {"absent.mm_status"}, "corvan", "corvan", "no one defect prints"},
    };
    for (const auto &c : cases) {
        std::string a = boardLog(c.type_a, c.a, "1", "a.log");
        std::string b = boardLog(c.type_b, c.b, "1", "b.log");
        std::string json = diagtest::tempDir() + "/verdict.json";
        diagtest::RunResult r = runBoardsim({"diagnose", a, b, "--json", json});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "");
        for (const std::string &part : {std::string(c.why), a + " lines 1-", b + " lines 1-",
                                        std::string("--each")})
            EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(json));
        r = runBoardsim({"diagnose", "--each", a, b, "--json", json});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("== " + a + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n== " + b + "\n"), std::string::npos) << r.out;
        std::string list = readFile(json);
        EXPECT_EQ(list.substr(0, 2), "[\n");
        EXPECT_EQ(list.substr(list.size() - 4), "}\n]\n");  // no comma after the last
    }
}

// A one-bit SEEPROM failure leaves six SEEPROMs; the next command's
// answers, one per SEEPROM, fit a screen, and its log names the true one.
TEST(BoardsimDefects, DiagnoseOfASeepromCellFitsAScreen)
{
    std::string dir = diagtest::makeBoardDir("quendel");
    ASSERT_EQ(runBoardsim({"defect", dir, "cell.seeprom3.0x010.b1=0"}).status, 0);
    std::string log = diagtest::tempDir() + "/field.log";
    diagtest::writeFile(log, runLink("embeddedDiag", {"-dbg", "1"}, dir).out);
    diagtest::RunResult r = runBoardsim({"diagnose", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(diagtest::lines(r.out).size(), 40u) << r.out;
    EXPECT_NE(r.out.find("next: run \"embeddedDiag -dbg 3\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  if it fails (exit 1) after \"seeprom 3\":\n      SEEPROM 3 ("),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("without"), std::string::npos) << r.out;
    std::string log3 = diagtest::tempDir() + "/dbg3.log";
    diagtest::writeFile(log3, runLink("embeddedDiag", {"-dbg", "3"}, dir).out);
    r = runBoardsim({"diagnose", log, log3});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("in 1 unit print exactly this, most likely first:\n  SEEPROM 3 (seeprom3)"),
              std::string::npos)
        << r.out;
}

// The unit names of the text report: the units list, each with its
// percentage ("iox2 62%"), or the pairs'.
std::vector<std::string> textUnits(const std::string &out)
{
    std::vector<std::string> units;
    auto add = [&](const std::string &u) {
        if (std::find(units.begin(), units.end(), u) == units.end())
            units.push_back(u);
    };
    bool in_list = false;
    for (const std::string &l : diagtest::lines(out)) {
        if (l.find("most likely first:") != std::string::npos) {
            in_list = l.find(" unit") != std::string::npos;
            continue;
        }
        size_t open = l.rfind('['), close = l.rfind(']');
        if (l.find(" + ") != std::string::npos && open != std::string::npos) {
            std::string inside = l.substr(open + 1, close - open - 1);
            add(inside.substr(0, inside.find(',')));
            add(inside.substr(inside.find(", ") + 2));
            continue;
        }
        if (!in_list)
            continue;
        size_t lp = l.rfind(" ("), rp = l.find(')', lp == std::string::npos ? 0 : lp);
        if (l.compare(0, 2, "  ") != 0 || lp == std::string::npos || rp == std::string::npos) {
            in_list = false;
            continue;
        }
        size_t pc = l.find('%', rp);
        size_t digits = l.find_last_of(' ', pc) + 1;
        // Appended apart, not " " + a temporary: GCC 12 at -O3 reports a false overlap there.
        std::string unit = l.substr(lp + 2, rp - lp - 2);
        if (pc != std::string::npos) {
            unit += ' ';
            unit += l.substr(digits, pc - digits + 1);
        }
        add(unit);
    }
    return units;
}

// The same of the JSON: the units, each with its percentage where it
// has one.
std::vector<std::string> jsonUnits(const std::string &json)
{
    std::vector<std::string> units;
    size_t at = json.find("\"units\": [\n");
    for (at = json.find("{\"unit\": \"", at); at != std::string::npos;
         at = json.find("{\"unit\": \"", at + 1)) {
        size_t from = at + 10;
        units.push_back(json.substr(from, json.find('"', from) - from));
        size_t pc = json.find("\"percent\": ", at) + 11;
        std::string percent = json.substr(pc, json.find_first_of(",}", pc) - pc);
        if (percent != "null")
            units.back() += " " + percent + "%";
    }
    return units;
}

// Whether the braces and brackets of a JSON text, outside its strings,
// pair up: a record or list left open breaks every reader of the file.
bool nests(const std::string &json)
{
    std::string open;
    bool quoted = false;
    for (size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (quoted) {
            i += c == '\\' ? 1 : 0;
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[') {
            open += c;
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '['))
                return false;
            open.pop_back();
        }
    }
    return open.empty() && !quoted;
}

// The pairs of defects the JSON lists, each followed by its units; none
// where a pair lacks them.
size_t pairsWithUnits(const std::string &json)
{
    const std::string head = "{\"defects\": [", units = "], \"units\": [\"";
    size_t n = 0;
    for (size_t at = json.find(head); at != std::string::npos; at = json.find(head, at + 1), ++n)
        if (json.compare(json.find(']', at), units.size(), units) != 0)
            return 0;
    return n;
}

// Text and JSON are two views of one result: they name the same units,
// in the same order, with the same percentages, for a single defect, by
// the built-in rates and by a depot's (where a unit's chance is none at
// all), for pairs (no percentages), for a nearest match; only an exact
// verdict names a unit to replace.
TEST(BoardsimDefects, DiagnoseTextAndJsonNameTheSameUnits)
{
    std::string depot = diagtest::tempDir() + "/depot.rates";
    diagtest::writeFile(depot, "line open_wire 0.1\nregisters stuck_bit 0\n");
    std::string nearest = boardLog("velmora", {"fc_pre_n.b0=1"}, "1", "nearest.log");
    std::string text = readFile(nearest);
    size_t at = text.find("was set. 4");
    ASSERT_NE(at, std::string::npos);
    diagtest::writeFile(nearest, text.replace(at, 10, "was set. 5"));
    const struct {
        std::string log;
        std::vector<std::string> args;
        const char *verdict;
    } cases[] = {
        {boardLog("velmora", {"wire.strobe=open"}, "1", "single.log"), {}, "exact"},
        {boardLog("velmora", {"iox2.b3=1"}, "0", "three.log"), {"--rates", depot}, "exact"},
        {boardLog("velmora", {"wire.strobe=open", "absent.lm75"}, "1", "pair.log"), {"--pairs"},
         "pairs"},
        {nearest, {}, "nearest"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        std::string json = diagtest::tempDir() + "/verdict.json";
        std::vector<std::string> args = {"diagnose", c.log, "--json", json};
        args.insert(args.end(), c.args.begin(), c.args.end());
        diagtest::RunResult r = runBoardsim(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string verdict = readFile(json);
        EXPECT_NE(verdict.find(std::string("\"verdict\": \"") + c.verdict + "\""), std::string::npos)
            << verdict;
        EXPECT_TRUE(nests(verdict)) << verdict;
        EXPECT_EQ(pairsWithUnits(verdict) > 0, std::string(c.verdict) == "pairs") << verdict;
        std::vector<std::string> units = textUnits(r.out);
        EXPECT_FALSE(units.empty()) << r.out;
        EXPECT_EQ(units, jsonUnits(verdict)) << r.out << "\n" << verdict;
        bool exact = std::string(c.verdict) == "exact";
        EXPECT_EQ(r.out.find("\nreplace ") != std::string::npos, exact) << r.out;
        std::string first = units[0].substr(0, units[0].find(' '));
        std::string advice = exact ? "{\"replace\": \"" + first + "\"" : "null,\n  \"next\": ";
        EXPECT_NE(verdict.find("\n  \"advice\": " + advice), std::string::npos) << verdict;
    }
}

// The smaller things a technician reads: a banner before the first run
// is no run before it; a healthy verdict names the straps that would hide
// themselves; a --dbg that fits no run names the level that does; a file
// that is still binary once decoded says what it holds.
TEST(BoardsimDefects, DiagnoseSaysWhatTheLogShows)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runBoardsim({"defect", dir, "iox1.b0=0"}).status, 0);
    runLink("embeddedDiag", {"-dbg", "1"}, dir);
    std::string again = diagtest::tempDir() + "/again.log";
    diagtest::writeFile(again, "login: root\n" + runLink("embeddedDiag", {"-dbg", "1"}, dir).out);
    std::string healthy = diagtest::tempDir() + "/healthy.log";
    diagtest::writeFile(healthy, runLink("embeddedDiag", {"-dbg", "1"},
                                         diagtest::makeBoardDir("quendel2")).out);
    std::string quendel = boardLog("quendel", {"absent.iox2"}, "1", "quendel.log");
    std::string cp1252 = diagtest::tempDir() + "/cp1252.log";
    diagtest::writeFile(cp1252, "root@board:~\xa7 embeddedDiag \x96 caf\xe9\n" + readFile(quendel));
    std::string binary = diagtest::tempDir() + "/binary.log";
    diagtest::writeFile(binary, "Embedded IO Card Check Passed\n\x01\x02\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{again}, 0, again + ": lines 2-", ""},
        {{again}, 0, "(after an earlier self-test)", ""},
        {{healthy}, 0, "ID strap is stuck so that it reads as quendel2 may print this too: ", ""},
        {{"--dbg", "3", quendel}, 1, "",
         "not the output of the tool as --dbg 3 has it on any board type; the log fits "
         "embeddedDiag -dbg 0, 1 or 2 on a quendel board exactly"},
        // A prompt in CP1252 is set aside, shown as a terminal can show it.
        {{cp1252}, 0, "set aside: line 1 \"root@board:~? embeddedDiag ? caf?\"\n", ""},
        {{binary}, 1, "", "a binary file, not the text of a run's output: control byte 0x01 in line 2, "
                          "and 1 more"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"diagnose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        diagtest::RunResult r = runBoardsim(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// The log is read in pieces against its limit: an endless input ends with
// the refusal, in an address space far smaller than it would fill.
TEST(BoardsimDefects, DiagnoseStopsReadingAtTheLimit)
{
    if (std::string why = diagtest::noAddressSpaceLimit(); !why.empty())
        GTEST_SKIP() << why;
    diagtest::StartIo io;
    io.limits = {{RLIMIT_AS, 256ul << 20}};
    diagtest::RunResult r = diagtest::runBinWith("boardsim", {"diagnose", "/dev/zero"}, {}, io);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/zero: larger than any run's output"), std::string::npos) << r.err;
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
