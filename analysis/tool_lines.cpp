// A line counts as the tool's when it ends with a line the tool prints.
// Only the last characters of a line can be such a line (none is longer
// than the longest the runs print), so finding one costs the same on a
// line of a megabyte as on a line of the tool's: reading is linear in the
// log's size.
#include "analysis/tool_lines.h"

#include <algorithm>

namespace analysis {

namespace {

constexpr size_t TAIL = 8;     // characters of a line's end looked up
constexpr size_t PIECES = 4;   // a line wrapped into at most this many pieces
constexpr size_t BETWEEN = 3;  // console lines between two pieces of one

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string tailOf(std::string_view s)
{
    return std::string(s.substr(s.size() - std::min(s.size(), TAIL)));
}

// A kernel's timestamp at s[at]: "[", blanks, digits, ".", digits, "]".
bool stampAt(std::string_view s, size_t at)
{
    if (at >= s.size() || s[at] != '[')
        return false;
    size_t i = at + 1;
    while (i < s.size() && s[i] == ' ')
        ++i;
    size_t d = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == d || i >= s.size() || s[i] != '.')
        return false;
    d = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    return i > d && i < s.size() && s[i] == ']';
}

}  // namespace

bool kernelLine(std::string_view line)
{
    for (size_t k = line.find('['); k != std::string::npos; k = line.find('[', k + 1))
        if (stampAt(line, k))
            return true;
    return false;
}

Vocabulary::Vocabulary(const std::vector<Dictionary> &ds) : dicts(ds)
{
    std::unordered_set<std::string> seen;
    for (const Dictionary &d : dicts) {
        for (const std::string &l : d.known) {
            if (l.empty())
                continue;
            first[(unsigned char)l[0]] = true;
            if (lengths.size() <= l.size())
                lengths.resize(l.size() + 1, false);
            lengths[l.size()] = true;
            for (size_t k = 1; k <= TAIL && k <= l.size(); ++k)
                tails.insert(l.substr(l.size() - k));
        }
        content.shapes.insert(d.content.shapes.begin(), d.content.shapes.end());
        content.first_words.insert(d.content.first_words.begin(), d.content.first_words.end());
        for (const SharedText &out : d.class_out)
            for (const std::string &raw : out.lines()) {
                std::string l = cleanLine(raw);
                if (l.empty() || !seen.insert(l).second)
                    continue;
                longest = std::max(longest, l.size());
                std::string shape = lineShape(l);
                for (size_t k = 1; k <= TAIL && k <= shape.size(); ++k)
                    tails.insert(shape.substr(shape.size() - k));
                shapes.insert(std::move(shape));
                for (size_t k = 1; k <= TAIL && k <= l.size(); ++k)
                    tails.insert(l.substr(l.size() - k));
                printed.push_back(std::move(l));
            }
    }
    // A board's own content may print a little longer than the simulated.
    longest = 2 * longest + 64;
    // A content line is known by its shape; as printed it begins with
    // a number or with its first word.
    if (!content.shapes.empty())
        for (const char *c = "0123456789abcdefABCDEF"; *c != '\0'; ++c)
            first[(unsigned char)*c] = true;
    for (const std::string &w : content.first_words)
        if (!w.empty())
            first[(unsigned char)w[0]] = true;
}

bool Vocabulary::knows(std::string_view text) const
{
    if (text.empty() || text.size() > longest || !first[(unsigned char)text[0]])
        return false;
    auto known = [&](const std::string &l) {
        for (const Dictionary &d : dicts)
            if (d.known.count(l) != 0)
                return true;
        return false;
    };
    std::string s;
    if (text.size() < lengths.size() && lengths[text.size()]) {
        s = std::string(text);
        if (known(s))
            return true;
    }
    if (content.shapes.empty())
        return false;
    if (s.empty())
        s = std::string(text);
    std::string shape = content.mask(s);
    return shape != s && known(shape);
}

bool Vocabulary::begins(std::string_view text) const
{
    if (text.empty() || !first[(unsigned char)text[0]])
        return false;
    for (const std::string &l : printed)
        if (l.size() > text.size() && std::string_view(l).substr(0, text.size()) == text)
            return true;
    return false;
}

