// The units to replace, most likely first: by the likeliest kind of defect
// each holds (a part absent, a line open, a bit stuck, a memory cell),
// then by how many of the candidates each holds.
#include "diag_test.h"

#include "analysis/diagnosis.h"
#include "analysis/next_command.h"

namespace {

using boardsim::DefectKind;

TEST(UnitRanking, KindsRankAbsentOpenStuckCellChecksum)
{
    const DefectKind order[] = {DefectKind::ABSENT, DefectKind::OPEN_WIRE, DefectKind::STUCK_BIT,
                                DefectKind::CELL, DefectKind::CHECKSUM};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(analysis::likelihood(order[i - 1]), analysis::likelihood(order[i])) << i;
    EXPECT_EQ(analysis::likelihood(DefectKind::ID_STRAP), analysis::likelihood(DefectKind::STUCK_BIT));
}

// A Quendel dictionary of a few entries, in an order that is not the
// ranking's.
struct Made {
    analysis::Dictionary d;
    size_t unit(const char *name) const { return boardsim::unitIndex(d.family, name); }
    void add(const char *name, DefectKind kind, const char *unit_name)
    {
        analysis::Entry e;
        e.name = name;
        e.kind = kind;
        e.unit = unit(unit_name);
        ASSERT_LT(e.unit, d.family->nunits) << unit_name;
        d.entries.push_back(e);
    }
    void addCells(int image, int bit, int value, analysis::ByteRanges bytes)
    {
        analysis::Entry e;
        e.kind = DefectKind::CELL;
        e.image = image;
        e.bit = bit;
        e.value = value;
        e.bytes = std::move(bytes);
        e.count = analysis::rangeCount(e.bytes);
        for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family))
            if (c.image == image)
                e.unit = c.unit;
        e.name = e.defect(0);
        d.entries.push_back(e);
    }
    Made()
    {
        d.setup = analysis::selfTestSetup("quendel", 1);
        d.family = boardsim::findFamily("quendel");
        addCells(4, 1, 0, {{0x000, 0x0ff}});  // seeprom3
        add("control.b4=1", DefectKind::STUCK_BIT, "mm_registers");
        add("iox1.b0=0", DefectKind::STUCK_BIT, "iox1");
        add("iox1.b1=0", DefectKind::STUCK_BIT, "iox1");
        add("iox0.b2=1", DefectKind::STUCK_BIT, "iox0");
        add("wire.reset=open", DefectKind::OPEN_WIRE, "iox0");
        add("absent.iox2", DefectKind::ABSENT, "iox2");
    }
};

TEST(UnitRanking, AbsentBeforeStuckBeforeCellThenTheUnitWithMoreFirst)
{
    Made m;
    analysis::DefectSet s;
    for (const analysis::Entry &e : m.d.entries)
        if (!e.isCells() && e.name != "wire.reset=open")
            s.add(e);
    s.cells[{4, 1, 0}] = {{0x10, 0x1f}, {0x40, 0x40}};
    s.cells[{4, 0, 1}] = {{0x00, 0x00}};  // no entry holds it; its unit's still
    std::vector<analysis::UnitCandidates> units = analysis::unitsOf(m.d, s);
    // Units of one kind and as many candidates stay in the dictionary's order.
    ASSERT_EQ(units.size(), 5u);
    const struct {
        const char *unit;
        size_t defects;
    } want[] = {{"iox2", 1}, {"iox1", 2}, {"mm_registers", 1}, {"iox0", 1}, {"seeprom3", 18}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.d.family->units[units[i].unit].name, std::string(want[i].unit)) << i;
        EXPECT_EQ(units[i].defects, want[i].defects) << want[i].unit;
    }
    EXPECT_EQ(units[0].rank, analysis::likelihood(DefectKind::ABSENT));
    EXPECT_EQ(units[4].rank, analysis::likelihood(DefectKind::CELL));
    // A unit ranks by its likeliest defect: a stuck bit beside an absent part.
    s.singles.insert("wire.reset=open");
    units = analysis::unitsOf(m.d, s);
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(m.d.family->units[units[1].unit].name, std::string("iox0"));
    EXPECT_EQ(units[1].defects, 2u);

    // The entries of the set, likeliest kind first.
    std::vector<size_t> in = analysis::entriesIn(m.d, s);
    std::vector<std::string> names;
    for (size_t e : in)
        names.push_back(m.d.entries[e].name);
    EXPECT_EQ(names, (std::vector<std::string>{"absent.iox2", "wire.reset=open", "control.b4=1",
                                               "iox1.b0=0", "iox1.b1=0", "iox0.b2=1",
                                               m.d.entries[0].name}));
}

// A cell entry among the candidates stands for the diagnosed bytes only.
TEST(UnitRanking, CellCandidatesAreCutToTheDiagnosedBytes)
{
    Made m;
    analysis::DefectSet s;
    s.singles.insert("iox1.b0=0");
    s.cells[{4, 1, 0}] = {{0x10, 0x1f}, {0x40, 0x40}};
    std::vector<analysis::Entry> c = analysis::candidateEntries(m.d, s);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].name, "iox1.b0=0");
    EXPECT_EQ(c[1].bytes, (analysis::ByteRanges{{0x10, 0x1f}, {0x40, 0x40}}));
    EXPECT_EQ(c[1].count, 17u);
    EXPECT_EQ(c[1].name, boardsim::cellName(4, 0x10, 1, 0));
    // Bytes of another bit or value are no candidates of this entry.
    s.cells.clear();
    s.cells[{4, 1, 1}] = {{0x10, 0x1f}};
    s.cells[{3, 1, 0}] = {{0x10, 0x1f}};
    EXPECT_TRUE(analysis::candidateEntries(m.d, s).size() == 1);
}

// A log that narrows a cell to one (a -dbg 3 run names the byte and the
// bit) still names its unit.
TEST(UnitRanking, ASingleCellNamesItsUnit)
{
    Made m;
    analysis::DefectSet s;
    s.cells[{4, 1, 0}] = {{0x10, 0x10}};
    std::vector<analysis::UnitCandidates> units = analysis::unitsOf(m.d, s);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(m.d.family->units[units[0].unit].name, std::string("seeprom3"));
    EXPECT_EQ(units[0].defects, 1u);
}

}  // namespace
