// The fault sweep: each command on each board type is run once healthy to
// learn its platform calls, then once per call with that one call failing,
// and once per read with the read answering a stuck bit. Every rerun must
// end without a crash, close what it opened, exit 1 when it printed a
// failure, and leave every VPD image in the state that the failing call
// leads to (sweep_support.h works it out from the healthy run's calls);
// a run that exits 0 must leave the images as the healthy run did.
#include "sweep_support.h"

#include <cstdio>
#include <memory>

namespace {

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
                            plan_.stuck(i), plan_, t_.findings);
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


// One case per board type, named by it: sweep.FaultSweep.corvan2.
TEST(FaultSweep, corvan) { sweepBoard(BoardCase{"corvan", commandsOf(false)}); }
TEST(FaultSweep, corvan2) { sweepBoard(BoardCase{"corvan2", commandsOf(false)}); }
TEST(FaultSweep, quendel) { sweepBoard(BoardCase{"quendel", commandsOf(true)}); }
TEST(FaultSweep, velmora) { sweepBoard(BoardCase{"velmora", commandsOf(false)}); }
TEST(FaultSweep, velmora2) { sweepBoard(BoardCase{"velmora2", commandsOf(false)}); }
TEST(FaultSweep, quendel2) { sweepBoard(BoardCase{"quendel2", commandsOf(false)}); }

}  // namespace