bool Vocabulary::ends(std::string_view text) const
{
    text = trimmed(text);
    if (text.empty())
        return false;
    if (tails.count(tailOf(text)) != 0)
        return true;
    return tails.count(tailOf(lineShape(tailOf(text)))) != 0;
}

size_t Vocabulary::start(std::string_view line) const
{
    for (size_t p = line.size() > longest ? line.size() - longest : 0; p < line.size(); ++p)
        if (first[(unsigned char)line[p]] && knows(line.substr(p)))
            return p;
    return std::string::npos;
}

namespace {

struct Piece {
    ToolLine line;
    std::string raw;   // as the console showed it, the blanks at its end kept
    std::string cont;  // without the prefix the tool's lines have: as a piece after another
    bool taken = false;  // a piece of a line put back together
};

bool setKnown(ToolLine &t, const std::string &line, const Vocabulary &v)
{
    size_t p = v.start(line);
    if (p == std::string::npos)
        return false;
    t.known = true;
    t.text = line.substr(p);
    t.prefix = line.substr(0, p);
    return true;
}

// A line put back together that no run prints as it is but one prints in
// its shape (other numbers: a board's own counts), as a single line of
// that shape is taken; t.known stays false. The tool's line begins the
// joined one or follows a blank in its first piece (a prompt's, a
// timestamp's), the earliest such.
bool setShaped(ToolLine &t, const std::string &head, const std::string &joined, const Vocabulary &v)
{
    std::string_view whole = trimmed(joined);
    for (size_t p = whole.size() > v.longest ? whole.size() - v.longest : 0; p < head.size(); ++p) {
        if (p > 0 && head[p - 1] != ' ')
            continue;
        std::string body(whole.substr(std::min(p, whole.size())));
        if (body.empty() || v.shapes.count(lineShape(body)) == 0)
            continue;
        t.text = body;
        t.prefix = joined.substr(0, p);
        return true;
    }
    return false;
}

// The prefix that every prefixed line of the tool's has, by shape; empty
// when they differ.
std::string commonPrefix(const std::vector<Piece> &ps, size_t &longest)
{
    std::string shape;
    longest = 0;
    for (const Piece &p : ps) {
        if (!p.line.known || p.line.prefix.empty())
            continue;
        std::string s = lineShape(p.line.prefix);
        if (!shape.empty() && s != shape)
            return "";
        shape = s;
        longest = std::max(longest, p.line.prefix.size());
    }
    return shape;
}

// The piece without a prefix of the shape, if it begins with one.
std::string withoutPrefix(const std::string &raw, const std::string &shape, size_t longest)
{
    if (shape.empty())
        return raw;
    for (size_t p = 1; p < raw.size() && p <= longest + TAIL; ++p)
        if (raw[p - 1] == shape.back() && lineShape(raw.substr(0, p)) == shape)
            return raw.substr(p);
    return raw;
}

// Puts the line that begins with `head` (line i's text, or its start
// before a kernel's line that cut it) back together from the pieces that
// follow, console lines between them left aside: true when that gives a
// line the tool prints. A line the tool prints in shape only is taken
// where no piece gives one it prints as it is, with the most pieces that
// do (a number the console cut in two is one number).
bool rejoin(std::vector<Piece> &ps, size_t i, const std::string &head, const Vocabulary &v)
{
    auto take = [&](ToolLine t, size_t skip, size_t j) {
        t.last = ps[j].line.number;
        ps[i].line = std::move(t);
        for (size_t k = i + skip + 1; k <= j; ++k)
            ps[k].taken = true;
    };
    for (size_t skip = 0; skip <= BETWEEN; ++skip) {
        std::string joined = head;
        ToolLine shaped;
        size_t shaped_end = 0;
        for (size_t n = 1; n <= PIECES; ++n) {
            size_t j = i + skip + n;
            if (j >= ps.size() || ps[j].taken || ps[j].line.partial)
                break;
            joined += ps[j].cont;
            if (trimmed(joined).size() > v.longest + head.size())
                break;
            if (!v.ends(ps[j].cont))
                continue;
            ToolLine t = ps[i].line;
            if (!setKnown(t, std::string(trimmed(joined)), v)) {
                if (!ps[i].line.known && setShaped(t, head, joined, v)) {
                    shaped = std::move(t);
                    shaped_end = j;
                }
                continue;
            }
            // The joined line must reach back into line i.
            if (t.prefix.size() >= head.size())
                continue;
            take(std::move(t), skip, j);
            return true;
        }
        if (shaped_end != 0) {
            take(std::move(shaped), skip, shaped_end);
            return true;
        }
        // Lines skipped are those the console put between the pieces; a
        // line of the tool's is only ever wrapped, not cut by another.
        size_t j = i + skip + 1;
        if (ps[i].line.known || j >= ps.size() || ps[j].line.known || ps[j].taken)
            break;
    }
    return false;
}

}  // namespace

