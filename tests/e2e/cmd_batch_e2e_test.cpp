// boardsim diagnose --batch on a depot's logs: each answered as the log
// alone is, the same text the same way, a log that cannot be diagnosed
// told and passed by, and the report's chart drawn as the counts say in a
// real browser.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "diag_test.h"
#include "png_read.h"

using diagtest::runBoardsim;
using nlohmann::json;

namespace {

// The self-test's output at -dbg `dbg` on a board of `type` with `defect`
// ("" for none), as a log file `name` in `folder`.
std::string fieldLog(const std::string &folder, const std::string &name, const std::string &type,
                     const std::string &defect, int dbg)
{
    std::string dir = diagtest::makeBoardDir(type);
    if (!defect.empty()) {
        // EXPECT and not ASSERT, as an ASSERT returns without a value and this function gives back
        // a string.
        EXPECT_EQ(runBoardsim({"defect", dir, defect}).status, 0) << type << " " << defect;
    }
    diagtest::RunResult run = diagtest::runLink("embeddedDiag", {"-dbg", std::to_string(dbg)}, dir);
    std::string path = folder + "/" + name;
    diagtest::writeFile(path, run.out);
    return path;
}

// The lines a batch printed: the logs' by file, the summaries' by type.
struct BatchLines {
    // A file printed twice keeps only its last line here; order holds it both times.
    std::map<std::string, json> logs;
    std::map<std::string, json> summaries;
    std::vector<std::string> order;  // the logs' files as printed
};

// Splits standard output into the logs' lines and the summaries. Each line must be JSON by itself:
// json::parse throws on other text, and a line with neither "file" nor "summary" throws when its
// null is turned into a key, so stray output fails the calling test.
BatchLines parsed(const std::string &out)
{
    BatchLines b;
    for (const std::string &line : diagtest::lines(out)) {
        json j = json::parse(line);
        if (j.contains("file")) {
            b.order.push_back(j["file"]);
            b.logs[j["file"]] = j;
        } else {
            b.summaries[j["summary"]] = j;
        }
    }
    return b;
}

// Takes the names as a set, so that two lists compare equal whatever their order. It tells which
// units are suspected, not how they rank; the chances are checked for that.
std::set<std::string> unitNames(const json &units)
{
    std::set<std::string> out;
    for (const json &u : units)
        out.insert(u["unit"].get<std::string>());
    return out;
}

// Per type: an absent part at -dbg 1, a single defect from the middle of
// the list at -dbg 0, a memory cell of the first device at -dbg 1.
std::vector<std::string> sampleOfEveryType(const std::string &folder)
{
    std::vector<std::string> paths;
    for (const std::string type : {"corvan", "velmora", "quendel", "corvan2", "velmora2", "quendel2"}) {
        std::vector<std::string> singles, cells;
        for (const std::string &line : diagtest::lines(runBoardsim({"defects", "--type", type}).out)) {
            std::string name = line.substr(0, line.find(' '));
            (name.rfind("cell.", 0) == 0 ? cells : singles).push_back(name);
        }
        EXPECT_FALSE(singles.empty() || cells.empty()) << type;
        if (singles.empty() || cells.empty())
            continue;
        // The first single defect stands in if the type has no absent part. The loop has no break,
        // so of several absent parts the last one listed is used.
        std::string absent = singles[0];
        for (const std::string &s : singles)
            if (s.rfind("absent.", 0) == 0)
                absent = s;
        // The device is what stands between "cell.", five characters, and the next dot: in
        // cell.vpd.0x003.b5=1 that dot is at 8, so 8 - 5 = 3 characters from 5 give vpd.
        std::string device = cells[0].substr(5, cells[0].find('.', 5) - 5);
        paths.push_back(fieldLog(folder, type + "-absent.log", type, absent, 1));
        paths.push_back(fieldLog(folder, type + "-single.log", type, singles[singles.size() / 2], 0));
        paths.push_back(fieldLog(folder, type + "-cell.log", type, "cell." + device + ".0x003.b5=1", 1));
    }
    return paths;
}

// Makes up to three logs for each of six types, runs them as one batch, then runs diagnose on each
// log by itself and holds the two answers against each other field by field. The summaries are
// checked last, against counts gathered in the same loop.
TEST(BoardsimBatch, AnswersEachLogAsDiagnoseAloneDoes)
{
    std::string folder = diagtest::tempDir();
    std::vector<std::string> paths = sampleOfEveryType(folder);
    diagtest::RunResult r = runBoardsim({"diagnose", "--batch", folder});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress line off a terminal";
    BatchLines b = parsed(r.out);
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(b.order, sorted) << "the folder's logs by name";
    std::map<std::string, size_t> boards;
    size_t failing = 0;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        std::string one = diagtest::tempDir() + "/one.json";
        diagtest::RunResult alone = runBoardsim({"diagnose", "--json", one, path});
        ASSERT_EQ(alone.status, 0) << alone.err;
        json want = json::parse(diagtest::readFile(one));
        ASSERT_EQ(b.logs.count(path), 1u);
        const json &got = b.logs[path];
        EXPECT_EQ(got["type"], want["type"]);
        EXPECT_EQ(got["verdict"], want["verdict"]);
        EXPECT_EQ(unitNames(got["units"]), unitNames(want["units"]));
        // Alone, the next step is an object with the command as a field; the batch line gives the
        // command itself. With nothing to suggest both must be null, which json() is.
        EXPECT_EQ(got["next"], want["next"].is_null() ? json() : want["next"]["command"]);
        // The levels of the run the verdict stands on: the last failing one, else the last.
        json runs = want["runs"];
        // failing_runs counts runs from 1 and the array from 0, hence the - 1: with failing runs 1
        // and 3 the level is that of runs[2].
        json run = want["failing_runs"].empty() ? runs.back()
                                                : runs[want["failing_runs"].back().get<size_t>() - 1];
        EXPECT_EQ(got["level"], run["dbg"]);
        // Counted under the type the batch read from the log, not the one the log was made for: a
        // defect in the ID straps can make a board read as another type.
        ++boards[got["type"]];
        double sum = 0, before = 1;
        for (const json &u : got["units"]) {
            EXPECT_LE(u["p"].get<double>(), before) << "most likely first";
            before = u["p"];
            sum += before;
        }
        if (!got["units"].empty()) {
            ++failing;
            EXPECT_NEAR(sum, 1, 1e-4);
        }
    }
    // Keeps the comparisons above from passing on healthy logs alone. Not every log of the sample
    // has to fail, as some defects leave a healthy board's output.
    EXPECT_GE(failing, 6u) << "the sample shows failures";
    for (const auto &[type, n] : boards) {
        ASSERT_EQ(b.summaries.count(type), 1u) << type;
        const json &s = b.summaries[type];
        EXPECT_EQ(s["boards"], n) << type;
        EXPECT_EQ(s["healthy"].get<size_t>() + s["failing"].get<size_t>(), n) << type;
    }
}

