#include "sweep_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "analysis/tool_run.h"
#include "platform/hil.h"
#include "platform/sim/session/session.h"
#include "vpd_e2e_support.h"

namespace sweep {

std::vector<Image> imagesOf(const boardsim::Board &b)
{
    std::vector<Image> out;
    if (!b.vpd.empty())
        out.push_back(b.vpd);
    for (const Image &s : b.seeprom)
        out.push_back(s);
    return out;
}

Outcome runOn(const boardsim::Board &fresh, const std::vector<std::string> &argv,
              const boardsim::Script &script, const boardsim::Script &after)
{
    boardsim::Board board = fresh;
    boardsim::TestHooks hooks{script, after};
    analysis::ToolRun run = analysis::runTool(board, argv, &hooks);
    Outcome o;
    o.status = run.status;
    o.out = std::move(run.out);
    o.calls = board.calls;
    o.images = imagesOf(board);
    o.core = board.core;
    o.fam = board.fam;
    return o;
}

// ---- the data file ----------------------------------------------------------

namespace {

struct DataLine {
    unsigned addr;
    std::vector<uint8_t> bytes;
};

const DataLine data_lines[] = {
    {0x10, {0x42, 0x43, 0x44}},
    {0x20, {0x01}},
};

}  // namespace

const std::string &dataText()
{
    static const std::string text = [] {
        std::string t = "; a few bytes of each device\n";
        char word[16];
        for (const DataLine &l : data_lines) {
            snprintf(word, sizeof word, "%x:", l.addr);
            t += word;
            for (uint8_t b : l.bytes) {
                snprintf(word, sizeof word, " %02x", b);
                t += word;
            }
            t += "\n";
        }
        return t;
    }();
    return text;
}

bool dataNames(size_t addr)
{
    for (const DataLine &l : data_lines)
        if (addr >= l.addr && addr < l.addr + l.bytes.size())
            return true;
    return false;
}

// ---- reading the healthy run ------------------------------------------------

namespace {

long long argOf(const boardsim::CallRecord &r, const char *name)
{
    int i = boardsim::opArgIndex(r.op, name);
    return i >= 0 && i < boardsim::MAX_OP_ARGS ? r.args[i] : -1;
}

Access accessOf(const boardsim::CallRecord &r, int slot, bool has_vpd)
{
    using namespace boardsim;
    Access a;
    if (r.op == OP_GET_VPD || r.op == OP_SET_VPD) {
        if (argOf(r, "sel") != slot)
            return a;
        a.dir = r.op == OP_GET_VPD ? Dir::Read : Dir::Write;
        a.dev = 0;
        a.offset = (size_t)argOf(r, "offset");
        a.len = (size_t)argOf(r, "size");
        return a;
    }
    if (r.op != OP_I2CSVC)
        return a;
    long long opcode = argOf(r, "i2c_opcode");
    if (opcode != I2C_SEEPROM_READ && opcode != I2C_SEEPROM_WRITE)
        return a;
    a.dir = opcode == I2C_SEEPROM_READ ? Dir::Read : Dir::Write;
    a.dev = (has_vpd ? 1 : 0) + (int)argOf(r, "dev_unit");
    a.i2c = true;
    a.offset = (size_t)argOf(r, "dev_memaddr");
    a.len = (size_t)argOf(r, "num_data");
    return a;
}

bool continues(const Access &prev, const Access &a)
{
    return prev.dir == a.dir && prev.dev == a.dev && prev.offset + prev.len == a.offset;
}

}  // namespace

Plan::Plan(const boardsim::Board &fresh, const std::vector<std::string> &argv)
    : argv_(argv), before_(imagesOf(fresh)), family_(fresh.family), has_vpd_(!fresh.vpd.empty()),
      hw_(fresh.hw), regs_before_{fresh.core, fresh.fam}
{
    int slot = (int)(unsigned char)fresh[boardsim::CoreReg::SLOT];
    bool has_vpd = has_vpd_;
    // The bytes each write hands over, seen before the model takes them;
    // what every call handed over, to make it again; and the registers as
    // each call found them.
    struct Seen {
        std::vector<Image> wrote;
        std::vector<std::vector<uint8_t>> input;
        std::vector<Registers> regs;
    };
    auto seen = std::make_shared<Seen>();
    boardsim::Script record = [seen, slot, has_vpd](boardsim::Board &b, boardsim::Call &c, int &) {
        Access a = accessOf(c.rec, slot, has_vpd);
        Image bytes;
        if (a.dir == Dir::Write && c.buf != nullptr && c.len > 0)
            bytes.assign(c.buf, c.buf + c.len);
        seen->wrote.push_back(std::move(bytes));
        std::vector<uint8_t> in;
        if (c.block != nullptr)
            in.assign((const uint8_t *)c.block, (const uint8_t *)c.block + sizeof(sysctrl_i2c_reqtcb_t));
        else if (c.buf != nullptr && c.len > 0)
            in.assign(c.buf, c.buf + c.len);
        seen->input.push_back(std::move(in));
        seen->regs.push_back({b.core, b.fam});
        return false;
    };
    healthy_ = runOn(fresh, argv, record, nullptr);
    std::vector<Image> *wrote = &seen->wrote;
    EXPECT_EQ(wrote->size(), healthy_.calls.size()) << "the script saw other calls than were traced";
    input_ = std::move(seen->input);
    for (size_t j = 1; j < seen->regs.size(); ++j)
        regs_after_.push_back(seen->regs[j]);
    regs_after_.push_back(registersOf(healthy_));

    // Cut the device accesses into transfers.
    int transfers = 0;
    first_write_ = healthy_.calls.size();
    for (size_t i = 0; i < healthy_.calls.size(); ++i) {
        Step s;
        s.a = accessOf(healthy_.calls[i], slot, has_vpd);
        if (i < wrote->size())
            s.wrote = std::move((*wrote)[i]);
        if (s.a.dir != Dir::None) {
            bool same = i > 0 && continues(steps_[i - 1].a, s.a);
            s.transfer = same ? steps_[i - 1].transfer : transfers++;
        }
        if (s.a.dir == Dir::Write && first_write_ == healthy_.calls.size())
            first_write_ = i;
        steps_.push_back(std::move(s));
    }

    // Give each transfer its part, device by device.
    std::vector<Role> role((size_t)transfers, Role::Other);
    for (size_t d = 0; d < before_.size(); ++d) {
        std::vector<int> order;  // the device's transfers, first chunk's order
        std::vector<Dir> dir;
        for (const Step &s : steps_)
            if (s.a.dev == (int)d && (order.empty() || order.back() != s.transfer)) {
                order.push_back(s.transfer);
                dir.push_back(s.a.dir);
            }
        int last_write = -1;
        for (size_t k = 0; k < order.size(); ++k)
            if (dir[k] == Dir::Write)
                last_write = (int)k;
        if (last_write < 0)
            continue;  // only reads: nothing on the device depends on them
        role[(size_t)order[(size_t)last_write]] = Role::Final;
        if (dir[0] == Dir::Read)
            role[(size_t)order[0]] = Role::Source;
        for (int k = 1; k < last_write; ++k)
            role[(size_t)order[(size_t)k]] = dir[(size_t)k] == Dir::Write ? Role::Pattern : Role::Check;
    }
    for (Step &s : steps_)
        if (s.transfer >= 0)
            s.role = role[(size_t)s.transfer];

    learnHooks(fresh);
    learnCarries();
    Registers again = replayRegisters(0, false, {}, false);
    EXPECT_TRUE(again == registersOf(healthy_))
        << "the healthy calls made again leave other registers than the run: "
        << registerDiff(family_, again, registersOf(healthy_));
}

std::vector<Image> Plan::replay(const std::function<bool(size_t)> &skip) const
{
    std::vector<Image> images = before_;
    for (size_t j = 0; j < steps_.size(); ++j) {
        const Step &s = steps_[j];
        if (s.a.dir != Dir::Write || skip(j))
            continue;
        Image &img = images[(size_t)s.a.dev];
        for (size_t k = 0; k < s.wrote.size() && s.a.offset + k < img.size(); ++k)
            img[s.a.offset + k] = s.wrote[k];
    }
    return images;
}

// ---- the registers ------------------------------------------------------------

namespace {

// The calls that can change a register. VPD transfers, the SEEPROMs and
// the identification reads change none.
bool replayable(const boardsim::CallRecord &r)
{
    using namespace boardsim;
    switch (r.op) {
    case OP_GET_MMI:
    case OP_SET_MMI:
    case OP_GET_MMI_DATA:
    case OP_SET_MMI_DATA:
        return true;
    case OP_I2CSVC:
        return r.args[2] == I2C_IOX_READ || r.args[2] == I2C_IOX_WRITE;
    default:
        return false;
    }
}

bool writesRegister(const boardsim::CallRecord &r)
{
    using namespace boardsim;
    return r.op == OP_SET_MMI || r.op == OP_SET_MMI_DATA ||
           (r.op == OP_I2CSVC && r.args[2] == I2C_IOX_WRITE);
}

// Makes a healthy call again with the bytes it handed over then; returns
// the first byte the buffer then holds (what a read delivered).
uint8_t replayCall(sysModHandle_t *h, const boardsim::CallRecord &r, std::vector<uint8_t> bytes)
{
    using namespace boardsim;
    bool by_code = r.op == OP_GET_MMI || r.op == OP_SET_MMI;
    bytes.resize(std::max({bytes.size(), (size_t)8, by_code ? (size_t)r.args[1] : 0}));
    unsigned char *buf = bytes.data();
    switch (r.op) {
    case OP_GET_MMI:
        sysctrl_get_mmi(h, (sys_mmi_cmd_t)r.args[0], buf, r.args[1]);
        break;
    case OP_SET_MMI:
        sysctrl_set_mmi(h, (sys_mmi_cmd_t)r.args[0], buf, r.args[1]);
        break;
    case OP_GET_MMI_DATA: {
        int count = r.args[2];
        hilGetMMIData(h, (sysCtrlObjType_e)r.args[0], (mmi_data_types_t)r.args[1], &count, buf);
        break;
    }
    case OP_SET_MMI_DATA:
        hilSetMMIData(h, (sysCtrlObjType_e)r.args[0], (mmi_data_types_t)r.args[1], r.args[2], buf);
        break;
    case OP_I2CSVC: {
        sysctrl_i2c_reqtcb_t block;
        memcpy(&block, buf, sizeof block);
        sysctrl_reqt_i2csvc(h, &block);
        return block.taskcb[0].data.u8data[0];
    }
    default:
        break;
    }
    return buf[0];
}

// A board of the plan's family opened in memory, its registers set by the
// caller; its images are left empty, as no call made on it reaches them.
class ReplayBoard {
public:
    ReplayBoard(const boardsim::Family *f, const boardsim::DefectMasks &hw)
    {
        board_.family = f;
        board_.hw = hw;
    }
    ~ReplayBoard()
    {
        if (open_) {
            sysModClose(&h_);
            boardsim::detach();
        }
    }
    void set(const Registers &r)
    {
        board_.core = r.core;
        board_.fam = r.fam;
    }
    Registers regs() const { return {board_.core, board_.fam}; }
    uint8_t make(const boardsim::CallRecord &r, const std::vector<uint8_t> &bytes)
    {
        if (!open_) {
            boardsim::attach(&board_);
            open_ = true;
            EXPECT_EQ(sysModInit(&h_), 0);
        }
        return replayCall(h_, r, bytes);
    }

private:
    boardsim::Board board_;
    sysModHandle_t *h_ = nullptr;
    bool open_ = false;  // attached, and opened unless that failed
};

bool isControl(const boardsim::CallRecord &r)
{
    using namespace boardsim;
    return (r.op == OP_GET_MMI || r.op == OP_SET_MMI) && r.args[0] == MMI_GET_CONTROL;
}

bool isSetMmi(const boardsim::CallRecord &r, std::initializer_list<int> codes)
{
    if (r.op != boardsim::OP_SET_MMI)
        return false;
    for (int c : codes)
        if (r.args[0] == c)
            return true;
    return false;
}

// The Quendel reset exercise's own bit of the control byte.
constexpr uint8_t CONTROL_RESET_ENABLE = 0x01;

bool stoppedBy(const Plan::Stops &st, size_t j)
{
    for (const Span &s : st.spans)
        if (s.has(j))
            return true;
    return false;
}

}  // namespace

// The self-test's hooks, run in the sequencer's order on a copy of the
// board, with the settings the command's options give: which calls of the
// healthy run each hook made.
void Plan::learnHooks(const boardsim::Board &fresh)
{
    const boardsim::CallLog &calls = healthy_.calls;
    hook_of_.assign(calls.size(), -1);
    role_.assign(calls.size(), REG_OTHER);
    if (argv_[0] != "embeddedDiag")
        return;
    embeddedResetSettings();
    std::vector<std::string> words = argv_;
    std::vector<char *> ptrs;
    for (std::string &w : words)
        ptrs.push_back(w.data());
    for (int k = 1; k < (int)ptrs.size(); ++k) {
        if (strncmp(ptrs[(size_t)k], "-vpdinit", 7) == 0)
            vpdInit = 1;
        else if (strncmp(ptrs[(size_t)k], "-dbg", 4) == 0)
            embeddedParseDbg((int)ptrs.size(), ptrs.data(), &k);
    }
    dbg_ = dbg;
    using Part = board_hook_t board_function_t::*;
    static const Part parts[4][3] = {
        {&board_function_t::pre_iocard_setup, &board_function_t::iocard_check,
         &board_function_t::post_iocard_setup},
        {&board_function_t::pre_vpd_setup, &board_function_t::vpd_test_func,
         &board_function_t::post_vpd_setup},
        {&board_function_t::pre_i2c_setup, &board_function_t::ic2_test_func,
         &board_function_t::post_i2c_setup},
        {&board_function_t::pre_mmi_setup, &board_function_t::mmi_test_func,
         &board_function_t::post_mmi_setup},
    };
    boardsim::Board b = fresh;
    boardsim::attach(&b);
    diagtest::captureStdout([&] {
        sysModHandle_t *h = nullptr;
        if (sysModInit(&h) != 0)
            return;
        if (embeddedBoardTypeCheck(h) == 0) {
            for (int step = 0; step < 4; ++step) {
                size_t first_hook = hooks_.size();
                size_t step_first = b.calls.size();
                for (Part part : parts[step]) {
                    board_hook_t fn = opt_handle->*part;
                    if (fn == nullptr)
                        continue;
                    size_t first = b.calls.size();
                    EXPECT_EQ(fn(h), 0) << "a hook of the healthy self-test failed";
                    hooks_.push_back({step, fn, {first, b.calls.size()}, {}, false});
                }
                for (size_t k = first_hook; k < hooks_.size(); ++k)
                    hooks_[k].step_calls = {step_first, b.calls.size()};
            }
        }
        sysModClose(&h);
    });
    boardsim::detach();
    EXPECT_EQ(boardsim::traceText(b.calls), boardsim::traceText(calls))
        << "the hooks run one by one made other calls than the self-test";
    for (size_t k = 0; k < hooks_.size(); ++k)
        for (size_t j = hooks_[k].calls.first; j < hooks_[k].calls.end && j < calls.size(); ++j)
            hook_of_[j] = (int)k;

    // Each vector of the Velmora I2C test reads its stimulus register into
    // the test's one save buffer first, and writes it twice: the stimulus,
    // then what the buffer holds.
    for (HookRun &h : hooks_) {
        if (h.fn != velmoraI2cTest)
            continue;
        h.restores = true;
        std::map<int, int> seen;  // by stimulus kind: its reads and writes since its last restore
        for (size_t j = h.calls.first; j < h.calls.end; ++j)
            if (calls[j].op == boardsim::OP_SET_MMI_DATA)
                seen[calls[j].args[1]] = 0;
        for (size_t j = h.calls.first; j < h.calls.end; ++j) {
            const boardsim::CallRecord &r = calls[j];
            if ((r.op != boardsim::OP_GET_MMI_DATA && r.op != boardsim::OP_SET_MMI_DATA) ||
                seen.count(r.args[1]) == 0)
                continue;
            int &n = seen[r.args[1]];
            bool write = r.op == boardsim::OP_SET_MMI_DATA;
            role_[j] = n == 0 && !write ? REG_SAVE : role_[j];
            ++n;
            if (write && n > 2) {
                role_[j] = REG_RESTORE;
                n = 0;
            }
        }
    }
}

// Each register write made again with bit 0 of its byte flipped: the bits
// a stuck bit carried into that write would flip, summed from each call to
// the end of the run.
void Plan::learnCarries()
{
    const boardsim::CallLog &calls = healthy_.calls;
    carried_from_.assign(calls.size() + 1, Registers{});
    ReplayBoard b(family_, hw_);
    for (size_t j = calls.size(); j-- > 0;) {
        Registers &sum = carried_from_[j];
        sum = carried_from_[j + 1];
        if (!writesRegister(calls[j]) || input_[j].empty())
            continue;
        std::vector<uint8_t> bytes = input_[j];
        size_t at = calls[j].op == boardsim::OP_I2CSVC
                        ? offsetof(sysctrl_i2c_reqtcb_t, taskcb) + offsetof(sysctrl_i2c_taskcb_t, data)
                        : 0;
        bytes[at] ^= 0x01;
        b.set(j == 0 ? regs_before_ : regs_after_[j - 1]);
        b.make(calls[j], bytes);
        Registers got = b.regs();
        for (size_t k = 0; k < got.core.size(); ++k)
            sum.core[k] |= got.core[k] ^ regs_after_[j].core[k];
        for (size_t k = 0; k < got.fam.size(); ++k)
            sum.fam[k] |= got.fam[k] ^ regs_after_[j].fam[k];
    }
}

// Inside its hook, what a failed call keeps from being made.
Span Plan::hookStops(const HookRun &h, size_t i) const
{
    const boardsim::CallLog &calls = healthy_.calls;
    Span rest{i + 1, h.calls.end};
    // Below -dbg 1 the Velmora tests end at their first failure; from it on
    // every step is made.
    if (h.fn == velmoraPreVPDSetup || h.fn == velmoraI2cTest || h.fn == velmoraMMITest)
        return dbg_ < 1 ? rest : Span{};
    // The reset exercise goes on after a failed access of the control
    // register; a failed expander access ends the test.
    if (h.fn == quendelMMITest)
        return isControl(calls[i]) ? Span{} : rest;
    if (h.fn == corvanI2cTest) {
        // Each bus test is its select, its work and its deselect: a failed
        // select ends it, a failed access of its work ends the work (its
        // registers not restored) but the bus is deselected; a VPD probe
        // that does not answer is only a mismatch.
        size_t sel = i, desel = i;
        while (sel > h.calls.first &&
               !isSetMmi(calls[sel], {MMI_SET_I2C_A_SELECT, MMI_SET_I2C_B_SELECT}))
            --sel;
        while (desel + 1 < h.calls.end &&
               !isSetMmi(calls[desel], {MMI_CLEAR_I2C_A_SELECT, MMI_CLEAR_I2C_B_SELECT}))
            ++desel;
        if (i == sel)
            return {i + 1, desel + 1};
        if (i == desel || calls[i].op == boardsim::OP_GET_VPD)
            return {};
        return {i + 1, desel};
    }
    return rest;
}

Plan::Stops Plan::stopsOf(size_t i) const
{
    const boardsim::CallLog &calls = healthy_.calls;
    Stops st;
    if (calls[i].result != 0)
        return st;  // it failed in the healthy run too
    int k = hook_of_[i];
    if (k < 0 || hooks_[(size_t)k].step == 0) {
        // Opening, identification, the IO card step, or a command other
        // than the self-test: nothing more is done but the close.
        size_t close = calls.back().op == boardsim::OP_SYSMOD_CLOSE ? calls.size() - 1 : calls.size();
        if (i + 1 < close)
            st.spans.push_back({i + 1, close});
        return st;
    }
    const HookRun &h = hooks_[(size_t)k];
    Span in = hookStops(h, i);
    if (in.first < in.end)
        st.spans.push_back(in);
    // A failed pre-setup skips its step's test and post-setup, a failed test
    // its post-setup. A failed control access fails nothing.
    bool fails = !(h.fn == quendelMMITest && isControl(calls[i]));
    if (fails && h.calls.end < h.step_calls.end)
        st.spans.push_back({h.calls.end, h.step_calls.end});
    if (h.fn == corvanPreVPDSetup && i < h.calls.first + 2) {
        // Without both readings of the guard the post-I2C hook has nothing
        // to put back and does nothing.
        for (const HookRun &g : hooks_)
            if (g.fn == corvanPostI2cSetup)
                st.spans.push_back(g.calls);
    }
    if (h.fn == quendelMMITest && calls[i].op == boardsim::OP_GET_MMI && isControl(calls[i])) {
        bool first = true;
        for (size_t j = h.calls.first; j < i; ++j)
            first = first && !isControl(calls[j]);
        // Without a reading the exercise works from a cleared byte.
        st.cleared_control = first;
    }
    return st;
}

// A stuck read that the tool notices, at that read or at a later call of
// its hook that compares what it read (the call after which the run's calls
// part from the healthy run's). The Velmora tests below -dbg 1 end there,
// as at a failed call; the other tests count a mismatch and go on. Either
// way the test failed. A wrong ID or IO card byte ends the command.
Plan::Stops Plan::noticedStops(size_t i, const boardsim::CallLog &rerun) const
{
    const boardsim::CallLog &calls = healthy_.calls;
    int k = hook_of_[i];
    if (k < 0 || hooks_[(size_t)k].step == 0)
        return stopsOf(i);
    const HookRun &h = hooks_[(size_t)k];
    size_t m = i;
    while (m + 1 < calls.size() && m + 1 < rerun.size() && calls[m + 1].op == rerun[m + 1].op &&
           std::equal(calls[m + 1].args, calls[m + 1].args + boardsim::MAX_OP_ARGS, rerun[m + 1].args))
        ++m;
    Stops st;
    bool velmora = h.fn == velmoraPreVPDSetup || h.fn == velmoraI2cTest || h.fn == velmoraMMITest;
    if (velmora && dbg_ < 1 && m + 1 < h.calls.end)
        st.spans.push_back({m + 1, h.calls.end});
    if (h.calls.end < h.step_calls.end)
        st.spans.push_back({h.calls.end, h.step_calls.end});
    return st;
}

// The registers after the healthy calls from i on, those in `stops` left
// out, call i itself made or not. Once nothing more is left out and the
// registers are where the healthy run had them, the rest goes as it went.
Registers Plan::replayRegisters(size_t i, bool made, const Stops &stops, bool converge) const
{
    const boardsim::CallLog &calls = healthy_.calls;
    size_t last_stop = i + 1;
    for (const Span &s : stops.spans)
        if (s.first < s.end)
            last_stop = std::max(last_stop, s.end);
    if (stops.cleared_control && hook_of_[i] >= 0)
        last_stop = std::max(last_stop, hooks_[(size_t)hook_of_[i]].calls.end);
    // A restore writes back the save buffer: what the last save read, or,
    // where that save failed, what the buffer held before (0 when the test
    // starts). Inside such a test the rest is made again in any case.
    uint8_t saved = 0;
    if (hook_of_[i] >= 0 && hooks_[(size_t)hook_of_[i]].restores) {
        const Span &h = hooks_[(size_t)hook_of_[i]].calls;
        for (size_t j = h.first; j < i + (made ? 1 : 0); ++j)
            if (role_[j] == REG_SAVE && calls[j].has_data)
                saved = calls[j].data;
        last_stop = std::max(last_stop, h.end);
    }
    ReplayBoard b(family_, hw_);
    b.set(made ? regs_after_[i] : i == 0 ? regs_before_ : regs_after_[i - 1]);
    for (size_t j = i + 1; j < calls.size(); ++j) {
        if (converge && j >= last_stop && b.regs() == regs_after_[j - 1])
            return regs_after_.back();
        if (hook_of_[j] >= 0 && hooks_[(size_t)hook_of_[j]].calls.first == j)
            saved = 0;
        if (stoppedBy(stops, j) || !replayable(calls[j]))
            continue;
        std::vector<uint8_t> bytes = input_[j];
        if (stops.cleared_control && isControl(calls[j]) && calls[j].op == boardsim::OP_SET_MMI &&
            hook_of_[j] == hook_of_[i])
            bytes[0] &= CONTROL_RESET_ENABLE;
        if (role_[j] == REG_RESTORE)
            bytes[0] = saved;
        uint8_t byte = b.make(calls[j], bytes);
        if (role_[j] == REG_SAVE)
            saved = byte;
    }
    return b.regs();
}

// The saved content that the memory test shows when its restore of a
// device fails: what the device's source read delivered, with the command
// that writes it back.
std::string Plan::dumpAfterFailed(size_t i) const
{
    const Step &s = steps_[i];
    if (argv_[0] != "embeddedDiag" || s.role != Role::Final || healthy_.calls[i].result != 0)
        return "";
    size_t reach = 0;
    for (const Step &t : steps_)
        if (t.a.dev == s.a.dev && t.role == Role::Source)
            reach = std::max(reach, t.a.offset + t.a.len);
    std::string how = "vpdWrite -tfile FILE";
    if (s.a.i2c)
        how = "vpdWrite -dev " + std::to_string(s.a.dev - (has_vpd_ ? 1 : 0)) + " -tfile FILE";
    return vpde2e::SAVED_FIRST + how + "\n" + vpde2e::dumpOf(before_[(size_t)s.a.dev], 0, (unsigned)reach) +
           vpde2e::SAVED_END + "\n";
}

// A failing call: the calls before it happened as in the healthy run, the
// failing one changed nothing, and of the later writes only those happen
// that the command still makes after such a failure.
Expect Plan::failed(size_t i) const
{
    const Step &s = steps_[i];
    std::function<bool(size_t)> skip;
    if (s.a.dir == Dir::Write) {
        // A chunked or paged write stops at its failing piece; the pieces
        // before it stay written. After a pattern write the test goes on
        // (the next pass, the restore); after a final write nothing of the
        // device is left to write.
        skip = [this, i, &s](size_t j) { return j >= i && steps_[j].transfer == s.transfer; };
    } else if (s.a.dir == Dir::Read && s.role == Role::Source) {
        // Without the saved content (or the image to update) nothing is
        // written to the device: the memory test leaves it (on Quendel it
        // goes on with the next SEEPROM), vpdWrite stops.
        skip = [this, i, &s](size_t j) { return j > i && steps_[j].a.dev == s.a.dev; };
    } else if (s.a.dir == Dir::Read) {
        // A failed read-back ends its pattern pass, whose write is done;
        // the test goes on. Reads with no write after them change nothing.
        skip = [](size_t) { return false; };
    } else if (i < first_write_) {
        // Before anything was written: opening, identification, the IO
        // card step, a pre-setup hook or the slot read; each stops the
        // command or the step that would write.
        skip = [](size_t) { return true; };
    } else {
        // After the writes began, the other calls belong to other steps.
        skip = [](size_t) { return false; };
    }
    Expect e;
    e.images = replay(skip);
    e.on_success = healthy_.images;
    e.registers = {replayRegisters(i, false, stopsOf(i))};
    e.dump = dumpAfterFailed(i);
    return e;
}

// Whether the final write of a device takes the byte at addr from what its
// source read delivered. The memory test restores the saved bytes, unless
// -vpdinit makes the generic test write the fill instead (the SEEPROM test
// ignores it); vpdWrite writes back what it read except where the data
// file names the byte.
bool Plan::finalCarriesRead(const Step &s, size_t addr) const
{
    const std::string &cmd = argv_[0];
    if (cmd == "vpdWrite")
        return !dataNames(addr);
    bool vpdinit = std::find(argv_.begin(), argv_.end(), "-vpdinit") != argv_.end();
    return !(vpdinit && !s.a.i2c);
}

// A read that delivers its first byte with bit 0 flipped.
Expect Plan::stuck(size_t i, const boardsim::CallLog &rerun) const
{
    const Step &s = steps_[i];
    Expect e;
    e.images = healthy_.images;
    if (s.a.dir == Dir::Read && s.role == Role::Source) {
        // The tool keeps what the hardware read: where the final write
        // carries that byte back, the device ends with the flipped bit.
        if (finalCarriesRead(s, s.a.offset))
            e.images[(size_t)s.a.dev][s.a.offset] ^= 0x01;
    } else if (s.a.dir == Dir::Read && s.role == Role::Check) {
        // The read-back differs from the pattern. The generic test still
        // restores and runs its other pass; the SEEPROM test restores this
        // device and ends, leaving the later SEEPROMs untouched (their
        // healthy writes only restore them, so the images are the same).
        e.images = replay([this, i, &s](size_t j) { return j > i && steps_[j].a.dev != s.a.dev; });
    } else if (s.a.dir == Dir::None && i < first_write_) {
        // A register read before the first write: identification, the IO
        // card byte, the slot byte, a pre-setup check. A wrong value may
        // stop the command or the step before it writes anything (a wrong
        // slot makes every VPD transfer fail), or be a bit nobody looks at.
        e.or_before = true;
    }
    // The tool cannot tell a stuck bit from a true one: a run that exits 0
    // leaves what it read carried where the command carries it.
    e.on_success = e.images;
    // The registers: as the healthy calls leave them when the bit goes
    // unseen, or as they leave them when the tool notices it; either way
    // the bit may be carried into the writes that follow.
    Stops unseen, noticed = noticedStops(i, rerun);
    e.registers = {replayRegisters(i, true, unseen), replayRegisters(i, true, noticed)};
    e.loose = carried_from_[i + 1];
    return e;
}

// ---- the rules ------------------------------------------------------------------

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

namespace {

// "device 1: 128 bytes differ from the expected state, first at 0x0 (0xaa, not 0x12)"
std::string imageDiff(size_t d, const Image &got, const Image &want)
{
    if (got.size() != want.size())
        return "device " + std::to_string(d) + " changed size";
    size_t n = 0, first = 0;
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k] && n++ == 0)
            first = k;
    char line[160];
    snprintf(line, sizeof line, "device %zu: %zu bytes differ from the expected state, first at 0x%zx (0x%02x, not 0x%02x)",
             d, n, first, got[first], want[first]);
    return line;
}

}  // namespace

