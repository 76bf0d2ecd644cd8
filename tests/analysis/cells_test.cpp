// Memory cells grouped by the reads that deliver them: each group's bytes
// as whole ranges, every byte of a device in one group per stuck bit, the
// reads recorded at the device offset they read; and each group's entries
// in a dictionary cover its bytes exactly once.
#include "diag_test.h"

#include <map>
#include <tuple>

#include "analysis/cells.h"
#include "analysis/dictionary.h"
#include "analysis/field_log.h"
#include "analysis/tool_run.h"

namespace {

using analysis::ByteRanges;

TEST(Cells, RangesAreCountedSlicedAndShownWhole)
{
    EXPECT_EQ(analysis::rangeText({}), "");
    EXPECT_EQ(analysis::rangeText({{0x10, 0x10}}), "0x010");
    EXPECT_EQ(analysis::rangeText({{0x000, 0x06f}, {0x0e0, 0x0e0}}), "0x000-0x06f, 0x0e0");
    EXPECT_EQ(analysis::rangeText({{1, 1}, {3, 4}, {6, 6}, {8, 9}, {11, 11}}),
              "0x001, 0x003-0x004, 0x006, 0x008-0x009 and 1 more ranges");
    EXPECT_EQ(analysis::rangeText({{1, 1}, {3, 4}, {6, 6}}, 2), "0x001, 0x003-0x004 and 1 more ranges");
    EXPECT_EQ(analysis::rangeText({{0x100, 0x7fff}}), "0x100-0x7fff");

    ByteRanges r = {{2, 4}, {10, 10}, {20, 23}};
    EXPECT_EQ(analysis::rangeCount(r), 8u);
    EXPECT_EQ(analysis::rangeCount({}), 0u);
    const uint32_t at[] = {2, 3, 4, 10, 20, 21, 22, 23};
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(analysis::rangeAt(r, k), at[k]) << k;
    EXPECT_EQ(analysis::rangeSlice(r, 0, 7), r);
    EXPECT_EQ(analysis::rangeSlice(r, 1, 5), (ByteRanges{{3, 4}, {10, 10}, {20, 21}}));
    EXPECT_EQ(analysis::rangeSlice(r, 3, 3), (ByteRanges{{10, 10}}));
    EXPECT_EQ(analysis::rangeSlice(r, 4, 4), (ByteRanges{{20, 20}}));

    EXPECT_EQ(analysis::rangeUnion({{0, 3}}, {{4, 5}}), (ByteRanges{{0, 5}}));
    EXPECT_EQ(analysis::rangeUnion({{0, 3}, {8, 9}}, {{5, 6}, {2, 4}}), (ByteRanges{{0, 6}, {8, 9}}));
    EXPECT_EQ(analysis::rangeIntersection({{0, 3}, {8, 9}}, {{3, 8}}), (ByteRanges{{3, 3}, {8, 8}}));
    EXPECT_EQ(analysis::rangeIntersection({{0, 3}}, {{4, 9}}), ByteRanges{});
    EXPECT_EQ(analysis::rangeIntersection({{0, 9}}, {{2, 3}, {5, 5}}), (ByteRanges{{2, 3}, {5, 5}}));
}

// Ranges as a device's bytes: in order, each of at least one byte, with a
// byte between each and the next (adjacent ones are one range).
void expectWhole(const ByteRanges &r, const std::string &what)
{
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_LE(r[i].first, r[i].second) << what;
        if (i > 0) {
            EXPECT_GT(r[i].first, r[i - 1].second + 1) << what << ": " << analysis::rangeText(r, 99);
        }
    }
}

// Each stuck bit's groups of one device cover its bytes exactly once.
void expectPartition(const std::vector<std::pair<ByteRanges, std::string>> &parts, size_t size,
                     const std::string &what)
{
    size_t total = 0;
    ByteRanges all;
    for (const auto &[bytes, name] : parts) {
        expectWhole(bytes, what + " " + name);
        EXPECT_TRUE(analysis::rangeIntersection(all, bytes).empty()) << what << " " << name;
        total += analysis::rangeCount(bytes);
        all = analysis::rangeUnion(all, bytes);
    }
    EXPECT_EQ(total, size) << what;
    EXPECT_EQ(all, (ByteRanges{{0u, (uint32_t)size - 1}})) << what;
}