TEST(BoardsimBatch, SameLogsGiveSameLinesAndOneThatCannotBeReadIsToldAndPassed)
{
    std::string folder = diagtest::tempDir();
    std::string a = fieldLog(folder, "a.log", "velmora", "wire.strobe=open", 1);
    std::filesystem::copy_file(a, folder + "/b.log");
    diagtest::writeFile(folder + "/c.log", "# embeddedDiag -dbg 1\x01\n");
    diagtest::writeFile(folder + "/d.log", "nothing of the tool's\n");
    std::string e = fieldLog(folder, "e.log", "quendel", "absent.iox2", 1);
    std::filesystem::create_directory(folder + "/f.d");  // not a log: left out
    std::string missing = folder + "/gone.log";
    // The folder gives a to e, then come the two paths named on the command line, so seven lines
    // are expected with a.log first and last. A missing file that is named must be reported, while
    // the directory f.d gets no line.
    diagtest::RunResult r = runBoardsim({"diagnose", "--batch", folder, missing, a});
    EXPECT_EQ(r.status, 1) << "some log was not diagnosed";
    BatchLines b = parsed(r.out);
    EXPECT_EQ(b.order, (std::vector<std::string>{a, folder + "/b.log", folder + "/c.log",
                                                 folder + "/d.log", e, missing, a}));
    // Copies, not references, so that erasing the file name leaves b.logs whole for the checks
    // below. The name is the one field in which the two answers may differ.
    json first = b.logs[a], copy = b.logs[folder + "/b.log"];
    first.erase("file");
    copy.erase("file");
    EXPECT_EQ(first, copy);
    EXPECT_EQ(first["verdict"], "exact");
    for (const std::string bad : {"c.log", "d.log", "gone.log"}) {
        const json &j = b.logs[folder + "/" + bad];
        ASSERT_TRUE(j.contains("error")) << bad << ": " << j.dump();
        EXPECT_FALSE(j.contains("verdict")) << bad;
    }
    EXPECT_NE(b.logs[missing]["error"].get<std::string>().find("cannot read"), std::string::npos);
    EXPECT_NE(b.logs[folder + "/d.log"]["error"].get<std::string>().find("not the output of the tool"),
              std::string::npos);
    EXPECT_EQ(b.logs[e]["verdict"], "exact") << "the logs after them go on";
    EXPECT_EQ(b.summaries["velmora"]["boards"], 3) << "a log given twice counts twice";
    EXPECT_EQ(b.summaries["quendel"]["boards"], 1);
}

