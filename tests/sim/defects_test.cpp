// Hardware defects on the simulated board: each acts on the modelled
// hardware, so the self-test fails exactly the checks that reach it, and a
// defect that no check reaches stays unseen.
#include "diag_test.h"

#include <algorithm>

#include "analysis/tool_run.h"
#include "platform/sim/session/session.h"
#include "platform/sim/store/board_json.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/model/model.h"

namespace {

using diagtest::lines;

struct DiagRun {
    int status = -1;
    std::vector<std::string> out;
    boardsim::Board after;
};

// embeddedDiag -dbg 1 in process on a fresh board with these defects.
DiagRun selfTest(const std::string &type, const std::vector<std::string> &defects, int dbg = 1)
{
    DiagRun r;
    boardsim::Board b;
    EXPECT_TRUE(boardsim::makeBoard(type, b));
    std::string err;
    EXPECT_TRUE(boardsim::setDefects(b, defects, err)) << err;
    analysis::ToolRun run = analysis::runTool(b, {"embeddedDiag", "-dbg", std::to_string(dbg)});
    r.status = run.status;
    r.out = lines(run.out);
    r.after = b;
    return r;
}

// The lines of `got` that the healthy run lacks, and those it lacks of the
// healthy run's, as "+line" and "-line" in the order they occur.
std::vector<std::string> changedLines(const std::vector<std::string> &healthy,
                                      const std::vector<std::string> &got)
{
    std::vector<std::string> out;
    for (const std::string &l : got)
        if (std::find(healthy.begin(), healthy.end(), l) == healthy.end())
            out.push_back("+" + l);
    for (const std::string &l : healthy)
        if (std::find(got.begin(), got.end(), l) == got.end())
            out.push_back("-" + l);
    return out;
}

struct Case {
    const char *type;
    const char *defect;
    int status;
    std::vector<std::string> changed;  // exactly the lines that differ from a healthy run
};

// Small fixtures, one per kind of hardware a check reaches.
const Case cases[] = {
    // A stuck pin on the bus A loopback reads its stuck value over its wire.
    {"corvan", "iox1.b3=0", 1,
     {"+corvanI2CATest: cpldw=0x8,i2cw=0x20,cpldr=0x0,i2cr=0x20",
      "+corvanI2CATest: I2C A failed cpld=0x0, i2c=0x20", "+Embedded I2C Test Failed",
      "-corvanI2CATest: cpldw=0x8,i2cw=0x20,cpldr=0x8,i2cr=0x20",
      "-Corvan I2C A Device Test Passed", "-Embedded I2C Test Passed"}},
    // A stuck expander bit drives the other side of the loopback.
    {"corvan", "wire.iox1b1_sp2=open", 1,
     {"+corvanI2CATest: cpldw=0x2,i2cw=0x4,cpldr=0x2,i2cr=0x0",
      "+corvanI2CATest: I2C A failed cpld=0x2, i2c=0x0", "+Embedded I2C Test Failed",
      "-corvanI2CATest: cpldw=0x2,i2cw=0x4,cpldr=0x2,i2cr=0x4",
      "-Corvan I2C A Device Test Passed", "-Embedded I2C Test Passed"}},
    {"corvan", "absent.mm_control", 1,
     {"+corvanMMI2CTest: mm_tbl[0][1] read failed", "+Embedded MMI Test Failed",
      "-corvanMMI2CTest:Reg[0] cmp: w=0x0, r=0x0", "-corvanMMI2CTest:Reg[1] cmp: w=0x0, r=0x0",
      "-corvanMMI2CTest:Reg[2] cmp: w=0x0, r=0x0", "-corvanMMI2CTest:Reg[3] cmp: w=0x0, r=0x0",
      "-corvanMMI2CTest:Reg[4] cmp: w=0xff, r=0xff",
      "-corvanMMI2CTest:Reg[5] cmp: w=0x4f, r=0x4f",
      "-corvanMMI2CTest:Reg[6] cmp: w=0xff, r=0xff",
      "-corvanMMI2CTest:Reg[7] cmp: w=0xff, r=0xff", "-Corvan MM I2C Device Test Passed",
      "-Embedded MMI Test Passed"}},
    {"velmora", "fc_pre_n.b0=1", 1,
     {"+velmoraPreVPDSetup: FAIL - FC_PRE_N was set. 4", "+Embedded VPD Memory Test Failed",
      "-Embedded VPD Memory Test Passed"}},
    {"velmora", "cell.vpd.0x0ff.b7=0", 1,
     {"+embeddedVPDPatternTest: Failed compare. Pat = 0xaa", "+Embedded VPD Memory Test Failed",
      "-Embedded VPD Memory Test Passed"}},
    {"velmora", "absent.vpd", 1,
     {"+embeddedVPDPatternTest: Failed to access VPD ", "+Embedded VPD Memory Test Failed",
      "-Embedded VPD Memory Test Passed"}},
    {"quendel", "iox1.b0=1", 1,
     {"+quendelMMITest: Failed compare on IOX 1, act=0xf3, exp=0xf2.",
      "+Embedded MMI Test Failed", "-Embedded MMI Test Passed"}},
    {"quendel", "absent.seeprom2", 1,
     {"+quendelReadSEEPROMPage: sysctrl_reqt_i2csvc failed: -6 (0xfffffffa)",
      "+Embedded VPD Memory Test Failed", "-Embedded VPD Memory Test Passed"}},
    {"quendel", "cell.seeprom2.0x07f.b0=1", 1,
     {"+quendelVPDPatternTest: Failed compare.", "+Embedded VPD Memory Test Failed",
      "-Embedded VPD Memory Test Passed"}},
    // The checksum state is accepted on purpose: it shows at both reads of
    // the device, and passes.
    {"quendel", "seeprom4.checksum=bad", 0,
     {"+quendelReadSEEPROMPage: VPD area has invalid checksum -",
      "+  validity of original VPD contents is questionable",
      "+quendelReadSEEPROMPage: VPD area has invalid checksum -",
      "+  validity of original VPD contents is questionable"}},
    // The reset line open shows in the MMI test's compare, which passes.
    {"quendel", "wire.reset=open", 0,
     {"+quendelMMITest: Failed compare on Reset 0, act=0x0, exp=0x10."}},
    // No check reaches these: the output is a healthy board's.
    {"velmora", "test_ctrl.b0=1", 0, {}},
    {"corvan2", "cell.vpd.0xfff.b0=0", 0, {}},  // beyond what the transfers reach
    {"quendel", "cell.seeprom0.0x7fff.b0=1", 0, {}},
};

TEST(Defects, FailExactlyTheChecksThatReachThem)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.defect);
        DiagRun healthy = selfTest(c.type, {});
        ASSERT_EQ(healthy.status, 0);
        DiagRun r = selfTest(c.type, {c.defect});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(changedLines(healthy.out, r.out), c.changed);
    }
}

