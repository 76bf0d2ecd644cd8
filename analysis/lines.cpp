// The difference is Myers' greedy shortest edit script over line numbers
// (each distinct line text gets one), after the common head and tail are
// set aside: outputs of a command differ in a few places, so the search
// stays near the diagonal.
#include "analysis/lines.h"

#include <algorithm>
#include <unordered_map>

namespace analysis {

// The loop ends once at reaches the size, so a closing line end adds no empty last line:
// "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

uint32_t LineTable::add(std::string_view line)
{
    auto it = index_.find(line);
    if (it != index_.end())
        return it->second;
    lines_.emplace_back(line);
    uint32_t id = (uint32_t)(lines_.size() - 1);
    // The key views the copy kept in lines_, not the caller's text, which may be gone after the
    // call. So the line is stored first and indexed second.
    index_.emplace(std::string_view(lines_.back()), id);
    return id;
}

bool SharedLines::operator==(const SharedLines &o) const
{
    if (size() != o.size())
        return false;
    // One table gives each distinct line one number, so equal numbers mean equal lines. Two tables
    // may number the same line differently, and then the texts themselves are compared.
    if (table_ == o.table_)
        return ids_ == o.ids_;
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] != o[i])
            return false;
    return true;
}

bool SharedLines::operator==(const std::vector<std::string> &o) const
{
    if (size() != o.size())
        return false;
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] != o[i])
            return false;
    return true;
}

// Undoes Outputs::add: line ends go between the lines, and a last one only where the text had it,
// so "a" and "a\n" both come back as they were.
std::string SharedText::str() const
{
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines_[i];
    }
    if (closed_)
        out += '\n';
    return out;
}

