/*
 * Records which bytes a run reads from a board's images, then groups the stuck cells that those
 * reads cannot tell apart. The hook from readRecorder appends to the caller's vector during the
 * run; once the run is over, groupCells takes that list in its order and returns groups whose
 * bytes are ranges. The range functions work on the same form: sorted, disjoint, both ends
 * included.
 */
#include "analysis/cells.h"

#include "analysis/lines.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/hil.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

using boardsim::Board;
using boardsim::Call;

// The board's own VPD device answers the management module at its slot.
void vpdRead(const Board &b, const Call &c, std::vector<ImageRead> &reads)
{
    const int *a = c.rec.args;  // obj, unit, sel, offset, size
    // The offset is tested for a negative value before the cast to size_t, which would turn it
    // into a huge one.
    if (a[0] != SYS_HW_MMI || a[1] != 1 || a[2] != (unsigned char)b[boardsim::CoreReg::SLOT] ||
        a[3] < 0 || a[4] <= 0 || (size_t)a[3] >= b.vpd.size() || c.buf == nullptr)
        return;
    // A read that runs past the end is recorded up to the end: offset 250 and size 16 in 256 bytes
    // leave 6.
    size_t n = std::min((size_t)a[4], b.vpd.size() - (size_t)a[3]);
    reads.push_back({0, (size_t)a[3], std::vector<uint8_t>(c.buf, c.buf + n)});
}

void seepromRead(const Board &b, const Call &c, std::vector<ImageRead> &reads)
{
    const auto *req = (const sysctrl_i2c_reqtcb_t *)c.block;
    if (req == nullptr || b.family == nullptr || c.buf == nullptr)
        return;
    const sysctrl_i2c_taskcb_t &t = req->taskcb[0];
    if (t.i2c_opcode != boardsim::I2C_SEEPROM_READ)
        return;
    // The request names a device by object, unit, slave address and parameter, and all four must
    // match. The loop does not stop at a match.
    for (size_t i = 0; i < b.family->ni2c; ++i) {
        const boardsim::I2cDevice &d = b.family->i2c[i];
        if (d.chip != boardsim::I2cChip::SEEPROM || d.dev_obj != t.dev_obj ||
            d.dev_unit != t.dev_unit || d.slaveaddr != t.i2c_slaveaddr ||
            d.parameter != t.dev_parameter || d.index >= b.seeprom.size())
            continue;
        // The memory address comes high byte first: 0x01, 0x20 is 0x120. A read that starts past
        // the device's end is not recorded.
        size_t at = (size_t)t.dev_memaddr[0] << 8 | t.dev_memaddr[1];
        size_t size = b.seeprom[d.index].size();
        if (at < size)
            reads.push_back({1 + (int)d.index, at,
                             std::vector<uint8_t>(c.buf, c.buf + std::min((size_t)t.num_data,
                                                                           size - at))});
    }
}

// What groups cells: the reads that deliver the byte, and in each whether
// the stuck bit differs from what the healthy run read there.
struct Key {
    int bit, value;
    std::vector<std::pair<size_t, bool>> reads;  // read index, the bit reads differently
    // Bit and value take part in the order, so cells that differ in either never share a group,
    // even when read alike.
    bool operator<(const Key &o) const
    {
        return std::tie(bit, value, reads) < std::tie(o.bit, o.value, o.reads);
    }
};

// Bytes must arrive in rising order: 4, 5, 6, 9 become 4-6 and 9-9. A byte given twice would open
// a second range.
void addByte(ByteRanges &r, uint32_t at)
{
    if (!r.empty() && r.back().second + 1 == at)
        r.back().second = at;
    else
        r.push_back({at, at});
}

}  // namespace