// Bytes that the same reads deliver, with the stuck bit reading alike in
// each, share a group wherever they lie; the others do not.
TEST(Cells, BytesReadAlikeShareAGroup)
{
    // Device 0 of 8 bytes: a read of bytes 0-3, then one of byte 1; byte 2
    // holds bit 1 set where the others hold it clear. Device 1 is unread.
    std::vector<analysis::ImageRead> reads = {{0, 0, {0x01, 0x01, 0x03, 0x01}}, {0, 1, {0x01}}};
    std::vector<analysis::CellGroup> groups = analysis::groupCells({8, 4}, reads);
    std::map<std::tuple<int, int, int>, std::vector<std::pair<ByteRanges, std::string>>> by;
    for (size_t i = 0; i < groups.size(); ++i) {
        const analysis::CellGroup &g = groups[i];
        by[{g.image, g.bit, g.value}].push_back({g.bytes, analysis::rangeText(g.bytes, 99)});
        if (i > 0) {
            const analysis::CellGroup &p = groups[i - 1];
            // By device, then bit, stuck value and first byte.
            EXPECT_LE(std::make_tuple(p.image, p.bit, p.value, p.bytes[0].first),
                      std::make_tuple(g.image, g.bit, g.value, g.bytes[0].first));
        }
    }
    ASSERT_EQ(by.size(), 32u);
    for (const auto &[key, parts] : by) {
        auto [image, bit, value] = key;
        std::string what = "device " + std::to_string(image) + " bit " + std::to_string(bit) +
                           " at " + std::to_string(value);
        expectPartition(parts, image == 0 ? 8 : 4, what);
        std::vector<std::string> shown;
        for (const auto &p : parts)
            shown.push_back(p.second);
        std::vector<std::string> want;
        if (image == 1)
            want = {"0x000-0x003"};  // no read delivers them
        else if (bit == 1)
            want = {"0x000, 0x003", "0x001", "0x002", "0x004-0x007"};
        else
            want = {"0x000, 0x002-0x003", "0x001", "0x004-0x007"};
        EXPECT_EQ(shown, want) << what;
    }
    for (const analysis::CellGroup &g : groups)
        EXPECT_EQ(g.read, g.image == 0 && g.bytes[0].first < 4) << analysis::rangeText(g.bytes);
}

// A board's reads recorded at the offsets the tool read in each device:
// the SEEPROM's two address bytes as one offset, 0x100 and above too.
TEST(Cells, ReadsAreRecordedAtTheirDeviceOffsets)
{
    const struct {
        const char *type;
        std::vector<std::string> argv;
        int image;
        size_t offset, size;
    } cases[] = {
        {"quendel", {"vpdRead", "-dev", "0", "-offset", "100", "-size", "10"}, 1, 0x100, 0x10},
        {"quendel", {"vpdRead", "-dev", "1", "-offset", "1234", "-size", "8"}, 2, 0x1234, 8},
        {"quendel", {"vpdRead", "-dev", "3", "-offset", "20", "-size", "10"}, 4, 0x20, 0x10},
        {"corvan", {"vpdRead", "-offset", "10", "-size", "10"}, 0, 0x10, 0x10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(c.type, b));
        std::vector<analysis::ImageRead> reads;
        boardsim::TestHooks hooks = analysis::readRecorder(reads);
        analysis::ToolRun run = analysis::runTool(b, c.argv, &hooks);
        ASSERT_EQ(run.status, 0) << run.out;
        ByteRanges seen;
        for (const analysis::ImageRead &r : reads) {
            ASSERT_EQ(r.image, c.image);
            ASSERT_FALSE(r.bytes.empty());
            const boardsim::Image &img = r.image == 0 ? b.vpd : b.seeprom[(size_t)r.image - 1];
            ASSERT_LE(r.offset + r.bytes.size(), img.size());
            // What the read delivered is what the device holds there.
            EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), img.begin() + (long)r.offset))
                << r.offset;
            seen = analysis::rangeUnion(seen, {{(uint32_t)r.offset,
                                                (uint32_t)(r.offset + r.bytes.size() - 1)}});
        }
        // From the offset asked for (the VPD is read in whole blocks).
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, c.offset);
        EXPECT_GE(seen[0].second, c.offset + c.size - 1);
    }
}

