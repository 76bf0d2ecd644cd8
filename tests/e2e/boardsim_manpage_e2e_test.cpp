// boardsim's manual page against its command table: each command's usage
// is a SYNOPSIS line and each command has its entry under COMMANDS, and the
// page names no command the table lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    std::string usage;
};

const Row rows[] = {
#define BOARDSIM_COMMAND(name, function, needs, usage, about) {#name, usage},
#include "tools/boardsim/boardsim_commands.def"
#undef BOARDSIM_COMMAND
};

// What the options that are no commands add to both lists.
const char *const OPTIONS[] = {"--help", "--version"};

std::vector<std::string> pageLines()
{
    std::ifstream in(std::string(DIAG_SOURCE_DIR) + "/tools/boardsim/boardsim.1");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The lines of one section, without its .SH line.
std::vector<std::string> section(const std::vector<std::string> &page, const std::string &name)
{
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &l : page) {
        if (l.rfind(".SH ", 0) == 0)
            in = l == ".SH " + name;
        else if (in)
            out.push_back(l);
    }
    return out;
}

// The text a font macro line prints: .B and .I put blanks between their
// words, .BI, .RB and the like join theirs.
std::string rendered(const std::string &line)
{
    std::istringstream words(line);
    std::string macro, w, out;
    words >> macro;
    bool join = macro.size() == 3;
    while (words >> w)
        out += (out.empty() || join ? "" : " ") + w;
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "\\-") == 0) {
            text += '-';
            ++i;
        } else if (out.compare(i, 2, "\\f") == 0) {
            i += 2;
        } else {
            text += out[i];
        }
    }
    return text;
}

std::set<std::string> synopsis(const std::vector<std::string> &page)
{
    std::set<std::string> out;
    std::string form;
    for (const std::string &l : section(page, "SYNOPSIS")) {
        if (l == ".br") {
            out.insert(form);
            form.clear();
        } else {
            // Appended, not "x" + a temporary: GCC 12 at -O3 reports a false overlap there.
            if (!form.empty())
                form += ' ';
            form += rendered(l);
        }
    }
    out.insert(form);
    return out;
}

// The names each .TP entry of COMMANDS begins with.
std::set<std::string> entries(const std::vector<std::string> &page)
{
    std::set<std::string> out;
    std::vector<std::string> lines = section(page, "COMMANDS");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP")
            out.insert(rendered(lines[i + 1]));
    return out;
}

TEST(BoardsimManPage, SynopsisAndCommandsAreTheTable)
{
    std::vector<std::string> page = pageLines();
    ASSERT_FALSE(page.empty()) << "no manual page";
    std::set<std::string> forms, names;
    for (const Row &r : rows) {
        names.insert(r.name);
        std::istringstream usage(r.usage);
        for (std::string form; std::getline(usage, form);)
            forms.insert("boardsim " + form);
    }
    for (const char *option : OPTIONS) {
        names.insert(option);
        forms.insert(std::string("boardsim ") + option);
    }
    EXPECT_EQ(synopsis(page), forms);
    EXPECT_EQ(entries(page), names);
}

}  // namespace
