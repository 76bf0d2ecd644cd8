// boardsim defects, defect, coverage and diagnose as a user runs them, and
// the built commands on boards with defects.
#include "diag_test.h"

#include <sys/resource.h>

#include <filesystem>

namespace fs = std::filesystem;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

// Every file of a board folder, to show that a refused command wrote nothing.
std::vector<std::pair<std::string, std::string>> folderFiles(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            out.emplace_back(e.path().filename().string(), readFile(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BoardsimDefects, ListNamesEachDefectWithItsDescriptionAndUnit)
{
    diagtest::RunResult r = runBoardsim({"defects", "--type", "quendel"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line :
         {"iox1.b3=0                    iox1 bit 3 stuck at 0 [iox1]\n",
          "control.b4=1                 control bit 4 stuck at 1 [mm_registers]\n",
          "wire.reset=open              reset line (IOX 0 bit 3) open",
          "absent.seeprom2              SEEPROM 2 at I2C address 0x53 does not acknowledge [seeprom2]\n",
          "seeprom4.checksum=bad        SEEPROM 4's VPD area fails its checksum [seeprom4]\n",
          // Every bit of every byte of every device, a line per device.
          "cell.seeprom0.0xNNN.bB=V     any bit B of any byte 0x000-0x7fff of seeprom0 stuck at V: "
          "524288 cells [seeprom0]\n",
          "cell.seeprom5.0xNNN.bB=V     any bit B of any byte 0x000-0x0ff of seeprom5 stuck at V: "
          "4096 cells [seeprom5]\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(r.out.find("cut_"), std::string::npos);
    EXPECT_EQ(r.out.find("bad_checksum"), std::string::npos);
    r = runBoardsim({"defects", "--type", "corvan"});
    // The slot pins of the bus B expander belong to it; the other slot
    // bits are the management module's.
    for (const char *line : {"slot.b2=1                    slot bit 2 stuck at 1 [iox2]\n",
                             "slot.b3=1                    slot bit 3 stuck at 1 [mm_registers]\n",
                             "ext_id.b0=1                  ext_id bit 0 stuck at 1 [id_straps]\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// A defect acts on every command, stays in board.json, and is cleared with
// the fault rules.
TEST(BoardsimDefects, DefectReachesEveryCommandUntilCleared)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    ASSERT_EQ(runBoardsim({"defect", dir, "cell.vpd.0x010.b0=1", "absent.mm_status"}).status, 0);
    EXPECT_NE(readFile(dir + "/board.json").find("\"cell.vpd.0x010.b0=1\""), std::string::npos);
    std::string shown = runBoardsim({"show", dir}).out;
    EXPECT_NE(shown.find("defect cell.vpd.0x010.b0=1\ndefect absent.mm_status\n"), std::string::npos)
        << shown;

    diagtest::RunResult read = runLink("vpdRead", {"-offset", "10", "-size", "10"}, dir);
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out.substr(0, 9), "0010: 53 ") << read.out;  // 'S' of the serial, bit 0 stuck
    diagtest::RunResult diag = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(diag.status, 1);
    EXPECT_NE(diag.out.find("corvanMMI2CTest: I2C A device read failed.\n"), std::string::npos)
        << diag.out;
    EXPECT_NE(diag.out.find("embeddedVPDPatternTest: Failed compare. Pat = 0xaa\n"),
              std::string::npos);

    ASSERT_EQ(runBoardsim({"clear", dir}).status, 0);
    EXPECT_EQ(runBoardsim({"show", dir}).out.find("defect "), std::string::npos);
    diag = runLink("embeddedDiag", {}, dir);
    EXPECT_EQ(diag.status, 0) << diag.out;
}

// boardsim defect forces the stored byte where the stuck bit differs from
// it, and what the bit drives at the far end of its wire.
TEST(BoardsimDefects, DefectChangesTheStoredByteWhereTheBitDiffers)
{
    const struct {
        const char *defect, *reg;
        long long value;  // special 0xCA and iox1 0x35 as shipped
    } cases[] = {
        {"special.b0=1", "special", 0xCB},
        {"special.b1=1", "special", 0xCA},  // the bit already reads 1
        {"special.b3=0", "special", 0xC2},
        {"special.b5=1", "iox1", 0x3D},     // special bit 5 drives IOX1 bit 3
        {"wire.iox1b0_sp3=open", "special", 0xC2},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir("corvan");
        ASSERT_EQ(runBoardsim({"defect", dir, c.defect}).status, 0) << c.defect;
        EXPECT_EQ(diagtest::shownNumber(dir, c.reg), c.value) << c.defect;
        // The self-test reads both ends of the loopback and puts back what
        // it read: it leaves them as the defect left them.
        long long iox1 = diagtest::shownNumber(dir, "iox1");
        long long special = diagtest::shownNumber(dir, "special");
        runLink("embeddedDiag", {"-dbg", "1"}, dir);
        EXPECT_EQ(diagtest::shownNumber(dir, "iox1"), iox1) << c.defect;
        EXPECT_EQ(diagtest::shownNumber(dir, "special"), special) << c.defect;
    }
}

TEST(BoardsimDefects, BadInputIsRefusedWithNothingWritten)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    auto before = folderFiles(dir);
    std::string binary = diagtest::tempDir() + "/log.bin";
    diagtest::writeFile(binary, std::string("Embedded IO Card Check Passed\n\0\x01\x02", 33));
    std::string notrun = diagtest::tempDir() + "/notes.txt";
    diagtest::writeFile(notrun, "# uptime\n 10:02:11 up 3 days\n# ");
    std::string empty = diagtest::tempDir() + "/empty.txt";
    diagtest::writeFile(empty, "");
    const struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"defect", dir, "iox9.b0=1"}, "a velmora board has no defect iox9.b0=1"},
        {{"defect", dir, "absent.seeprom2"},
         "absent.seeprom2 is a defect of a quendel board, not of a velmora board"},
        {{"defect", dir, "fc_pre_n.b0=1", "wire.nowhere=open"}, "wire.nowhere=open"},
        {{"diagnose", "--type", "velmora", binary}, "a binary file"},
        {{"diagnose", "--type", "velmora", notrun}, "not the output of the tool on a velmora board"},
        {{"diagnose", dir}, "a folder, not a log"},
        {{"diagnose", "/dev/zero"}, "larger than any run's output"},
        {{"diagnose", "--json", dir + "/no/verdict.json", notrun}, "cannot write"},
        {{"coverage", "--json", dir + "/no/dictionary.json"}, "cannot write"},
        {{"diagnose", "--type", "velmora", empty}, "the log is empty"},
        {{"diagnose", "--type", "velmora", dir + "/missing.txt"}, "cannot read"},
        {{"diagnose", "--type", "tractor", empty}, "no board type tractor"},
        {{"defects", "--type", "tractor"}, "no board type tractor"},
        {{"coverage", "--dbg", "7"}, "--dbg takes a number 0..4"},
    };
    for (const auto &c : bad) {
        diagtest::RunResult r = runBoardsim(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err.find(" runs"), std::string::npos) << r.err;  // refused before the runs
    }
    EXPECT_EQ(folderFiles(dir), before);
    // A board.json naming a defect its type lacks is refused when loaded.
    std::string text = readFile(dir + "/board.json");
    diagtest::writeFile(dir + "/board.json",
                        text.substr(0, 2) + "\"defects\": [\"wire.reset=open\"],\n" + text.substr(2));
    diagtest::RunResult r = runBoardsim({"show", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wire.reset=open is a defect of a quendel board"), std::string::npos)
        << r.err;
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
        add(l.substr(lp + 2, rp - lp - 2) +
            (pc == std::string::npos ? "" : " " + l.substr(digits, pc - digits + 1)));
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
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator has its own way of running out";
#endif
    if (diagtest::underEmulator())
        GTEST_SKIP() << "no address-space limit reaches a program under "
                     << diagtest::emulatorName();
    diagtest::StartIo io;
    io.limits = {{RLIMIT_AS, 256ul << 20}};
    diagtest::RunResult r = diagtest::runBinWith("boardsim", {"diagnose", "/dev/zero"}, {}, io);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/zero: larger than any run's output"), std::string::npos) << r.err;
}

// The figures of the small models and of Corvan, the same on the host and
// on the target.
TEST(BoardsimDefects, CoverageFiguresAreStable)
{
    std::string json = diagtest::tempDir() + "/dictionary.json";
    diagtest::RunResult r = runBoardsim({"coverage", "--type", "velmora", "--type", "quendel2",
                                         "--type", "corvan", "--type", "velmora", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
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
              "  quendel2  ext_id.b3=0 reads as quendel: fails at VPD Memory Test\n");
    EXPECT_NE(r.err.find("boardsim coverage: 1252 runs"), std::string::npos) << r.err;
    std::string dict = readFile(json);
    for (const char *part :
         {"{\"name\": \"fc_pre_n.b0=1\", \"about\": \"fc_pre_n bit 0 stuck at 1\", \"kind\": "
          "\"stuck bit\", \"unit\": \"iox1\", \"class\": ",
          "\"status\": 1, \"first_failed_step\": \"VPD Memory Test\",\n"
          "         \"differs\": [\"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4\", "
          "\"+Embedded VPD Memory Test Failed\", \"-Embedded VPD Memory Test Passed\"]",
          "{\"name\": \"fixture_lines\", \"about\": \"fixture lines from IOX2\", \"defects\": 8}",
          "\"figures\": {\"defects\": 65751, \"detected\": 65648, \"identical\": 74, \"differs\": "
          "29, \"isolated\": {\"one_unit\": 65628, \"two_units\": 65642, \"three_units\": 65648}}",
          "\"cells\": {\"device\": \"vpd\", \"bit\": 0, \"stuck\": 0, \"count\": "})
        EXPECT_NE(dict.find(part), std::string::npos) << part;
}

}  // namespace