std::string registerDiff(const boardsim::Family *f, const Registers &got, const Registers &want)
{
    std::string out;
    char word[96];
    for (const boardsim::RegRef &r : boardsim::regRefsOf(f)) {
        long long g = r.core ? got.core[r.index] : got.fam[r.index];
        long long w = r.core ? want.core[r.index] : want.fam[r.index];
        if (g == w)
            continue;
        snprintf(word, sizeof word, "%s%s=0x%llx (not 0x%llx)", out.empty() ? "" : ", ", r.def->name,
                 g, w);
        out += word;
    }
    return out;
}

namespace {

Registers without(const Registers &r, const Registers &loose)
{
    Registers out = r;
    for (size_t k = 0; k < out.core.size(); ++k)
        out.core[k] &= ~loose.core[k];
    for (size_t k = 0; k < out.fam.size(); ++k)
        out.fam[k] &= ~loose.fam[k];
    return out;
}

void checkRegisters(const std::string &where, const Outcome &o, const Expect &e, const Plan &plan,
                    std::vector<std::string> &findings)
{
    if (e.registers.empty())
        return;
    Registers got = without(registersOf(o), e.loose);
    for (const Registers &want : e.registers)
        if (got == without(want, e.loose))
            return;
    findings.push_back(where + ": registers " + registerDiff(plan.family(), registersOf(o), e.registers[0]));
}

// The saved content a failed restore shows, once, and only then.
void checkDump(const std::string &where, const Outcome &o, const Expect &e,
               std::vector<std::string> &findings)
{
    size_t shown = 0;
    for (size_t at = o.out.find(vpde2e::SAVED_FIRST); at != std::string::npos;
         at = o.out.find(vpde2e::SAVED_FIRST, at + 1))
        ++shown;
    if (e.dump.empty() && shown != 0)
        findings.push_back(where + ": the saved VPD is shown, but no restore failed");
    else if (!e.dump.empty() && shown == 0)
        findings.push_back(where + ": the restore failed, but the saved VPD is not shown");
    else if (!e.dump.empty() && (shown != 1 || vpde2e::savedBlock(o.out) != e.dump))
        findings.push_back(where + ": the saved VPD shown is not the content the test saved");
}

}  // namespace