// Splits as splitLines does, but hands the table views of text, so a line already known is not
// copied again.
uint32_t Outputs::add(const std::string &text)
{
    std::vector<uint32_t> ids;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        ids.push_back(table_->add(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    return add(std::move(ids), !text.empty() && text.back() == '\n');
}

// The numbers must come from this object's own table, by line() or the other add, since text()
// reads them back through it.
uint32_t Outputs::add(std::vector<uint32_t> lines, bool closed)
{
    auto key = std::make_pair(std::move(lines), closed);
    auto it = index_.find(key);
    if (it != index_.end())
        return it->second;
    uint32_t id = (uint32_t)texts_.size();
    // texts_ takes a copy before the index takes the key itself; the other way round it would
    // store an emptied vector.
    texts_.push_back(key);
    index_.emplace(std::move(key), id);
    return id;
}

SharedText Outputs::text(uint32_t out) const
{
    return {SharedLines(table_, texts_[out].first), texts_[out].second};
}

namespace {

enum Op : char { KEEP = '=', DROP = '-', ADD = '+' };

// The edit script from x to y, or false past `limit` edits.
bool editScript(const std::vector<int> &x, const std::vector<int> &y, size_t limit,
                std::vector<Op> &ops)
{
    const long n = (long)x.size(), m = (long)y.size(), most = n + m;
    const long dmax = std::min<long>(most, (long)limit);
    // v[off + k] is the farthest place in x reached on diagonal k, where k is the place in x less
    // the place in y. Diagonals run from -most to most and each step reads a neighbour on either
    // side, hence 2 * most + 3 places.
    std::vector<long> v(2 * (size_t)most + 3, 0);
    const long off = most + 1;
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= dmax && found < 0; ++d) {
        // Step d reads only diagonals -d - 1 to d + 1, so just those are saved, before the step
        // overwrites them. The whole of v at each step would cost far more memory on long outputs.
        trace.emplace_back(v.begin() + (off - d - 1), v.begin() + (off + d + 2));
        for (long k = -d; k <= d; k += 2) {
            // Coming from diagonal k + 1 adds a line of y and leaves the place in x; coming from k
            // - 1 drops a line of x and moves on by one. The neighbour farther along wins, a tie
            // going to the drop.
            long at = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1]))
                          ? v[off + k + 1]
                          : v[off + k - 1] + 1;
            long bt = at - k;
            while (at < n && bt < m && x[at] == y[bt]) {
                ++at;
                ++bt;
            }
            v[off + k] = at;
            if (at >= n && bt >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;
    // Back from the end: step d came from a neighbouring diagonal of step
    // d - 1 by one edit, then along its own diagonal through equal lines.
    long px = n, py = m;
    std::vector<Op> rev;
    for (long d = found; d > 0; --d) {
        const std::vector<long> &pv = trace[(size_t)d];  // v after step d - 1
        auto at = [&](long k) { return pv[(size_t)(k + d + 1)]; };
        long k = px - py;
        // This must stay the same choice as in the search above, ties included, or the way back
        // leaves the path that was found.
        bool added = k == -d || (k != d && at(k - 1) < at(k + 1));
        long prev_k = added ? k + 1 : k - 1;
        long prev_x = at(prev_k), prev_y = prev_x - prev_k;
        // from_x is the place just after the edit, where the run of equal lines began. The script
        // is built backwards, so that run is pushed before the edit.
        long from_x = added ? prev_x : prev_x + 1;
        for (; px > from_x; --px, --py)
            rev.push_back(KEEP);
        rev.push_back(added ? ADD : DROP);
        px = prev_x;
        py = prev_y;
    }
    // Step 0 lies on diagonal 0 and has no edit: what remains is equal lines from the very start.
    for (; px > 0; --px)
        rev.push_back(KEEP);
    ops.assign(rev.rbegin(), rev.rend());
    return true;
}

}  // namespace

std::vector<std::string> lineDiff(const std::vector<std::string> &a,
                                  const std::vector<std::string> &b, size_t limit)
{
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    size_t tail = 0;
    // Bounded by what the head left over, so that no line counts in both: "x" against "x", "x" has
    // a head of 1 and a tail of 0, and gives "+x".
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::unordered_map<std::string, int> ids;
    // Both sides share ids, so equal lines get equal numbers. A new line gets the count of those
    // before it; emplace leaves a known line's number as it is.
    auto number = [&](size_t from, size_t to, const std::vector<std::string> &s) {
        std::vector<int> out;
        for (size_t i = from; i < to; ++i)
            out.push_back(ids.emplace(s[i], (int)ids.size()).first->second);
        return out;
    };
    std::vector<int> x = number(head, a.size() - tail, a), y = number(head, b.size() - tail, b);
    std::vector<Op> ops;
    if (!editScript(x, y, limit, ops)) {
        // This script too uses up all of x and y, so i and j below stay within a and b.
        ops.assign(y.size(), ADD);
        ops.insert(ops.end(), x.size(), DROP);
    }
    // Between two kept lines, the added lines come before the dropped ones.
    std::vector<std::string> out, dropped;
    size_t i = head, j = head;
    auto flush = [&] {
        out.insert(out.end(), dropped.begin(), dropped.end());
        dropped.clear();
    };
    // For p, q, r against p, s, r the script of the middle is DROP, ADD: "-q" is held back, "+s"
    // goes out at once, and the flush gives "+s", "-q". The common tail prints nothing, so it is
    // not walked.
    for (Op op : ops) {
        if (op == KEEP) {
            flush();
            ++i;
            ++j;
        } else if (op == DROP) {
            dropped.push_back("-" + a[i++]);
        } else {
            out.push_back("+" + b[j++]);
        }
    }
    flush();
    return out;
}

void joinTo(std::string &out, const char *sep, const std::string &item)
{
    if (!out.empty())
        out += sep;
    out += item;
}

namespace {

bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNumberWord(const std::string &line, size_t from, size_t to)
{
    // The prefix is skipped only when something follows it; "0x" alone stays a word. No decimal
    // digit is needed: "ff" passes as a number.
    if (to - from > 2 && line[from] == '0' && (line[from + 1] == 'x' || line[from + 1] == 'X'))
        from += 2;
    for (size_t i = from; i < to; ++i) {
        char c = line[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

// Only whole words are replaced and all else is copied, blanks included: "seeprom 3: 0x1f" becomes
// "seeprom #: #", while "eth0" stays.
std::string lineShape(const std::string &line)
{
    std::string out;
    out.reserve(line.size());
    for (size_t at = 0; at < line.size();) {
        if (!isWordChar(line[at])) {
            out += line[at++];
            continue;
        }
        size_t end = at;
        while (end < line.size() && isWordChar(line[end]))
            ++end;
        if (isNumberWord(line, at, end))
            out += '#';
        else
            out.append(line, at, end - at);
        at = end;
    }
    return out;
}

namespace {

// The first word of a line as its shape has it ("#" for a number).
std::string firstWord(const std::string &line)
{
    size_t at = 0;
    while (at < line.size() && !isWordChar(line[at]))
        ++at;
    size_t end = at;
    while (end < line.size() && isWordChar(line[end]))
        ++end;
    // An empty range passes isNumberWord, so end > at keeps a line without words at "" instead of
    // "#".
    if (end > at && isNumberWord(line, at, end))
        return "#";
    return line.substr(at, end - at);
}

}  // namespace

void ContentShapes::add(const std::string &line)
{
    shapes.insert(lineShape(line));
    first_words.insert(firstWord(line));
}

std::string ContentShapes::mask(const std::string &line) const
{
    // Lines of one shape have the same first word here, so this cheaper test spares most lines the
    // work of lineShape and never turns away a content line.
    if (shapes.empty() || first_words.count(firstWord(line)) == 0)
        return line;
    std::string shape = lineShape(line);
    return shapes.count(shape) != 0 ? shape : line;
}

ContentShapes contentShapes(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    ContentShapes out;
    if (a.size() != b.size())
        return out;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        // One differing line of another shape discards the shapes gathered so far: the runs then
        // differ in more than content, and masking could hide a real difference.
        if (lineShape(a[i]) != lineShape(b[i]))
            return ContentShapes{};
        // Either line would do, as their shapes are equal.
        out.add(a[i]);
    }
    return out;
}

}  // namespace analysis
