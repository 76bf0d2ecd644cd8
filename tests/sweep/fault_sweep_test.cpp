// The fault sweep: each command on each board type is run once healthy to
// learn its platform calls, then once per call with that one call failing,
// and once per read with the read answering a stuck bit. Every rerun must
// end without a crash, close what it opened, exit 1 when it printed a
// failure, leave every VPD image and every register in the state that the
// failing call leads to (sweep_support.h works it out from the healthy
// run's calls), and show the saved VPD exactly when a restore failed; a
// run that exits 0 must leave the images as the healthy run did. The
// healthy run itself must leave the registers as it found them, but for
// what the command is documented to leave changed.
#include "sweep_support.h"

#include <cstdio>
#include <memory>

#include "platform/sim/session/session.h"

namespace {

// What a healthy run leaves changed on the board: the Velmora MMI test
// leaves FC_ID 3, its last fixture byte and what that byte's probe strobed
// into the control-status byte; corvanEnetSel 1 its port. Every register
// any other run saves it puts back.
struct LeftChanged {
    const char *type;
    const char *command;  // the command's first words
    const char *reg;
    long long value;
};

const LeftChanged left_changed[] = {
    {"velmora", "embeddedDiag", "iox1", 0x07},
    {"velmora", "embeddedDiag", "iox2", 0xff},
    {"velmora", "embeddedDiag", "ctrl_status", 0x5f},
    {"velmora2", "embeddedDiag", "iox1", 0x07},
    {"velmora2", "embeddedDiag", "iox2", 0xff},
    {"velmora2", "embeddedDiag", "ctrl_status", 0x5f},
    {"corvan", "corvanEnetSel 1", "enet_select", 1},
};

using sweep::Outcome;
using sweep::Plan;

struct BoardCase {
    const char *type;
    std::vector<std::vector<std::string>> commands;  // "DATA" stands for the data file
};

struct Tally {
    int reruns = 0;
    int stuck = 0;
    int caught = 0;
    std::vector<std::string> findings;
};

class FaultSweep {
public:
    FaultSweep(const BoardCase &bc, const std::vector<std::string> &words, Tally &t)
        : bc_(bc), words_(words), t_(t), fresh_(makeFresh(bc.type)),
          data_(diagtest::dataFile(sweep::dataText())), argv_(argvOf(words, data_)),
          plan_(fresh_, argv_)
    {
    }

    void checkHealthyRun()
    {
        sweep::Registers want = plan_.registersBefore();
        std::string command = sweep::join(words_);
        for (const LeftChanged &l : left_changed) {
            boardsim::RegRef r;
            if (bc_.type != std::string(l.type) || command.rfind(l.command, 0) != 0 ||
                !boardsim::findRegRef(fresh_.family, l.reg, r))
                continue;
            (r.core ? want.core[r.index] : want.fam[r.index]) = l.value;
        }
        sweep::Registers got = sweep::registersOf(plan_.healthy());
        if (got != want)
            t_.findings.push_back(where("the healthy run leaves the registers ") +
                                  sweep::registerDiff(fresh_.family, got, want));
    }

    void failEachCall()
    {
        const boardsim::CallLog &calls = plan_.healthy().calls;
        for (size_t i = 0; i < calls.size(); ++i) {
            auto n = std::make_shared<size_t>(0);
            boardsim::Script fail = [n, i](boardsim::Board &, boardsim::Call &, int &result) {
                if ((*n)++ != i)
                    return false;
                // Not -5: on SEEPROMs 4 and 5 that answer means a bad
                // checksum with the data delivered, not a failure.
                result = -1;
                return true;
            };
            ++t_.reruns;
            sweep::checkRun(where("call " + std::to_string(i) + " fails: " + sweep::describe(calls[i])),
                            sweep::runOn(fresh_, argv_, fail, nullptr), plan_.failed(i), plan_,
                            t_.findings);
        }
    }

