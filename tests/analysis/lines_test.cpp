// Lines as the dictionaries compare them: a line's shape has every number
// made "#", and a command's content lines (what the board's memory holds)
// compare by shape, all others as printed; two outputs differ by the
// shortest edit script.
#include "diag_test.h"

#include <algorithm>
#include <random>
#include <set>

#include "analysis/lines.h"

namespace {

TEST(Lines, AShapeHasEveryNumberMadeAHash)
{
    const struct {
        const char *line, *shape;
    } cases[] = {
        {"Addr 10: ff 3a", "Addr #: # #"},
        {"0010: 41 42 4A", "#: # # #"},
        {"serial 0x1F SN4711 deadbeef", "serial # SN4711 #"},
        {"0x 0xg 0X10 x10", "0x 0xg # x10"},
        {"Embedded VPD Memory Test Passed", "Embedded VPD Memory Test Passed"},
        {"Pat = 0xaa.", "Pat = #."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(analysis::lineShape(c.line), c.shape) << c.line;
}

TEST(Lines, ContentLinesCompareByShapeOthersAsPrinted)
{
    // Two healthy runs whose memory held other bytes.
    analysis::ContentShapes c = analysis::contentShapes(
        {"dump:", "0000: 41 42", "0002: 43 44", "done"}, {"dump:", "0000: be bd", "0002: bc bb", "done"});
    EXPECT_EQ(c.shapes, (std::unordered_set<std::string>{"#: # #"}));
    EXPECT_EQ(c.mask("0010: 00 ff"), "#: # #");
    EXPECT_EQ(c.mask("0010: 00 ff 01"), "0010: 00 ff 01");  // another shape
    EXPECT_EQ(c.mask("done"), "done");
    EXPECT_EQ(c.mask("Pat = 0xaa"), "Pat = 0xaa");  // its first word is no content line's
    // Runs that differ in more than their content: no content lines.
    EXPECT_TRUE(analysis::contentShapes({"x 1", "y"}, {"x 2", "z"}).shapes.empty());
    EXPECT_TRUE(analysis::contentShapes({"x 1"}, {"x 2", "y"}).shapes.empty());
    EXPECT_EQ(analysis::ContentShapes{}.mask("0010: 00"), "0010: 00");
}

TEST(Lines, SplitAndJoin)
{
    EXPECT_EQ(analysis::splitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(analysis::splitLines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(analysis::splitLines(""), std::vector<std::string>{});
    std::string out;
    analysis::joinTo(out, ", ", "a");
    analysis::joinTo(out, ", ", "b");
    EXPECT_EQ(out, "a, b");
}

// The shortest edit script: as short as a longest-common-subsequence diff
// gives, and it turns one list into the other.
TEST(LineDiff, IsAShortestEditScript)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> a, b;
        for (size_t i = rng() % 14; i > 0; --i)
            a.push_back(std::string(1, (char)('a' + rng() % 4)));
        for (size_t i = rng() % 14; i > 0; --i)
            b.push_back(std::string(1, (char)('a' + rng() % 4)));
        std::vector<std::vector<size_t>> l(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
        for (size_t i = a.size(); i-- > 0;)
            for (size_t j = b.size(); j-- > 0;)
                l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
        std::vector<std::string> diff = analysis::lineDiff(a, b);
        EXPECT_EQ(diff.size(), a.size() + b.size() - 2 * l[0][0]);
        // What it drops is in a, what it adds is in b.
        std::multiset<std::string> in_a(a.begin(), a.end()), in_b(b.begin(), b.end());
        for (const std::string &d : diff) {
            std::multiset<std::string> &from = d[0] == '-' ? in_a : in_b;
            auto it = from.find(d.substr(1));
            ASSERT_NE(it, from.end()) << d;
            from.erase(it);
        }
        // What is left of both is the same.
        EXPECT_EQ(in_a, in_b);
    }
}

}  // namespace