LogLines toolLines(const FieldLog &log, const Vocabulary &v)
{
    std::vector<Piece> ps;
    for (size_t i = 0; i < log.lines.size(); ++i) {
        const std::string &line = log.lines[i];
        if (line.empty())
            continue;
        Piece p{{i + 1, i + 1, line, "", false, false}, i < log.raw.size() ? log.raw[i] : line, "",
                false};
        bool known = setKnown(p.line, line, v);
        bool last = i + 1 == log.lines.size();
        size_t from = line.size() > v.longest ? line.size() - v.longest : 0;
        for (size_t k = from; last && log.cut && !known && !p.line.partial && k < line.size(); ++k) {
            if (v.begins(std::string_view(line).substr(k))) {
                p.line.partial = true;
                p.line.text = line.substr(k);
                p.line.prefix = line.substr(0, k);
            }
        }
        ps.push_back(std::move(p));
    }
    size_t longest_prefix = 0;
    std::string shape = commonPrefix(ps, longest_prefix);
    for (Piece &p : ps)
        p.cont = withoutPrefix(p.raw, shape, longest_prefix);
    LogLines out;
    for (size_t i = 0; i < ps.size(); ++i) {
        Piece &p = ps[i];
        if (p.taken || p.line.partial)
            continue;
        bool next_unknown = i + 1 < ps.size() && !ps[i + 1].line.known && !ps[i + 1].line.partial;
        if (p.line.known && !next_unknown)
            continue;
        // A line the kernel cut: the tool's piece before its timestamp.
        std::string_view text = p.raw;
        size_t stamp = std::string::npos;
        for (size_t k = text.find('[', 1); !p.line.known && k != std::string::npos;
             k = text.find('[', k + 1)) {
            if (stampAt(text, k)) {
                stamp = k;
                break;
            }
        }
        if (rejoin(ps, i, p.raw, v)) {
            ++out.joined;
            continue;
        }
        if (stamp != std::string::npos && rejoin(ps, i, p.raw.substr(0, stamp), v)) {
            ++out.joined;
            // What the kernel printed into the tool's line is set aside.
            out.aside.push_back(p.line.number);
            out.aside_text.push_back(std::string(trimmed(text.substr(stamp))));
        }
    }
    for (Piece &p : ps) {
        if (p.taken)
            continue;
        std::string rest(trimmed(p.cont));
        bool joined = p.line.last != p.line.number;  // its text is the whole line's
        if (!p.line.known && !p.line.partial && !joined && rest.size() <= v.longest &&
            v.shapes.count(lineShape(rest)) != 0) {
            p.line.prefix = p.line.text.substr(0, p.line.text.size() - std::min(p.line.text.size(), rest.size()));
            p.line.text = rest;
            out.tool.push_back(std::move(p.line));
        } else if (p.line.known || p.line.partial || joined) {
            out.tool.push_back(std::move(p.line));
        } else {
            out.aside.push_back(p.line.number);
            out.aside_text.push_back(p.line.text);
        }
    }
    // Set-aside text cut from a joined line comes first; keep line order.
    std::vector<size_t> order(out.aside.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return out.aside[a] < out.aside[b]; });
    LogLines sorted = out;
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.aside[k] = out.aside[order[k]];
        sorted.aside_text[k] = out.aside_text[order[k]];
    }
    return sorted;
}

}  // namespace analysis