// The entries of a dictionary's cells: every bit of every byte, stuck at 0
// and at 1, in exactly one entry, each entry's bytes whole ranges that it
// counts once.
TEST(Cells, EachDictionarysEntriesCoverEveryCellOnce)
{
    std::vector<analysis::Setup> setups = {
        analysis::selfTestSetup("quendel", 3), analysis::selfTestSetup("velmora", 2),
        analysis::selfTestSetup("corvan", 1), analysis::selfTestAgain("quendel", 3),
        {"quendel", {"vpdRead", "-dev", "2", "-offset", "f8", "-size", "10"}, -1, {}}};
    std::vector<analysis::Dictionary> dicts;
    std::string err;
    ASSERT_TRUE(analysis::buildDictionaries(setups, 0, dicts, err)) << err;
    size_t split = 0;
    for (const analysis::Dictionary &d : dicts) {
        SCOPED_TRACE(d.type() + " " + ::testing::PrintToString(d.setup.argv));
        std::map<std::tuple<int, int, int>, std::vector<std::pair<ByteRanges, std::string>>> by;
        for (const analysis::Entry &e : d.entries) {
            if (!e.isCells())
                continue;
            EXPECT_EQ(e.count, analysis::rangeCount(e.bytes)) << e.name;
            EXPECT_EQ(e.name, e.defect(0));
            auto &parts = by[{e.image, e.bit, e.value}];
            parts.push_back({e.bytes, e.name});
            split += parts.size() > 1 ? 1 : 0;
        }
        for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family))
            for (int bv = 0; bv < 16; ++bv)
                expectPartition(by[{c.image, bv / 2, bv % 2}], c.size,
                                c.name + " bit " + std::to_string(bv / 2) + " at " +
                                    std::to_string(bv % 2));
    }
    EXPECT_GT(split, 0u);  // some group is split where the output shows its bytes
}

}  // namespace

namespace {

// Each cell entry prints what its first and its last cell print, run for
// real: where a group is split, both sides of every split hold.
TEST(Cells, TheEndsOfEveryCellEntryPrintItsOutput)
{
    std::vector<analysis::Dictionary> dicts;
    std::string err;
    ASSERT_TRUE(analysis::buildDictionaries(
        {analysis::selfTestSetup("quendel", 3), analysis::selfTestSetup("velmora", 2)}, 0, dicts, err))
        << err;
    for (const analysis::Dictionary &d : dicts) {
        SCOPED_TRACE(d.type());
        std::vector<analysis::Job> jobs;
        std::vector<size_t> of;
        for (size_t e = 0; e < d.entries.size(); ++e) {
            const analysis::Entry &x = d.entries[e];
            if (!x.isCells())
                continue;
            for (size_t k : {(size_t)0, x.count - 1}) {
                jobs.push_back({d.type(), {x.defect(k)}, d.setup.argv, d.setup.before});
                of.push_back(e);
            }
        }
        std::vector<analysis::Outcome> real;
        ASSERT_TRUE(analysis::runJobs(jobs, 0, real, err)) << err;
        for (size_t j = 0; j < jobs.size(); ++j) {
            std::vector<std::string> lines;
            for (const std::string &l : analysis::splitLines(real[j].out))
                lines.push_back(d.content.mask(analysis::cleanLine(l)));
            EXPECT_EQ(real[j].status, d.runs[of[j]].status) << jobs[j].defects[0];
            EXPECT_EQ(lines, d.class_lines[d.cls[of[j]]]) << jobs[j].defects[0];
        }
    }
}

}  // namespace