    // A stuck bit in what a read delivered: the run must show it, by its
    // status, its output or what it leaves on the board, and leave the
    // images as what it read leads to.
    void stickEachRead()
    {
        const Outcome &healthy = plan_.healthy();
        for (size_t i = 0; i < healthy.calls.size(); ++i) {
            const boardsim::CallRecord &r = healthy.calls[i];
            if (!sweep::isRead(r) || r.result != 0)
                continue;
            // The script sees every call, so it keeps the index; the
            // after hook changes what the model delivered.
            auto at = std::make_shared<size_t>(0);
            boardsim::Script count = [at](boardsim::Board &, boardsim::Call &, int &) {
                ++*at;
                return false;
            };
            boardsim::Script stick = [at, i](boardsim::Board &, boardsim::Call &c, int &result) {
                if (*at == i + 1 && result == 0 && c.buf != nullptr && c.len > 0)
                    c.buf[0] ^= 0x01;
                return false;
            };
            Outcome o = sweep::runOn(fresh_, argv_, count, stick);
            ++t_.reruns;
            ++t_.stuck;
            sweep::checkRun(where("read " + std::to_string(i) + " stuck: " + sweep::describe(r)), o,
                            plan_.stuck(i, o.calls), plan_, t_.findings);
            bool shown = o.status != healthy.status || o.out != healthy.out ||
                         o.images != healthy.images || o.core != healthy.core ||
                         o.fam != healthy.fam;
            t_.caught += shown;
        }
    }

private:
    static boardsim::Board makeFresh(const char *type)
    {
        boardsim::Board b;
        EXPECT_TRUE(boardsim::makeBoard(type, b));
        return b;
    }

    static std::vector<std::string> argvOf(const std::vector<std::string> &words, const std::string &data)
    {
        std::vector<std::string> argv;
        for (const std::string &w : words)
            argv.push_back(w == "DATA" ? data : w);
        return argv;
    }

    std::string where(const std::string &what) const
    {
        return std::string(bc_.type) + " " + sweep::join(words_) + ": " + what;
    }

    const BoardCase &bc_;
    std::vector<std::string> words_;
    Tally &t_;
    boardsim::Board fresh_;
    std::string data_;
    std::vector<std::string> argv_;
    Plan plan_;
};

std::vector<std::vector<std::string>> commandsOf(bool quendel)
{
    std::vector<std::vector<std::string>> out = {
        {"embeddedDiag"},
        {"embeddedDiag", "-dbg", "1"},
        {"embeddedDiag", "-vpdinit"},
        {"vpdRead"},
        {"vpdRead", "-offset", "10", "-size", "20"},
        {"vpdRead", "-offset", "f0", "-size", "10"},
        {"vpdWrite", "-tfile", "DATA"},
        {"vpdWrite", "-initvpd"},
        {"corvanEnetSel", "0"},
        {"corvanEnetSel", "1"},
    };
    if (quendel) {
        for (const char *dev : {"0", "2", "5"}) {
            out.push_back({"vpdRead", "-dev", dev, "-offset", "f0", "-size", "20"});
            out.push_back({"vpdWrite", "-dev", dev, "-tfile", "DATA"});
            out.push_back({"vpdWrite", "-dev", dev, "-initvpd"});
        }
    }
    return out;
}

void sweepBoard(const BoardCase &bc)
{
    Tally t;
    for (const std::vector<std::string> &words : bc.commands) {
        FaultSweep s(bc, words, t);
        s.checkHealthyRun();
        s.failEachCall();
        s.stickEachRead();
    }
    printf("fault sweep %s: %d reruns (%d with a stuck bit, %d of them shown), %zu findings\n",
           bc.type, t.reruns, t.stuck, t.caught, t.findings.size());
    for (const std::string &f : t.findings)
        ADD_FAILURE() << f;
}

// The parts the sweep gives the transfers of a healthy run, device by
// device, one letter per transfer: Source, Pattern, Check (a pattern's
// read-back), Final, Other. Every expected state is built on them.
TEST(FaultSweepPlan, TransfersOfTheHealthyRunGetTheirParts)
{
    struct {
        const char *type;
        std::vector<std::string> argv;
        std::vector<std::string> parts;  // per device
    } cases[] = {
        {"velmora2", {"embeddedDiag"}, {"SPCPCF"}},
        // The I2C B test's probes of the VPD selectors read the slot too.
        {"corvan", {"embeddedDiag", "-vpdinit"}, {"SPCPCFOOOOOOOO"}},
        {"quendel", {"embeddedDiag"}, std::vector<std::string>(6, "SPCF")},
        {"quendel", {"vpdWrite", "-dev", "2", "-tfile", "DATA"}, {"", "", "SF", "", "", ""}},
        {"corvan2", {"vpdWrite", "-tfile", "DATA"}, {"SF"}},
        {"corvan2", {"vpdWrite", "-initvpd"}, {"F"}},
        {"velmora", {"vpdRead"}, {"O"}},
        {"quendel2", {"embeddedDiag"}, {""}},
    };
    const char letter[] = {'O', 'S', 'P', 'C', 'F'};  // by sweep::Role
    std::string data = diagtest::dataFile(sweep::dataText());
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + sweep::join(c.argv));
        for (std::string &w : c.argv)
            w = w == "DATA" ? data : w;
        boardsim::Board fresh;
        ASSERT_TRUE(boardsim::makeBoard(c.type, fresh));
        Plan plan(fresh, c.argv);
        std::vector<std::string> parts(plan.before().size());
        int last = -1;
        for (size_t i = 0; i < plan.healthy().calls.size(); ++i) {
            const sweep::Step &s = plan.step(i);
            if (s.transfer < 0 || s.transfer == last)
                continue;
            last = s.transfer;
            parts[(size_t)s.a.dev] += letter[(int)s.role];
        }
        EXPECT_EQ(parts, c.parts);
    }
}