boardsim::TestHooks readRecorder(std::vector<ImageRead> &reads)
{
    boardsim::TestHooks hooks;
    // The hook holds the vector by reference, so the vector must outlive the hooks. Calls with a
    // result other than 0 leave no record.
    hooks.after = [&reads](Board &b, Call &c, int &result) {
        if (result != 0)
            return false;
        if (c.is(boardsim::OP_GET_VPD))
            vpdRead(b, c, reads);
        else if (c.is(boardsim::OP_I2CSVC))
            seepromRead(b, c, reads);
        return false;
    };
    return hooks;
}

size_t rangeCount(const ByteRanges &r)
{
    size_t n = 0;
    for (const auto &[from, to] : r)
        n += (size_t)(to - from) + 1;
    return n;
}

// k counts from 0 across the ranges: in 0-3 and 8-9, k = 5 skips four bytes and gives 9. Past the
// end the last byte is returned, and an empty list gives 0, which looks like byte 0.
uint32_t rangeAt(const ByteRanges &r, size_t k)
{
    for (const auto &[from, to] : r) {
        size_t n = (size_t)(to - from) + 1;
        if (k < n)
            return from + (uint32_t)k;
        k -= n;
    }
    return r.empty() ? 0 : r.back().second;
}

ByteRanges rangeSlice(const ByteRanges &r, size_t k, size_t l)
{
    ByteRanges out;
    size_t at = 0;
    for (const auto &[from, to] : r) {
        size_t n = (size_t)(to - from) + 1;
        // at is the number of bytes before this range. For 0-3 and 8-9 with k = 2 and l = 4, the
        // first range gives 2-3 and the second 8-8. An l past the end is cut, and k above l gives
        // nothing.
        size_t lo = std::max(k, at), hi = std::min(l, at + n - 1);
        if (lo <= hi)
            out.push_back({from + (uint32_t)(lo - at), from + (uint32_t)(hi - at)});
        at += n;
    }
    return out;
}

std::string rangeText(const ByteRanges &r, size_t most)
{
    std::string out;
    char part[32];
    for (size_t i = 0; i < r.size() && i < most; ++i) {
        if (r[i].first == r[i].second)
            snprintf(part, sizeof part, "0x%03x", r[i].first);
        else
            snprintf(part, sizeof part, "0x%03x-0x%03x", r[i].first, r[i].second);
        joinTo(out, ", ", part);
    }
    // most limits ranges, not bytes: six ranges with most = 4 print four and then "and 2 more
    // ranges".
    if (r.size() > most)
        out += " and " + std::to_string(r.size() - most) + " more ranges";
    return out;
}

ByteRanges rangeUnion(const ByteRanges &a, const ByteRanges &b)
{
    ByteRanges all = a, out;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    for (const auto &r : all) {
        // Ranges that only touch are joined too: 0-3 and 4-7 become 0-7. The sum is taken in 64
        // bits because a range ending at 0xffffffff would wrap to 0. The maximum keeps 0-9 whole
        // when 2-3 follows.
        if (!out.empty() && (uint64_t)out.back().second + 1 >= r.first)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
    return out;
}

ByteRanges rangeIntersection(const ByteRanges &a, const ByteRanges &b)
{
    ByteRanges out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        uint32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
        if (lo <= hi)
            out.push_back({lo, hi});
        // The range that ends first cannot meet anything later in the other list, so it is the one
        // to leave. This holds only for sorted, disjoint input.
        if (a[i].second < b[j].second)
            ++i;
        else
            ++j;
    }
    return out;
}

