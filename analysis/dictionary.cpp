// Building the dictionaries: the healthy runs and the groups of cells in
// this process, then every run over the workers in rounds. A group of
// cells whose first and last cell print alike stands for all of them;
// one whose two ends differ (a dump that shows the byte, say) is halved
// until each piece's ends agree.
#include "analysis/dictionary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "analysis/field_log.h"
#include "analysis/tool_run.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

using boardsim::Board;

std::string deviceName(int image)
{
    return image == 0 ? "vpd" : "seeprom" + std::to_string(image - 1);
}

Entry cellEntry(const Dictionary &d, const CellGroup &g, ByteRanges bytes)
{
    Entry e;
    e.kind = boardsim::DefectKind::CELL;
    e.image = g.image;
    e.bit = g.bit;
    e.value = g.value;
    e.bytes = std::move(bytes);
    e.count = rangeCount(e.bytes);
    e.name = e.defect(0);
    for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family))
        if (c.image == g.image)
            e.unit = c.unit;
    e.about = deviceName(g.image) + " bit " + std::to_string(g.bit) + " stuck at " +
              std::to_string(g.value) + ", " + std::to_string(e.count) +
              (e.count == 1 ? " byte: " : " bytes: ") + rangeText(e.bytes);
    return e;
}

// One dictionary while it is built.
struct Draft {
    Dictionary d;
    SharedOutcome healthy;  // d.healthy, its output kept once
    std::vector<SharedOutcome> runs;  // by entry
    std::vector<CellGroup> groups;
    // A piece of a group still to settle: its members lo..hi (by rank in
    // the group), the outcomes of both ends once run.
    struct Piece {
        size_t group, lo, hi;
        SharedOutcome first, last;
        bool have_first = false, have_last = false;
    };
    std::vector<Piece> pending;
    std::vector<Piece> settled;
};

Job cellJob(const Draft &dr, size_t group, size_t k)
{
    const CellGroup &g = dr.groups[group];
    return {dr.d.setup.type,
            {boardsim::cellName(g.image, rangeAt(g.bytes, k), g.bit, g.value)},
            dr.d.setup.argv,
            dr.d.setup.before};
}

// Runs compare by status, their output line by line as a field log's
// lines compare (content lines as shapes, no blanks at the ends), and
// their damage. Outputs repeat their lines a great deal, so each distinct
// line is worked out once, and each distinct output.
struct Sameness {
    const ContentShapes &content;
    Outputs &texts;
    std::unordered_map<uint32_t, uint32_t> line_cache;  // a line as printed -> as compared
    std::unordered_map<uint32_t, uint32_t> text_cache;  // an output -> its lines as compared

    uint32_t line(uint32_t raw)
    {
        auto it = line_cache.find(raw);
        if (it == line_cache.end())
            it = line_cache.emplace(raw, texts.line(content.mask(cleanLine(texts.lineText(raw)))))
                     .first;
        return it->second;
    }
    // The output as compared: its lines, a line end after each.
    uint32_t text(uint32_t out)
    {
        auto it = text_cache.find(out);
        if (it != text_cache.end())
            return it->second;
        std::vector<uint32_t> ids;
        for (uint32_t raw : texts.lines(out))
            ids.push_back(line(raw));
        uint32_t t = texts.add(std::move(ids), true);
        return text_cache.emplace(out, t).first->second;
    }
    bool same(const SharedOutcome &a, const SharedOutcome &b)
    {
        return a.status == b.status && a.damage == b.damage &&
               (a.out == b.out || text(a.out) == text(b.out));
    }
};

bool prepare(const Setup &setup, Draft &dr, Outputs &texts, std::string &err,
             const DefectSet *only)
{
    Dictionary &d = dr.d;
    d.setup = setup;
    d.family = boardsim::findFamily(setup.type);
    std::vector<ImageRead> reads;
    boardsim::TestHooks hooks = readRecorder(reads);
    if (d.family == nullptr || !healthyContent(setup.type, setup.before, setup.argv, &hooks, d.healthy, d.content)) {
        err = "no board type " + setup.type;
        return false;
    }
    d.partial = only != nullptr;
    dr.healthy = {d.healthy.status, texts.add(d.healthy.out), d.healthy.damage};
    for (const boardsim::DefectInfo &x : boardsim::listDefects(d.family))
    {
        if (only != nullptr && only->singles.count(x.name) == 0)
            continue;
        Entry e;
        e.name = x.name;
        e.about = x.about;
        e.kind = x.kind;
        e.unit = x.unit;
        d.entries.push_back(std::move(e));
    }
    std::vector<size_t> sizes;
    for (const boardsim::CellDevice &c : boardsim::cellDevices(d.family)) {
        sizes.resize((size_t)c.image + 1, 0);
        sizes[(size_t)c.image] = c.size;
    }
    dr.groups = groupCells(sizes, reads);
    // The cells of a group make one run whichever of them it holds: a part
    // of it stands for its cells as the whole does.
    if (only != nullptr) {
        std::vector<CellGroup> kept;
        for (CellGroup &g : dr.groups) {
            auto it = only->cells.find({g.image, g.bit, g.value});
            if (it == only->cells.end())
                continue;
            g.bytes = rangeIntersection(g.bytes, it->second);
            if (!g.bytes.empty())
                kept.push_back(std::move(g));
        }
        dr.groups = std::move(kept);
    }
    // No read of the healthy run delivers the bytes of an unread group, so
    // a run with one of its cells is the healthy run, call for call: it
    // needs no run of its own.
    for (size_t g = 0; g < dr.groups.size(); ++g) {
        size_t last = rangeCount(dr.groups[g].bytes) - 1;
        if (dr.groups[g].read)
            dr.pending.push_back({g, 0, last, {}, {}});
        else
            dr.settled.push_back({g, 0, last, dr.healthy, dr.healthy, true, true});
    }
    return true;
}

