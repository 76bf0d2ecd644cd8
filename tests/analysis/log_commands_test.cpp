// The command lines a log shows besides the self-test, read from its
// lines: a dump is the tool's only where its address and bytes have the
// tool's form; corvanEnetSel's own lines name its port.
#include "diag_test.h"

#include <algorithm>

#include "analysis/diagnosis.h"
#include "analysis/log_commands.h"

namespace {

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

}  // namespace