std::vector<CellGroup> groupCells(const std::vector<size_t> &sizes,
                                  const std::vector<ImageRead> &reads)
{
    std::vector<CellGroup> out;
    // Each image is grouped by itself, so cells of different devices never share a group.
    for (int image = 0; image < (int)sizes.size(); ++image) {
        size_t size = sizes[(size_t)image];
        if (size == 0)
            continue;
        // Per byte: the reads that deliver it, with the byte they delivered,
        // as a number that bytes read alike share. A byte's number grows a
        // read at a time: the number of (its number so far, the read, the
        // byte delivered), so a whole device takes no list per byte.
        std::vector<uint32_t> seen(size, 0);
        // Entry 0 stands for "not read yet" and ends the walk in readsOf. Each later entry points
        // back to the number it grew from.
        std::vector<std::tuple<uint32_t, size_t, uint8_t>> step = {{0, 0, 0}};  // by number
        std::unordered_map<uint64_t, uint32_t> next;
        for (size_t r = 0; r < reads.size(); ++r) {
            const ImageRead &rd = reads[r];
            if (rd.image != image)
                continue;
            next.clear();  // a read's own steps: the numbers before it with its bytes
            for (size_t i = 0; i < rd.bytes.size() && rd.offset + i < size; ++i) {
                uint32_t &id = seen[rd.offset + i];
                // The low 8 bits hold the byte, the rest the number so far. If the first read
                // delivers 0x41 to two bytes and 0x42 to a third, the two get number 1 and the
                // third number 2.
                uint64_t k = (uint64_t)id << 8 | rd.bytes[i];
                // The new step must store the old number before id, a reference into seen, is
                // overwritten below.
                auto [it, fresh] = next.emplace(k, (uint32_t)step.size());
                if (fresh)
                    step.push_back({id, r, rd.bytes[i]});
                id = it->second;
            }
        }
        // The reads of a number, in order.
        auto readsOf = [&](uint32_t id) {
            // The chain runs from the latest read to the first, hence the reversal.
            std::vector<std::pair<size_t, uint8_t>> out;
            for (; id != 0; id = std::get<0>(step[id]))
                out.push_back({std::get<1>(step[id]), std::get<2>(step[id])});
            std::reverse(out.begin(), out.end());
            return out;
        };
        // Bytes read alike share their keys: each is worked out once.
        std::unordered_map<uint32_t, std::vector<size_t>> key_of;
        std::map<Key, size_t> key_ids;
        std::vector<CellGroup> groups;
        const std::vector<size_t> *keys = nullptr;
        for (size_t at = 0; at < size; ++at) {
            // Neighbours with the same number reuse the last lookup. The pointer stays good while
            // key_of grows, since an unordered_map does not move its elements.
            if (at == 0 || seen[at] != seen[at - 1]) {
                auto [it, fresh] = key_of.emplace(seen[at], std::vector<size_t>());
                if (fresh) {
                    std::vector<std::pair<size_t, uint8_t>> delivered = readsOf(seen[at]);
                    // Counts through 8 bits times 2 values: bv = 5 is bit 2 stuck at 1.
                    for (int bv = 0; bv < 16; ++bv) {
                        Key k{bv / 2, bv % 2, {}};
                        for (const auto &[r, byte] : delivered)
                            k.reads.push_back({r, (byte >> k.bit & 1) != k.value});
                        // Different numbers can still meet in one key: bytes read as 0x00 and 0x08
                        // share their groups for bit 2 but not for bit 3.
                        auto [kt, added] = key_ids.emplace(k, groups.size());
                        // With no reads the key's list is empty, so the unread bytes of an image
                        // share one group per bit and value.
                        if (added)
                            groups.push_back({image, k.bit, k.value, {}, !k.reads.empty()});
                        it->second.push_back(kt->second);
                    }
                }
                keys = &it->second;
            }
            for (size_t g : *keys)
                addByte(groups[g].bytes, (uint32_t)at);
        }
        // Sorting has to wait until the bytes are filled in, because key_of holds indices into
        // groups. Each group has a first byte by then, since a group is made only for a byte that
        // joins it at once.
        std::stable_sort(groups.begin(), groups.end(), [](const CellGroup &a, const CellGroup &b) {
            return std::tie(a.bit, a.value, a.bytes[0].first) <
                   std::tie(b.bit, b.value, b.bytes[0].first);
        });
        out.insert(out.end(), std::make_move_iterator(groups.begin()),
                   std::make_move_iterator(groups.end()));
    }
    return out;
}

}  // namespace analysis