// A depot's rates weigh the units; a batch refuses what is one board's.
TEST(BoardsimBatch, RatesFileWeighsTheUnitsAndOneBoardsOptionsAreRefused)
{
    std::string folder = diagtest::tempDir();
    std::string log = fieldLog(folder, "a.log", "velmora", "wire.strobe=open", 1);
    std::string rates = diagtest::tempDir() + "/depot.rates";
    diagtest::writeFile(rates, "velmora/fixture_lines open_wire 30\n");
    diagtest::RunResult r = runBoardsim({"diagnose", "--batch", log});
    ASSERT_EQ(r.status, 0) << r.err;
    // The baseline with the built-in rates: without it, fixture_lines coming first below would not
    // show that the file changed the order.
    EXPECT_EQ(parsed(r.out).logs[log]["units"][0]["unit"], "iox2");
    r = runBoardsim({"diagnose", "--batch", "--rates", rates, log});
    ASSERT_EQ(r.status, 0) << r.err;
    json units = parsed(r.out).logs[log]["units"];
    EXPECT_EQ(units[0]["unit"], "fixture_lines") << units.dump();
    EXPECT_GT(units[0]["percent"].get<int>(), 90) << units.dump();
    const struct {
        std::vector<std::string> args;
        const char *says;
    } refused[] = {
        {{"--batch", "--each", log}, "diagnose --batch takes no --pairs, --enet-sel, --each or --json"},
        {{"--batch", "--json", "x.json", log}, "diagnose --batch takes no"},
        {{"--batch", "--pairs", log}, "diagnose --batch takes no"},
        {{"--report", "x.html", log}, "diagnose: --report goes with --batch"},
        {{"--batch", log, "--report"}, "--report needs a FILE"},
        {{"--batch", "--rates", folder + "/none.rates", log}, "none.rates"},
        {{"--batch", "--report", folder + "/none/r.html", log}, "none/r.html: cannot write"},
    };
    for (const auto &c : refused) {
        std::vector<std::string> args = {"diagnose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = runBoardsim(args);
        EXPECT_EQ(r.status, 1) << c.says;
        // Nothing on standard output means the batch stopped before its first log's line. This
        // holds for a report in a folder that does not exist too, so that has to be found out
        // before the lines are printed.
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A report is written where a link points, and one that cannot be
// written whole fails the batch with its name.
TEST(BoardsimBatch, ReportGoesThroughALinkAndAFullDeviceFailsIt)
{
    std::string folder = diagtest::tempDir();
    std::string log = fieldLog(folder, "a.log", "velmora", "wire.strobe=open", 1);
    std::string out = diagtest::tempDir();
    // The link's target does not exist yet, so writing must create real.html. The is_symlink check
    // below catches a report that replaced the link by a file of its own.
    std::filesystem::create_symlink(out + "/real.html", out + "/link.html");
    diagtest::RunResult r = runBoardsim({"diagnose", "--batch", log, "--report", out + "/link.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.html"));
    EXPECT_NE(diagtest::readFile(out + "/real.html").find("<svg"), std::string::npos);
    // /dev/full can be opened, but writes to it fail for lack of space. So this error comes later
    // than that of a path that cannot be opened, and the logs' lines must be on standard output
    // all the same.
    r = runBoardsim({"diagnose", "--batch", log, "--report", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"verdict\": \"exact\""), std::string::npos) << "the lines stand";
}

// Standard error on a terminal: the count of the logs done.
TEST(BoardsimBatch, CountsTheLogsDoneOnATerminal)
{
    std::string folder = diagtest::tempDir();
    std::string a = fieldLog(folder, "a.log", "velmora", "wire.strobe=open", 1);
    std::filesystem::copy_file(a, folder + "/b.log");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminal here: " << strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    diagtest::StartIo io;
    io.out_fd = null;
    io.err_fd = terminal;
    pid_t pid = diagtest::startBin("boardsim", {"diagnose", "--batch", folder}, {}, io);
    // The test's own copy has to go: reading the master ends only once no process holds the other
    // side open, and with this one left the loop below would wait for ever.
    close(terminal);
    close(null);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string shown;
    char buf[512];
    // On Linux the read fails with EIO once the other side is closed, so the loop ends on -1 as it
    // does on 0.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, (size_t)n);
    close(master);
    // The last count ends its line (the terminal shows a line end as CR LF).
    EXPECT_NE(shown.find("diagnosed 2 of 2 logs\r\n"), std::string::npos) << shown;
}

// The bars of the chart in bar colour, left to right: their heights in
// pixels.
std::vector<int> barHeights(const diagtest::Image &img)
{
    // A bar begins in a column with bar pixels after one without, and its height is the most such
    // pixels in any of its columns: counts of 0, 200, 200, 0, 100 give 200 and 100. Bars must have
    // a gap between them, and nothing else in the page may use the colour.
    std::vector<int> heights;
    int run = 0;
    for (int x = 0; x < img.width; ++x) {
        int count = 0;
        for (int y = 0; y < img.height; ++y) {
            const uint8_t *p = img.at(x, y);
            count += p[0] == 0x33 && p[1] == 0x66 && p[2] == 0xcc;
        }
        if (count > 0 && run == 0)
            heights.push_back(count);
        else if (count > 0)
            heights.back() = std::max(heights.back(), count);
        run = count;
    }
    return heights;
}

TEST(BoardsimBatch, ReportsBarsAreAsTallAsTheirCountsInABrowser)
{
    const char *browser = "/usr/bin/chromium";
    if (access(browser, X_OK) != 0)
        GTEST_SKIP() << "no " << browser << " to render the report (scripts/deps.sh --render "
                     << "installs it)";
    std::string folder = diagtest::tempDir() + "/logs";
    std::filesystem::create_directory(folder);
    // Nine boards, two of them healthy. The copies 2, 4, 1 are not in falling order, so the 4, 2,
    // 1 expected further down shows that the summary sorts them.
    const struct {
        const char *defect;
        int copies;
    } boards[] = {{"iox1.b0=1", 2}, {"absent.lm75", 4}, {"wire.strobe=open", 1}, {"", 2}};
    for (const auto &bd : boards) {
        std::string one = fieldLog(folder, std::string(bd.defect) + "0.log", "velmora", bd.defect, 1);
        for (int k = 1; k < bd.copies; ++k)
            std::filesystem::copy_file(one, folder + "/" + bd.defect + std::to_string(k) + ".log");
    }
    std::string html = diagtest::tempDir() + "/report.html";
    diagtest::RunResult r = runBoardsim({"diagnose", "--batch", folder, "--report", html});
    ASSERT_EQ(r.status, 0) << r.err;
    json s = parsed(r.out).summaries["velmora"];
    EXPECT_EQ(s["boards"], 9);
    EXPECT_EQ(s["healthy"], 2);
    std::vector<int> counts;
    for (const json &row : s["pareto"])
        counts.push_back(row["boards"]);
    ASSERT_EQ(counts, (std::vector<int>{4, 2, 1})) << s.dump();
    std::string page = diagtest::readFile(html);
    // The report must stand by itself, with no script and nothing fetched. "http:" also rules out
    // an xmlns on the drawing, which SVG inside HTML does not need.
    for (const char *outside : {"<script", "http:", "https:", "@font-face", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    std::string png = diagtest::tempDir() + "/report.png";
    // A scale factor of 1 makes a CSS pixel one pixel of the image. The screenshot covers the 900
    // by 900 window, so the chart must lie within it.
    std::string cmd = std::string(browser) + " --headless --no-sandbox --disable-gpu " +
                      "--hide-scrollbars --force-device-scale-factor=1 --window-size=900,900 " +
                      "--user-data-dir=" + diagtest::tempDir() + " --screenshot=" + png +
                      " file://" + html + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    diagtest::Image img;
    ASSERT_TRUE(diagtest::readPng(diagtest::readFile(png), img)) << png;
    std::vector<int> heights = barHeights(img);
    ASSERT_EQ(heights.size(), counts.size());
    // The tallest bar is 200 pixels and the rest are in proportion: 4, 2, 1 give 200, 100, 50. One
    // pixel is allowed for edges that fall between pixels.
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_NEAR(heights[i], 200.0 * counts[i] / counts[0], 1.0) << "bar " << i;
}

}  // namespace