// The slot pins of Corvan's bus B expander are the slot address: a stuck
// one and an open line both move where the VPD answers.
TEST(Defects, CorvanSlotLinesDriveTheVpdAddress)
{
    for (const char *defect : {"slot.b1=1", "wire.slot1=open"}) {
        SCOPED_TRACE(defect);
        DiagRun r = selfTest("corvan", {defect});
        EXPECT_EQ(r.status, 1);
        auto has = [&](const std::string &l) {
            return std::find(r.out.begin(), r.out.end(), l) != r.out.end();
        };
        EXPECT_TRUE(has("corvanI2CBTest: VPD SLOT Addr check failed w=0,r=2"));
        EXPECT_TRUE(has("corvanI2CBTest: (0,2):66 86 80 68 1"));
        EXPECT_TRUE(has("Embedded I2C Test Failed"));
        // The failed I2C test skips the guard's post hook: the CPLD mask is
        // left held, which a technician must know.
        EXPECT_EQ(r.after[boardsim::CorvanReg::CPLD_INT_MASK], 0xFF);
    }
}

// The fixture sees what IOX2 drives: a strobe bit stuck high at the
// expander never falls, like an open strobe line, and nothing latches.
TEST(Defects, VelmoraFixtureSeesTheStuckStrobe)
{
    DiagRun stuck = selfTest("velmora", {"iox2.b3=1"});
    DiagRun open = selfTest("velmora", {"wire.strobe=open"});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_EQ(stuck.out, open.out);
    EXPECT_NE(std::find(stuck.out.begin(), stuck.out.end(), "Embedded MMI Test Failed"),
              stuck.out.end());
    EXPECT_EQ(stuck.after[boardsim::VelmoraReg::CTRL_STATUS], 0x5A);  // as shipped
}

