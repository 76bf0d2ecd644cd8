// The command lines a log shows besides the self-test, read from its
// prompt or its lines: a dump is the tool's only where its address and
// bytes have the tool's form; corvanEnetSel's own lines name its port. The
// logs of those commands narrow the self-test's candidates.
#include "analysis_test_support.h"

#include <algorithm>

#include "analysis/diagnosis.h"
#include "analysis/log_commands.h"

namespace {

using analysis::Dictionary;
using analysis::Verdict;
using analysistest::build;
using analysistest::outputOf;
using analysistest::replaceAll;
using Argvs = std::vector<std::vector<std::string>>;

Argvs commandsOf(const std::string &log, const std::vector<size_t> &devices = {})
{
    return analysis::otherCommands(analysis::readFieldLog(log), devices);
}

// Lines that look like a dump but are not the tool's (a kernel message,
// a line of another program) give no vpdRead.
TEST(LogCommands, ALineNotOfTheDumpsFormIsNoDump)
{
    const char *foreign[] = {
        "123: 41 42",                    // three digits of address
        "123456789: 41 42",              // nine
        "0010:",                         // no byte
        "0010: 4",                       // half a byte
        "0010: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51",  // seventeen bytes
        "0010:41 42",
        "0010: 4g 42",
    };
    for (const char *line : foreign) {
        EXPECT_EQ(commandsOf(std::string("Embedded IO Card Check Passed\n") + line + "\n"), Argvs{})
            << line;
    }
    // The tool's own: four to eight digits, one to sixteen bytes.
    EXPECT_EQ(commandsOf("0010: 41 42\n"),
              (Argvs{{"vpdRead", "-offset", "10", "-size", "2"}}));
    EXPECT_EQ(commandsOf("00000010: 41 42 43\n"),
              (Argvs{{"vpdRead", "-offset", "10", "-size", "3"}}));
    EXPECT_EQ(commandsOf("0000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\n0010: 41\n"),
              (Argvs{{"vpdRead", "-offset", "0", "-size", "11"}}));
}

// corvanEnetSel prints which port it set: a log of it names the command
// line, and only Corvan boards get its dictionary.
TEST(LogCommands, ACorvanEnetSelLogNamesItsPort)
{
    for (const char *port : {"0", "1"}) {
        std::string log = std::string("cmdCorvanEnetSel: ") + port + " was successful\n";
        EXPECT_EQ(commandsOf(log), (Argvs{{"corvanEnetSel", port}})) << log;
        std::vector<analysis::Setup> setups = analysis::setupsFor({{"enet.log", log}}, {});
        std::vector<std::string> types;
        for (const analysis::Setup &s : setups)
            if (s.argv == std::vector<std::string>{"corvanEnetSel", port})
                types.push_back(s.type);
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, (std::vector<std::string>{"corvan", "corvan2"})) << log;
    }
}

// The command lines a log shows beside the self-test: what the prompt
// shows, else what the lines give away.
TEST(LogCommands, AreReadFromThePromptOrTheLines)
{
    const struct {
        std::string log;
        std::vector<size_t> devices;
        std::vector<std::vector<std::string>> want;
    } cases[] = {
        {outputOf("corvan", {}, {"vpdRead", "-offset", "10", "-size", "1b"}), {},
         {{"vpdRead", "-offset", "10", "-size", "1b"}}},
        {"[  1.5] " + replaceAll(outputOf("corvan", {}, {"vpdRead", "-offset", "0", "-size", "40"}),
                                 "\n", "\n[  1.6] "),
         {}, {{"vpdRead", "-offset", "0", "-size", "40"}}},
        // A Quendel dump without -dev in sight could be of any device that
        // holds it.
        {outputOf("quendel", {}, {"vpdRead", "-dev", "2", "-offset", "f0", "-size", "10"}),
         {32768, 32768, 256, 256},
         {{"vpdRead", "-offset", "f0", "-size", "10", "-dev", "0"},
          {"vpdRead", "-offset", "f0", "-size", "10", "-dev", "1"},
          {"vpdRead", "-offset", "f0", "-size", "10", "-dev", "2"},
          {"vpdRead", "-offset", "f0", "-size", "10", "-dev", "3"}}},
        {"root@board:~# /usr/bin/vpdRead -dev 4\nquendelReadSEEPROMPage: failed\n", {256},
         {{"vpdRead", "-dev", "4"}}},
        {"cmdCorvanEnetSel: Enet already set to 1\n", {}, {{"corvanEnetSel", "1"}}},
        {"# embeddedDiag -dbg 1\nEmbedded IO Card Check Passed\n", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(analysis::otherCommands(analysis::readFieldLog(c.log), c.devices), c.want) << c.log;
}

// The logs of other commands of one board narrow the self-test's
// candidates: the SEEPROM that vpdRead cannot read is the absent one.
TEST(LogCommands, TheirLogsNarrowTheCandidates)
{
    std::vector<analysis::LogText> logs = {
        {"diag.log", outputOf("quendel", {"absent.seeprom4"}, analysis::selfTestArgv(1))},
        {"dev2.log", "# vpdRead -dev 2 -size 20\n" +
                         outputOf("quendel", {"absent.seeprom4"}, {"vpdRead", "-dev", "2", "-size", "20"})},
        {"dev4.log", "# vpdRead -dev 4 -size 20\n" +
                         outputOf("quendel", {"absent.seeprom4"}, {"vpdRead", "-dev", "4", "-size", "20"})},
    };
    analysis::Ask ask{{"quendel"}, 1};
    std::vector<Dictionary> dicts = build(analysis::setupsFor(logs, ask));
    analysis::Diagnosis g = analysis::diagnose({dicts[0]}, {logs[0]}, ask);
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    EXPECT_EQ(g.units.size(), 6u);  // the memory test's line names no SEEPROM
    g = analysis::diagnose(dicts, logs, ask);
    ASSERT_EQ(g.verdict, Verdict::EXACT);
    ASSERT_EQ(g.runs.size(), 3u);
    EXPECT_EQ(dicts[g.runs[1].fits.at(0).dict].setup.argv,
              (std::vector<std::string>{"vpdRead", "-dev", "2", "-size", "20"}));
    EXPECT_EQ(g.candidates.singles, (std::set<std::string>{"absent.seeprom4"}));
}

}  // namespace
