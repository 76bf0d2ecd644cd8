// The fault sweep: each command on each board type is run once healthy to
// learn its platform calls, then once per call with that one call failing,
// and once per read with the read answering a stuck bit. Every rerun must
// end without a crash, close what it opened, exit 1 when it printed a
// failure, and leave every VPD image in a state the table below names.
#include "diag_test.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "platform/sim/model.h"

namespace {

using Image = std::vector<uint8_t>;

// ---- what a run did --------------------------------------------------------

struct Outcome {
    int status = -1;
    std::string out;
    boardsim::CallLog calls;
    std::vector<Image> images;  // vpd.bin, then the SEEPROMs
    boardsim::CoreRegs core{};
    boardsim::FamilyRegs fam{};
};

std::vector<Image> imagesOf(const boardsim::Board &b)
{
    std::vector<Image> out;
    if (!b.vpd.empty())
        out.push_back(b.vpd);
    for (const Image &s : b.seeprom)
        out.push_back(s);
    return out;
}

// One in-process run of a command, as a fresh process would start it.
Outcome runOn(const boardsim::Board &fresh, const std::vector<std::string> &argv,
              const boardsim::Script &script, const boardsim::Script &after)
{
    boardsim::Board board = fresh;
    boardsim::TestHooks hooks{script, after};
    boardsim::attach(&board, &hooks);
    Outcome o;
    o.out = diagtest::captureStdout([&] { o.status = diagtest::runMain(argv); });
    boardsim::detach();
    o.calls = board.calls;
    o.images = imagesOf(board);
    o.core = board.core;
    o.fam = board.fam;
    return o;
}

// ---- the table of documented states -----------------------------------------

// What a failed run may leave in a device: its content before the run, what
// the command was to write, or a multi-piece write stopped after some of its
// pieces: `over` written up to a piece boundary, `under` beyond it.
struct Mix {
    const char *over;
    const char *under;
};

struct CommandCase {
    std::vector<std::string> argv;  // "DATA" stands for the data file
    std::vector<Mix> partial;       // the partial writes documented for it
};

// Named contents of a device: "before", "after" (the healthy run's result),
// "AA"/"55" (the memory test's patterns), "init" (the -vpdinit fill).
Image named(const std::string &name, const Image &before, const Image &after, size_t reach)
{
    Image img = before;
    uint8_t fill = name == "AA" ? 0xAA : name == "55" ? 0x55 : name == "init" ? 0x20 : 0;
    if (name == "after")
        return after;
    if (name == "before")
        return before;
    std::fill(img.begin(), img.begin() + (std::ptrdiff_t)std::min(reach, img.size()), fill);
    return img;
}

bool documented(const Image &got, const Image &before, const Image &after, size_t piece,
                size_t reach, const std::vector<Mix> &partial)
{
    if (got == before || got == after)
        return true;
    for (const Mix &m : partial) {
        Image over = named(m.over, before, after, reach), under = named(m.under, before, after, reach);
        for (size_t k = 0; k <= got.size(); k += piece) {
            Image mix = under;
            std::copy(over.begin(), over.begin() + (std::ptrdiff_t)std::min(k, over.size()),
                      mix.begin());
            if (mix == got)
                return true;
        }
    }
    return false;
}

// Failure lines: what a user reads as "this went wrong".
bool isFailureLine(const std::string &line)
{
    std::string low = line;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    for (const char *word : {"fail", "error", "not supported", "is null", "no io card", "invalid",
                             "not available"})
        if (low.find(word) != std::string::npos)
            return true;
    return false;
}

// Lines that report a failure of a check whose command still succeeds, as
// the board tool documents them.
const char *const status_zero_lines[] = {
    "VPD area has invalid checksum",  // accepted on SEEPROMs 4 and 5
    // The Quendel IOX test: IOX 0, the reset line and the control register
    // are reported only; IOX 1 to 3 decide the result.
    "quendelMMITest: Failed compare on IOX 0,",
    "quendelMMITest: Failed compare on Reset",
    "quendelMMITest: sysctrl_get_mmi failed",
    "quendelMMITest: sysctrl_set_mmi failed",
};

bool statusZeroAllowed(const std::string &line)
{
    for (const char *text : status_zero_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- the sweep ----------------------------------------------------------------

struct BoardCase {
    const char *type;
    size_t piece;  // bytes a multi-piece VPD write moves per transfer
    size_t reach;  // bytes of a device that the memory test's patterns cover
    std::vector<CommandCase> commands;
};

struct Tally {
    int reruns = 0;
    int stuck = 0;
    int caught = 0;
    std::vector<std::string> findings;
};

std::string describe(const boardsim::CallRecord &r)
{
    char line[boardsim::TRACE_LINE_MAX];
    return std::string(line, boardsim::formatTraceLine(r, line));
}

bool isRead(const boardsim::CallRecord &r)
{
    using namespace boardsim;
    if (r.op == OP_GET_VPD || r.op == OP_GET_MMI_DATA || r.op == OP_GET_IOX || r.op == OP_GET_MMI)
        return true;
    return r.op == OP_I2CSVC && (r.args[2] == I2C_IOX_READ || r.args[2] == I2C_SEEPROM_READ);
}

class FaultSweep {
public:
    FaultSweep(const BoardCase &bc, const CommandCase &cc, Tally &t) : bc_(bc), cc_(cc), t_(t)
    {
        EXPECT_TRUE(boardsim::makeBoard(bc.type, fresh_));
        data_ = diagtest::dataFile("; a few bytes of each device\n10: 42 43 44\n20: 01\n");
        for (const std::string &w : cc.argv)
            argv_.push_back(w == "DATA" ? data_ : w);
        healthy_ = runOn(fresh_, argv_, nullptr, nullptr);
        before_ = imagesOf(fresh_);
    }

    void failEachCall()
    {
        for (size_t i = 0; i < healthy_.calls.size(); ++i) {
            auto n = std::make_shared<size_t>(0);
            boardsim::Script fail = [n, i](boardsim::Board &, boardsim::Call &, int &result) {
                if ((*n)++ != i)
                    return false;
                // Not -5: on SEEPROMs 4 and 5 that answer means a bad
                // checksum with the data delivered, not a failure.
                result = -1;
                return true;
            };
            check("call " + std::to_string(i) + " fails: " + describe(healthy_.calls[i]),
                  runOn(fresh_, argv_, fail, nullptr), true);
        }
    }

    // A stuck bit in what a read delivered: the run must show it, by its
    // status, its output or what it leaves on the board.
    void stickEachRead()
    {
        for (size_t i = 0; i < healthy_.calls.size(); ++i) {
            const boardsim::CallRecord &r = healthy_.calls[i];
            if (!isRead(r) || r.result != 0)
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
            Outcome o = runOn(fresh_, argv_, count, stick);
            std::string what = "read " + std::to_string(i) + " stuck: " + describe(r);
            // What a wrong read leads the tool to write is wrong too: only
            // the images escape the checks.
            check(what, o, false);
            ++t_.stuck;
            bool shown = o.status != healthy_.status || o.out != healthy_.out ||
                         o.images != healthy_.images || o.core != healthy_.core ||
                         o.fam != healthy_.fam;
            t_.caught += shown;
        }
    }

private:
    void check(const std::string &what, const Outcome &o, bool images)
    {
        ++t_.reruns;
        std::string where = std::string(bc_.type) + " " + join(cc_.argv) + ": " + what;
        const boardsim::CallLog &calls = o.calls;
        if (!calls.empty() && calls[0].op == boardsim::OP_SYSMOD_INIT && calls[0].result == 0 &&
            calls.back().op != boardsim::OP_SYSMOD_CLOSE)
            t_.findings.push_back(where + ": the connection was left open");
        for (const std::string &line : diagtest::lines(o.out)) {
            if (isFailureLine(line) && !statusZeroAllowed(line) && o.status != 1) {
                t_.findings.push_back(where + ": exit status " + std::to_string(o.status) +
                                      " after \"" + line + "\"");
                break;
            }
        }
        for (size_t d = 0; images && d < o.images.size(); ++d) {
            if (!documented(o.images[d], before_[d], healthy_.images[d], bc_.piece, bc_.reach,
                            cc_.partial))
                t_.findings.push_back(where + ": device " + std::to_string(d) +
                                      " left in an undocumented state");
        }
    }

    static std::string join(const std::vector<std::string> &words)
    {
        std::string out;
        for (const std::string &w : words)
            out += (out.empty() ? "" : " ") + w;
        return out;
    }

    const BoardCase &bc_;
    const CommandCase &cc_;
    Tally &t_;
    boardsim::Board fresh_;
    std::string data_;
    std::vector<std::string> argv_;
    Outcome healthy_;
    std::vector<Image> before_;
};

// The documented partial states of each kind of command: a self-test whose
// restore stopped part-way over its last pattern (on Quendel the pattern
// of the one SEEPROM being tested), a rewrite stopped part-way.
const std::vector<Mix> self_test = {{"before", "55"}, {"init", "55"}};
const std::vector<Mix> seeprom_test = {{"before", "AA"}};
const std::vector<Mix> rewrite = {{"after", "before"}};

std::vector<CommandCase> commandsOf(bool quendel)
{
    const std::vector<Mix> &self = quendel ? seeprom_test : self_test;
    std::vector<CommandCase> out = {
        {{"embeddedDiag"}, self},
        {{"embeddedDiag", "-dbg", "1"}, self},
        {{"embeddedDiag", "-vpdinit"}, self},
        {{"vpdRead"}, {}},
        {{"vpdRead", "-offset", "10", "-size", "20"}, {}},
        {{"vpdRead", "-offset", "f0", "-size", "10"}, {}},
        {{"vpdWrite", "-tfile", "DATA"}, rewrite},
        {{"vpdWrite", "-initvpd"}, rewrite},
        {{"corvanEnetSel", "0"}, {}},
        {{"corvanEnetSel", "1"}, {}},
    };
    if (quendel) {
        for (const char *dev : {"0", "2", "5"}) {
            out.push_back({{"vpdRead", "-dev", dev, "-offset", "f0", "-size", "20"}, {}});
            out.push_back({{"vpdWrite", "-dev", dev, "-tfile", "DATA"}, rewrite});
            out.push_back({{"vpdWrite", "-dev", dev, "-initvpd"}, rewrite});
        }
    }
    return out;
}

void sweep(const BoardCase &bc)
{
    Tally t;
    for (const CommandCase &cc : bc.commands) {
        FaultSweep s(bc, cc, t);
        s.failEachCall();
        s.stickEachRead();
    }
    printf("fault sweep %s: %d reruns (%d with a stuck bit, %d of them shown), %zu findings\n",
           bc.type, t.reruns, t.stuck, t.caught, t.findings.size());
    for (const std::string &f : t.findings)
        ADD_FAILURE() << f;
}

class FaultSweepTest : public ::testing::TestWithParam<BoardCase> {};

TEST_P(FaultSweepTest, EveryCallFailingAndEveryReadStuck)
{
    sweep(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FaultSweepTest,
    ::testing::Values(BoardCase{"corvan", 4096, 4096, commandsOf(false)},
                      BoardCase{"corvan2", 112, 2728, commandsOf(false)},
                      BoardCase{"quendel", 256, 128, commandsOf(true)},
                      BoardCase{"velmora", 256, 256, commandsOf(false)},
                      BoardCase{"velmora2", 112, 256, commandsOf(false)},
                      BoardCase{"quendel2", 112, 4096, commandsOf(false)}),
    [](const ::testing::TestParamInfo<BoardCase> &info) { return std::string(info.param.type); });

}  // namespace