// A stuck bit holds in the stored register on every store, and drives on.
TEST(Defects, StuckBitsHoldInTheStoredValueAndDriveOnward)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("quendel", b));
    std::string err;
    ASSERT_TRUE(boardsim::setDefects(b, {"iox0.b3=0", "control.b0=1"}, err)) << err;
    boardsim::attach(&b);
    sysModHandle_t *h = nullptr;
    ASSERT_EQ(sysModInit(&h), 0);
    // Forced when the session opened: IOX 0 bit 3 low pulls the reset line.
    EXPECT_EQ(b[boardsim::QuendelReg::IOX0], 0xE1);
    unsigned char v = 0;
    ASSERT_EQ(sysctrl_get_mmi(h, MMI_GET_CONTROL, &v, 1), 0);
    EXPECT_EQ(v, 0x53);  // the stuck enable bit and the reset seen
    v = 0x00;
    ASSERT_EQ(sysctrl_set_mmi(h, MMI_GET_CONTROL, &v, 1), 0);
    EXPECT_EQ(b[boardsim::QuendelReg::CONTROL], 0x01);
    sysctrl_i2c_reqtcb_t req = diagtest::i2cRequest(12, 0, 0x02, 0x25, 0, 0, 1);
    req.taskcb[0].data.u8data[0] = 0xFF;
    ASSERT_EQ(sysctrl_reqt_i2csvc(h, &req), 0);
    EXPECT_EQ(b[boardsim::QuendelReg::IOX0], 0xF7);
    sysModClose(&h);
    boardsim::detach();
}

// Two names for one bit: the later one decides what it reads, for a
// register's bit and for a memory cell's alike.
TEST(Defects, LaterNameOfABitDecidesItsValue)
{
    const struct {
        std::vector<std::string> defects;
        int reads;  // bit 0, whatever was stored
    } cases[] = {
        {{"iocard.b0=1", "iocard.b0=0"}, 0},
        {{"iocard.b0=0", "iocard.b0=1"}, 1},
        {{"cell.vpd.0x010.b0=1", "cell.vpd.0x010.b0=0"}, 0},
        {{"cell.vpd.0x010.b0=0", "cell.vpd.0x010.b0=1"}, 1},
    };
    for (const auto &c : cases) {
        for (uint8_t stored : {0x00, 0xFF}) {
            SCOPED_TRACE(c.defects[0] + ", " + c.defects[1] + ", stored " + std::to_string(stored));
            boardsim::Board b;
            ASSERT_TRUE(boardsim::makeBoard("corvan", b));
            b[boardsim::CoreReg::IOCARD] = stored;
            b.vpd[0x010] = stored;
            std::string err;
            ASSERT_TRUE(boardsim::setDefects(b, c.defects, err)) << err;
            boardsim::settleDefects(b);
            bool cell = c.defects[0].rfind("cell.", 0) == 0;
            long long got = cell ? b.vpd[0x010] : b[boardsim::CoreReg::IOCARD];
            EXPECT_EQ(got & 1, c.reads);
            EXPECT_EQ(got & 0xFE, stored & 0xFE) << "the other bits are as stored";
        }
    }
}

