#include "sweep_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "analysis/tool_run.h"
#include "platform/sim/model.h"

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
    : argv_(argv), before_(imagesOf(fresh))
{
    int slot = (int)(unsigned char)fresh[boardsim::CoreReg::SLOT];
    bool has_vpd = !fresh.vpd.empty();
    // The bytes each write hands over, seen before the model takes them.
    auto wrote = std::make_shared<std::vector<Image>>();
    boardsim::Script record = [wrote, slot, has_vpd](boardsim::Board &, boardsim::Call &c, int &) {
        Access a = accessOf(c.rec, slot, has_vpd);
        Image bytes;
        if (a.dir == Dir::Write && c.buf != nullptr && c.len > 0)
            bytes.assign(c.buf, c.buf + c.len);
        wrote->push_back(std::move(bytes));
        return false;
    };
    healthy_ = runOn(fresh, argv, record, nullptr);
    EXPECT_EQ(wrote->size(), healthy_.calls.size()) << "the script saw other calls than were traced";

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
    return {replay(skip), false, healthy_.images};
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
Expect Plan::stuck(size_t i) const
{
    const Step &s = steps_[i];
    Expect e{healthy_.images, false, {}};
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
