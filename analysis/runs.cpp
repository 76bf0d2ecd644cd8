#include "analysis/runs.h"

#include <cstdio>
#include <cstring>

#include "analysis/lines.h"
#include "analysis/tool_run.h"
#include "platform/sim/model/defects.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

using boardsim::Board;

// Damage is what the run changed of what a healthy run leaves as it
// found it: a register or image byte a healthy run changes too (a fixture
// byte, say) is the test's own doing, whatever value it ends at.
void registerDamage(const Board &before, const Board &after, const HealthyRun &h,
                    std::vector<std::string> &damage)
{
    for (const boardsim::RegRef &r : boardsim::regRefsOf(before.family)) {
        if (r.def->bits == 0 || regAt(h.before, r) != regAt(h.after, r))
            continue;  // a switch of the model, or a register the test changes
        long long was = regAt(before, r), got = regAt(after, r);
        if (got != was)
            damage.push_back(std::string(r.def->name) + "=" + std::to_string(got) + " (was " +
                             std::to_string(was) + ")");
    }
}

void imageDamage(const std::string &name, const boardsim::Image &was,
                 const boardsim::Image &after, const boardsim::Image &h0,
                 const boardsim::Image &h1, std::vector<std::string> &damage)
{
    size_t n = was.size();
    if (after.size() != n || h0.size() != n || h1.size() != n ||
        (n > 0 && memcmp(after.data(), was.data(), n) == 0))
        return;  // the common case, at memory speed
    const uint8_t *a = after.data(), *w = was.data(), *x = h0.data(), *y = h1.data();
    size_t bytes = 0, first = 0;
    for (size_t i = 0; i < n; ++i)
        if (x[i] == y[i] && a[i] != w[i] && bytes++ == 0)
            first = i;
    if (bytes > 0) {
        char line[96];
        snprintf(line, sizeof line, "%s: %zu bytes changed from 0x%03zx", name.c_str(), bytes,
                 first);
        damage.push_back(line);
    }
}

std::vector<std::string> damageOf(const Board &before, const Board &after, const HealthyRun &h)
{
    std::vector<std::string> damage;
    registerDamage(before, after, h, damage);
    imageDamage("vpd", before.vpd, after.vpd, h.before.vpd, h.after.vpd, damage);
    for (size_t i = 0; i < before.seeprom.size() && i < h.before.seeprom.size(); ++i)
        imageDamage("seeprom" + std::to_string(i), before.seeprom[i], after.seeprom[i],
                    h.before.seeprom[i], h.after.seeprom[i], damage);
    return damage;
}

}  // namespace

std::vector<std::string> selfTestArgv(int dbg)
{
    return {"embeddedDiag", "-dbg", std::to_string(dbg)};
}

void runCommands(Board &board, const Commands &commands, const boardsim::TestHooks *hooks)
{
    for (const std::vector<std::string> &argv : commands)
        runTool(board, argv, hooks);
}

bool healthyRun(const std::string &type, const Commands &before,
                const std::vector<std::string> &argv, HealthyRun &out)
{
    if (!boardsim::makeBoard(type, out.fresh))
        return false;
    out.before = out.fresh;
    runCommands(out.before, before);
    out.after = out.before;
    ToolRun r = runTool(out.after, argv);
    out.outcome.status = r.status;
    out.outcome.out = std::move(r.out);
    return true;
}

Outcome runJob(const Job &job, const HealthyRun &healthy, boardsim::CallLog *calls)
{
    // The two boards of a job, kept from job to job: assigning a board
    // keeps the buffers of its images and its call log, where a fresh copy
    // allocates them anew and clears them, which costs a Quendel run more
    // than the run itself.
    static Board *boards = new Board[2];
    Board &before = boards[0], &b = boards[1];
    Outcome o;
    before = healthy.fresh;
    std::string err;
    if (!boardsim::setDefects(before, job.defects, err)) {
        o.out = "(" + err + ")\n";
        return o;
    }
    boardsim::settleDefects(before);
    runCommands(before, job.before);
    before.calls.clear();  // a run starts its own: none to copy
    b = before;
    ToolRun r = runTool(b, job.argv);
    o.status = r.status;
    o.out = std::move(r.out);
    o.damage = damageOf(before, b, healthy);
    if (calls != nullptr)
        *calls = b.calls;
    return o;
}

bool healthyContent(const std::string &type, const Commands &before,
                    const std::vector<std::string> &argv, const boardsim::TestHooks *hooks,
                    Outcome &healthy, ContentShapes &content)
{
    Board a, b;
    if (!boardsim::makeBoard(type, a))
        return false;
    // Every byte of every device complemented: like the healthy board in
    // all but what its memory holds.
    b = a;
    for (uint8_t &x : b.vpd)
        x = (uint8_t)~x;
    for (boardsim::Image &img : b.seeprom)
        for (uint8_t &x : img)
            x = (uint8_t)~x;
    runCommands(a, before, hooks);
    runCommands(b, before);
    ToolRun ra = runTool(a, argv, hooks), rb = runTool(b, argv);
    content = contentShapes(splitLines(ra.out), splitLines(rb.out));
    healthy.status = ra.status;
    healthy.out = std::move(ra.out);
    return true;
}

std::string firstFailedStep(int status, const std::string &out)
{
    if (status == 0)
        return "";
    const std::string pre = "Embedded ", post = " Failed";
    for (const std::string &line : splitLines(out)) {
        if (line.size() > pre.size() + post.size() && line.compare(0, pre.size(), pre) == 0 &&
            line.compare(line.size() - post.size(), post.size(), post) == 0)
            return line.substr(pre.size(), line.size() - pre.size() - post.size());
    }
    return "board identification";
}

}  // namespace analysis