// The status bit that the hardware latches from the reset line sticks as
// any bit does: it then reads its stuck value whatever the line does.
TEST(Defects, LatchedResetStatusBitSticks)
{
    const struct {
        std::vector<std::string> defects;
        unsigned char control;  // what MMI_GET_CONTROL reads
    } cases[] = {
        {{}, 0x42},
        {{"control.b4=1"}, 0x52},                        // no reset, yet it shows one
        {{"iox0.b3=0", "control.b0=1"}, 0x53},           // the reset line pulled low
        {{"iox0.b3=0", "control.b0=1", "control.b4=0"}, 0x43},  // and never seen
    };
    for (const auto &c : cases) {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard("quendel", b));
        std::string err;
        ASSERT_TRUE(boardsim::setDefects(b, c.defects, err)) << err;
        boardsim::attach(&b);
        sysModHandle_t *h = nullptr;
        ASSERT_EQ(sysModInit(&h), 0);
        unsigned char v = 0;
        EXPECT_EQ(sysctrl_get_mmi(h, MMI_GET_CONTROL, &v, 1), 0);
        EXPECT_EQ(v, c.control) << ::testing::PrintToString(c.defects);
        sysModClose(&h);
        boardsim::detach();
    }
}

// What a stuck bit or an open wire drives is stored at its far end as soon
// as the defects settle, as the hardware shows it from power-on: a test
// that reads a register and writes it back then changes nothing.
TEST(Defects, WhatAStuckBitDrivesIsStoredAtOnce)
{
    using boardsim::CorvanReg;
    const struct {
        const char *defect;
        CorvanReg reg;
        long long value;
    } cases[] = {
        {"special.b5=1", CorvanReg::IOX1, 0x3D},          // over its wire to IOX1 bit 3
        {"special.b6=0", CorvanReg::IOX1, 0x31},          // to IOX1 bit 2
        {"iox1.b1=1", CorvanReg::SPECIAL, 0xCE},          // to special bit 2
        {"iox1.b0=0", CorvanReg::SPECIAL, 0xC2},          // to special bit 3
        {"wire.iox1b0_sp3=open", CorvanReg::SPECIAL, 0xC2},
        {"wire.sp6_iox1b2=open", CorvanReg::IOX1, 0x31},
        {"iox1.b7=1", CorvanReg::SPECIAL, 0xCA},          // off the loopback: nothing
    };
    for (const auto &c : cases) {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard("corvan", b));
        std::string err;
        ASSERT_TRUE(boardsim::setDefects(b, {c.defect}, err)) << err;
        boardsim::settleDefects(b);
        EXPECT_EQ(b[c.reg], c.value) << c.defect;
    }
}

TEST(Defects, StuckCellsHoldThroughWritesAndAbsentDevicesAnswerNothing)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("velmora", b));
    std::string err;
    ASSERT_TRUE(boardsim::setDefects(b, {"cell.vpd.0x010.b0=1", "cell.vpd.0x011.b7=0"}, err));
    boardsim::attach(&b);
    sysModHandle_t *h = nullptr;
    ASSERT_EQ(sysModInit(&h), 0);
    unsigned char zeros[4] = {0, 0, 0, 0}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF}, got[4] = {};
    int slot = (int)b[boardsim::CoreReg::SLOT];
    ASSERT_EQ(hilSetVpdData(h, SYS_HW_MMI, 1, zeros, slot, 0x10, 4), 0);
    ASSERT_EQ(hilGetVpdData(h, SYS_HW_MMI, 1, got, slot, 0x10, 4), 0);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{1, 0, 0, 0}));
    ASSERT_EQ(hilSetVpdData(h, SYS_HW_MMI, 1, ones, slot, 0x10, 4), 0);
    ASSERT_EQ(hilGetVpdData(h, SYS_HW_MMI, 1, got, slot, 0x10, 4), 0);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{0xFF, 0x7F, 0xFF, 0xFF}));
    sysModClose(&h);

    ASSERT_TRUE(boardsim::setDefects(b, {"absent.vpd"}, err));
    ASSERT_EQ(sysModInit(&h), 0);
    EXPECT_NE(hilGetVpdData(h, SYS_HW_MMI, 1, got, slot, 0, 4), 0);
    EXPECT_NE(hilSetVpdData(h, SYS_HW_MMI, 1, ones, slot, 0, 4), 0);
    sysModClose(&h);
    boardsim::detach();
}