// The jobs of a round: each pending piece's ends not yet run.
void roundJobs(std::vector<Draft> &drafts, std::vector<Job> &jobs,
               std::vector<std::pair<Draft::Piece *, bool>> &slots)
{
    for (Draft &dr : drafts) {
        for (Draft::Piece &p : dr.pending) {
            if (!p.have_first) {
                jobs.push_back(cellJob(dr, p.group, p.lo));
                slots.push_back({&p, false});
            }
            if (p.hi != p.lo && !p.have_last) {
                jobs.push_back(cellJob(dr, p.group, p.hi));
                slots.push_back({&p, true});
            }
        }
    }
}

// Parts whose ends agree settle; the others are halved for the next round.
void splitParts(Draft &dr, Sameness &same)
{
    std::vector<Draft::Piece> next;
    for (Draft::Piece &p : dr.pending) {
        if (p.hi == p.lo)
            p.last = p.first;
        p.have_first = p.have_last = true;
        if (same.same(p.first, p.last) || p.hi - p.lo <= 1) {
            if (p.hi - p.lo == 1 && !same.same(p.first, p.last)) {
                dr.settled.push_back({p.group, p.lo, p.lo, p.first, p.first, true, true});
                dr.settled.push_back({p.group, p.hi, p.hi, p.last, p.last, true, true});
            } else {
                dr.settled.push_back(p);
            }
            continue;
        }
        size_t mid = p.lo + (p.hi - p.lo) / 2;
        next.push_back({p.group, p.lo, mid, p.first, {}, true, false});
        next.push_back({p.group, mid + 1, p.hi, {}, p.last, false, true});
    }
    dr.pending = std::move(next);
}

// The settled pieces of each group, those that print alike as one entry.
void cellEntries(Draft &dr, std::vector<SharedOutcome> &runs, Sameness &same)
{
    Dictionary &d = dr.d;
    std::map<size_t, std::vector<Draft::Piece *>> by_group;
    for (Draft::Piece &p : dr.settled)
        by_group[p.group].push_back(&p);
    for (auto &[g, pieces] : by_group) {
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Draft::Piece *a, const Draft::Piece *b) { return a->lo < b->lo; });
        std::vector<std::pair<SharedOutcome *, ByteRanges>> kinds;
        for (Draft::Piece *p : pieces) {
            ByteRanges bytes = rangeSlice(dr.groups[g].bytes, p->lo, p->hi);
            auto it = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const auto &k) { return same.same(*k.first, p->first); });
            if (it == kinds.end()) {
                kinds.push_back({&p->first, std::move(bytes)});
                continue;
            }
            for (const auto &r : bytes) {
                if (!it->second.empty() && it->second.back().second + 1 == r.first)
                    it->second.back().second = r.second;
                else
                    it->second.push_back(r);
            }
        }
        for (auto &[o, bytes] : kinds) {
            d.entries.push_back(cellEntry(d, dr.groups[g], std::move(bytes)));
            runs.push_back(*o);
        }
    }
}

void makeClasses(Draft &dr, std::vector<SharedOutcome> &runs, Sameness &same)
{
    Dictionary &d = dr.d;
    std::unordered_map<uint32_t, size_t> index{{same.text(dr.healthy.out), 0}};
    std::vector<uint32_t> texts = {same.text(dr.healthy.out)};
    d.class_out = {same.texts.text(dr.healthy.out)};
    d.class_status = {d.healthy.status};
    d.members = {{}};
    for (size_t i = 0; i < runs.size(); ++i) {
        SharedOutcome &o = runs[i];
        uint32_t text = same.text(o.out);
        auto it = index.find(text);
        if (it == index.end()) {
            it = index.emplace(text, d.class_out.size()).first;
            texts.push_back(text);
            d.class_out.push_back(same.texts.text(o.out));
            d.class_status.push_back(o.status);
            d.members.emplace_back();
        }
        d.cls.push_back(it->second);
        d.members[it->second].push_back(i);
        // The class keeps the output.
        d.runs.push_back({o.status, "", std::move(o.damage)});
    }
    for (uint32_t t : texts) {
        d.class_lines.push_back(same.texts.sharedLines(t));
        d.known.insert(d.class_lines.back().begin(), d.class_lines.back().end());
    }
}

}  // namespace