void checkRun(const std::string &where, const Outcome &o, const Expect &e, const Plan &plan,
              std::vector<std::string> &findings)
{
    const boardsim::CallLog &calls = o.calls;
    if (!calls.empty() && calls[0].op == boardsim::OP_SYSMOD_INIT && calls[0].result == 0 &&
        calls.back().op != boardsim::OP_SYSMOD_CLOSE)
        findings.push_back(where + ": the connection was left open");
    for (const std::string &line : diagtest::lines(o.out)) {
        if (isFailureLine(line) && !statusZeroAllowed(line) && o.status != 1) {
            findings.push_back(where + ": exit status " + std::to_string(o.status) + " after \"" +
                               line + "\"");
            break;
        }
    }
    bool as_expected = o.images == e.images || (e.or_before && o.images == plan.before());
    if (!as_expected) {
        for (size_t d = 0; d < o.images.size() && d < e.images.size(); ++d)
            if (o.images[d] != e.images[d])
                findings.push_back(where + ": " + imageDiff(d, o.images[d], e.images[d]));
    }
    // Success means the command did all it was to do.
    if (o.status == 0 && o.images != e.on_success)
        findings.push_back(where + ": exit status 0, but the images are not the healthy run's");
    checkRegisters(where, o, e, plan, findings);
    checkDump(where, o, e, findings);
}

std::string describe(const boardsim::CallRecord &r)
{
    char line[boardsim::TRACE_LINE_MAX];
    return std::string(line, boardsim::formatTraceLine(r, line));
}

std::string join(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

bool isRead(const boardsim::CallRecord &r)
{
    using namespace boardsim;
    if (r.op == OP_GET_VPD || r.op == OP_GET_MMI_DATA || r.op == OP_GET_IOX || r.op == OP_GET_MMI)
        return true;
    return r.op == OP_I2CSVC && (r.args[2] == I2C_IOX_READ || r.args[2] == I2C_SEEPROM_READ);
}

}  // namespace sweep