// Every listed defect is one its type takes, once; no type takes another's
// that it lacks the hardware for, and the message names the type it is of.
TEST(Defects, ListedNamesAreTakenByTheirTypeOnly)
{
    for (const std::string &type : boardsim::boardTypes()) {
        SCOPED_TRACE(type);
        const boardsim::Family *f = boardsim::findFamily(type);
        std::vector<boardsim::DefectInfo> list = boardsim::listDefects(f);
        ASSERT_FALSE(list.empty());
        std::vector<std::string> names;
        for (const boardsim::DefectInfo &d : list) {
            boardsim::Board b;
            ASSERT_TRUE(boardsim::makeBoard(type, b));
            std::string err;
            EXPECT_TRUE(boardsim::setDefects(b, {d.name}, err)) << d.name << ": " << err;
            EXPECT_FALSE(d.about.empty()) << d.name;
            names.push_back(d.name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }
    struct Refused {
        const char *type, *name, *message;
    } refused[] = {
        {"velmora", "absent.seeprom2", "absent.seeprom2 is a defect of a quendel board, not of a velmora board"},
        {"quendel2", "wire.strobe=open", "wire.strobe=open is a defect of a velmora board"},
        // Past the end of Velmora's 256-byte VPD; Corvan's holds 4096.
        {"velmora", "cell.vpd.0x100.b0=1", "cell.vpd.0x100.b0=1 is a defect of a corvan board"},
        // Corvan's IOX2 slot pins are the slot register's bits.
        {"corvan", "iox2.b0=1", "iox2.b0=1 is a defect of a velmora board, not of a corvan board"},
        {"quendel", "absent.vpd", "absent.vpd is a defect of a corvan board, not of a quendel"},
        {"corvan", "iox1.b8=1", "a corvan board has no defect"},
        {"corvan", "iox1.b3=2", "a corvan board has no defect"},
        {"corvan", "wire.nothing=open", "a corvan board has no defect"},
    };
    for (const Refused &r : refused) {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(r.type, b));
        std::string err;
        EXPECT_FALSE(boardsim::setDefects(b, {"iocard.b0=0", r.name}, err)) << r.name;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        EXPECT_TRUE(b.defects.empty());
        EXPECT_EQ(b.hw.core[(size_t)boardsim::CoreReg::IOCARD].stuck0, 0);
    }
}

// Every defect belongs to a unit of its family's table, every unit holds
// some, and a few are where a repair bench would look for them.
TEST(Defects, EachBelongsToAUnitOfItsBoard)
{
    for (const std::string &type : boardsim::boardTypes()) {
        SCOPED_TRACE(type);
        const boardsim::Family *f = boardsim::findFamily(type);
        std::vector<size_t> held(f->nunits, 0);
        for (const boardsim::DefectInfo &d : boardsim::listDefects(f)) {
            ASSERT_LT(d.unit, f->nunits) << d.name;
            ++held[d.unit];
        }
        for (const boardsim::CellDevice &c : boardsim::cellDevices(f)) {
            ASSERT_LT(c.unit, f->nunits) << c.name;
            held[c.unit] += c.size * 16;
        }
        for (size_t u = 0; u < f->nunits; ++u)
            EXPECT_GT(held[u], 0u) << f->units[u].name;
    }
    const struct {
        const char *type, *defect, *unit;
        boardsim::DefectKind kind;
    } cases[] = {
        {"corvan", "slot.b0=1", "iox2", boardsim::DefectKind::STUCK_BIT},
        {"corvan", "slot.b3=1", "mm_registers", boardsim::DefectKind::STUCK_BIT},
        {"corvan", "special.b5=0", "cpld", boardsim::DefectKind::STUCK_BIT},
        {"corvan", "wire.slot2=open", "slot_lines", boardsim::DefectKind::OPEN_WIRE},
        {"corvan", "wire.sp5_iox1b3=open", "wire.sp5_iox1b3", boardsim::DefectKind::OPEN_WIRE},
        {"velmora", "fc_pre_n.b0=1", "iox1", boardsim::DefectKind::STUCK_BIT},
        {"velmora", "wire.strobe=open", "fixture_lines", boardsim::DefectKind::OPEN_WIRE},
        {"velmora", "ext_id.b2=1", "id_straps", boardsim::DefectKind::ID_STRAP},
        {"quendel", "absent.iox2", "iox2", boardsim::DefectKind::ABSENT},
        {"quendel", "seeprom4.checksum=bad", "seeprom4", boardsim::DefectKind::CHECKSUM},
        {"quendel2", "iocard.b0=0", "iocard", boardsim::DefectKind::STUCK_BIT},
    };
    for (const auto &c : cases) {
        const boardsim::Family *f = boardsim::findFamily(c.type);
        bool found = false;
        for (const boardsim::DefectInfo &d : boardsim::listDefects(f)) {
            if (d.name != c.defect)
                continue;
            found = true;
            EXPECT_STREQ(f->units[d.unit].name, c.unit) << c.defect;
            EXPECT_EQ(d.kind, c.kind) << c.defect;
        }
        EXPECT_TRUE(found) << c.defect;
    }
    EXPECT_STREQ(boardsim::findFamily("quendel")->units[boardsim::cellDevices(
                     boardsim::findFamily("quendel"))[3].unit].name, "seeprom3");
}

TEST(Defects, NamesAreKeptAsTheListSpellsThemOnce)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("velmora", b));
    std::string err;
    ASSERT_TRUE(boardsim::setDefects(
        b, {"cell.vpd.0xFF.b7=1", "iox1.b03=0", "cell.vpd.0x0ff.b7=1", "iox1.b3=0"}, err))
        << err;
    EXPECT_EQ(b.defects, (std::vector<std::string>{"cell.vpd.0x0ff.b7=1", "iox1.b3=0"}));
    ASSERT_EQ(b.hw.cells.size(), 1u);
    EXPECT_EQ(b.hw.cells[0].bits.stuck1, 0x80);
}