void DefectSet::add(const Entry &e)
{
    if (!e.isCells()) {
        singles.insert(e.name);
        return;
    }
    ByteRanges &r = cells[{e.image, e.bit, e.value}];
    r = rangeUnion(r, e.bytes);
}

void DefectSet::unite(const DefectSet &o)
{
    singles.insert(o.singles.begin(), o.singles.end());
    for (const auto &[key, bytes] : o.cells)
        cells[key] = rangeUnion(cells[key], bytes);
}

void DefectSet::intersect(const DefectSet &o)
{
    std::set<std::string> both;
    for (const std::string &n : singles)
        if (o.singles.count(n) != 0)
            both.insert(n);
    singles = std::move(both);
    std::map<std::tuple<int, int, int>, ByteRanges> kept;
    for (const auto &[key, bytes] : cells) {
        auto it = o.cells.find(key);
        if (it == o.cells.end())
            continue;
        ByteRanges r = rangeIntersection(bytes, it->second);
        if (!r.empty())
            kept[key] = std::move(r);
    }
    cells = std::move(kept);
}

bool DefectSet::has(const Entry &e) const
{
    if (!e.isCells())
        return singles.count(e.name) != 0;
    auto it = cells.find({e.image, e.bit, e.value});
    return it != cells.end() && rangeIntersection(it->second, e.bytes) == e.bytes;
}

size_t DefectSet::count() const
{
    size_t n = singles.size();
    for (const auto &[key, bytes] : cells)
        n += rangeCount(bytes);
    return n;
}

std::string Entry::defect(size_t k) const
{
    return isCells() ? boardsim::cellName(image, rangeAt(bytes, k), bit, value) : name;
}

Setup selfTestSetup(const std::string &type, int dbg)
{
    return {type, selfTestArgv(dbg), dbg, {}};
}

Setup selfTestAgain(const std::string &type, int dbg)
{
    return {type, selfTestArgv(dbg), dbg, {selfTestArgv(dbg)}};
}

std::vector<size_t> classesAlike(const Dictionary &d, size_t cls, const Dictionary &other)
{
    std::vector<size_t> out;
    for (size_t c = 0; c < other.class_lines.size(); ++c)
        if (other.class_status[c] == d.class_status[cls] &&
            other.class_lines[c] == d.class_lines[cls])
            out.push_back(c);
    return out;
}

size_t Dictionary::defects() const
{
    size_t n = 0;
    for (const Entry &e : entries)
        n += e.count;
    return n;
}

bool buildDictionaries(const std::vector<Setup> &setups, int workers, std::vector<Dictionary> &out,
                       std::string &err, const std::function<void(size_t, size_t)> &progress,
                       size_t *made, const std::vector<const DefectSet *> *only)
{
    out.clear();
    // Every output of these dictionaries once, their lines in one table.
    WorkerPool pool(workers);
    Outputs &texts = pool.texts();
    std::vector<Draft> drafts(setups.size());
    for (size_t s = 0; s < setups.size(); ++s)
        if (!prepare(setups[s], drafts[s], texts, err, only != nullptr ? (*only)[s] : nullptr))
            return false;
    // The first round: every single defect and the ends of every group.
    std::vector<Job> jobs;
    for (Draft &dr : drafts)
        for (const Entry &e : dr.d.entries)
            jobs.push_back({dr.d.setup.type, {e.name}, dr.d.setup.argv, dr.d.setup.before});
    size_t done_before = 0;
    std::vector<std::pair<Draft::Piece *, bool>> slots;
    roundJobs(drafts, jobs, slots);
    std::vector<SharedOutcome> runs;
    std::vector<Sameness> same;
    for (Draft &dr : drafts)
        same.push_back(Sameness{dr.d.content, texts, {}, {}});
    for (bool first = true; !jobs.empty(); first = false) {
        size_t total = done_before + jobs.size();
        auto step = [&](size_t done) {
            if (progress)
                progress(done_before + done, total);
        };
        if (!pool.run(jobs, runs, err, step))
            return false;
        size_t at = 0;
        if (first) {
            for (Draft &dr : drafts)
                for (size_t i = 0; i < dr.d.entries.size(); ++i)
                    dr.runs.push_back(std::move(runs[at++]));
        }
        for (auto &[piece, last] : slots) {
            (last ? piece->last : piece->first) = std::move(runs[at++]);
            (last ? piece->have_last : piece->have_first) = true;
        }
        done_before += jobs.size();
        jobs.clear();
        slots.clear();
        for (size_t i = 0; i < drafts.size(); ++i)
            splitParts(drafts[i], same[i]);
        roundJobs(drafts, jobs, slots);
    }
    if (made != nullptr)
        *made = done_before;
    for (size_t i = 0; i < drafts.size(); ++i) {
        std::vector<SharedOutcome> all = std::move(drafts[i].runs);
        cellEntries(drafts[i], all, same[i]);
        makeClasses(drafts[i], all, same[i]);
        out.push_back(std::move(drafts[i].d));
    }
    return true;
}

}  // namespace analysis