// The registers the sweep expects when one call fails, on calls worked out
// by hand: what differs from the healthy run's end.
TEST(FaultSweepPlan, RegistersAfterAFailureFollowTheHooks)
{
    const struct {
        const char *type;
        std::vector<std::string> argv;
        const char *call;  // the first words of its trace line
        int nth;
        std::vector<std::pair<const char *, long long>> differ;
    } cases[] = {
        // The guard's mask write fails: the post-I2C hook still clears the
        // status and puts the found mask back.
        {"corvan", {"embeddedDiag"}, "sysctrl_set_mmi cmd=44 ", 1, {}},
        // Its first reading fails: nothing is held, nothing cleared.
        {"corvan", {"embeddedDiag"}, "sysctrl_get_mmi cmd=44 ", 1, {{"cpld_int_status", 0x14}}},
        // Bus B's first slot address is not written: bus B ends with IOX2 as
        // found, and the failed I2C test leaves the guard held.
        {"corvan", {"embeddedDiag"}, "hilSetMMIData obj=8 kind=10 ", 1,
         {{"cpld_int_mask", 0xff}, {"cpld_int_status", 0x14}}},
        // A register row's read-back fails: its register keeps the test
        // value, and no later row runs.
        {"corvan", {"embeddedDiag"}, "sysctrl_get_mmi cmd=0 ", 2, {{"mm_control", 0x00}}},
        // The second vector's restore fails: below -dbg 1 the test ends
        // there; from -dbg 1 on, the later vectors of that register save and
        // restore the test value.
        {"velmora", {"embeddedDiag"}, "hilSetMMIData obj=8 kind=14 ", 4, {{"post_status", 1}}},
        {"velmora", {"embeddedDiag", "-dbg", "1"}, "hilSetMMIData obj=8 kind=14 ", 4,
         {{"post_status", 1}}},
        // The reset exercise cannot read the control register: it works from
        // a cleared byte.
        {"quendel", {"embeddedDiag"}, "sysctrl_get_mmi cmd=0 ", 1, {{"control", 0x00}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + sweep::join(c.argv) + ": " + c.call);
        boardsim::Board fresh;
        ASSERT_TRUE(boardsim::makeBoard(c.type, fresh));
        Plan plan(fresh, c.argv);
        const boardsim::CallLog &calls = plan.healthy().calls;
        size_t i = 0;
        for (int seen = 0; i < calls.size(); ++i)
            if (sweep::describe(calls[i]).rfind(c.call, 0) == 0 && ++seen == c.nth)
                break;
        ASSERT_LT(i, calls.size());
        sweep::Registers want = sweep::registersOf(plan.healthy());
        for (const auto &[name, value] : c.differ) {
            boardsim::RegRef r;
            ASSERT_TRUE(boardsim::findRegRef(fresh.family, name, r)) << name;
            (r.core ? want.core[r.index] : want.fam[r.index]) = value;
        }
        std::vector<sweep::Registers> got = plan.failed(i).registers;
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0] == want) << sweep::registerDiff(fresh.family, got[0], want);
    }
}

// One case per board type, named by it: sweep.FaultSweep.corvan2.
TEST(FaultSweep, corvan) { sweepBoard(BoardCase{"corvan", commandsOf(false)}); }
TEST(FaultSweep, corvan2) { sweepBoard(BoardCase{"corvan2", commandsOf(false)}); }
TEST(FaultSweep, quendel) { sweepBoard(BoardCase{"quendel", commandsOf(true)}); }
TEST(FaultSweep, velmora) { sweepBoard(BoardCase{"velmora", commandsOf(false)}); }
TEST(FaultSweep, velmora2) { sweepBoard(BoardCase{"velmora2", commandsOf(false)}); }
TEST(FaultSweep, quendel2) { sweepBoard(BoardCase{"quendel2", commandsOf(false)}); }

}  // namespace