TEST(Defects, BoardJsonKeepsThemAndRefusesUnknownNames)
{
    boardsim::Board b;
    ASSERT_TRUE(boardsim::makeBoard("quendel", b));
    std::vector<char> text(boardsim::boardJsonBound(b));
    std::string healthy(text.data(), boardsim::formatBoardJson(b, text.data(), text.size()));
    EXPECT_EQ(healthy.find("defects"), std::string::npos);  // as a healthy board always was
    std::string err;
    ASSERT_TRUE(boardsim::setDefects(b, {"absent.iox2", "seeprom5.checksum=bad"}, err));
    text.resize(boardsim::boardJsonBound(b));
    std::string json(text.data(), boardsim::formatBoardJson(b, text.data(), text.size()));
    EXPECT_NE(json.find("\"defects\": [\n    \"absent.iox2\",\n    \"seeprom5.checksum=bad\"\n  ],"),
              std::string::npos)
        << json;
    boardsim::Board back;
    ASSERT_TRUE(boardsim::boardFromText(json, back, err)) << err;
    EXPECT_EQ(back.defects, b.defects);
    EXPECT_EQ(back.hw.absent, b.hw.absent);
    EXPECT_EQ(back.hw.fam, b.hw.fam);

    size_t named = json.find("absent.iox2");
    ASSERT_NE(named, std::string::npos);
    std::string other = json.substr(0, named) + "wire.data=open" + json.substr(named + 11);
    EXPECT_FALSE(boardsim::boardFromText(other, back, err));
    EXPECT_NE(err.find("wire.data=open is a defect of a velmora board"), std::string::npos) << err;
    other = json.substr(0, named - 1) + "7" + json.substr(named + 12);
    EXPECT_FALSE(boardsim::boardFromText(other, back, err));
    EXPECT_NE(err.find("\"defects\""), std::string::npos) << err;
}

}  // namespace
