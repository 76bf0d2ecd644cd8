// Lines of a command's output, and the difference of two outputs.
#ifndef ANALYSIS_LINES_H
#define ANALYSIS_LINES_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace analysis {

// Lines without their line ends; a last line without one counts.
std::vector<std::string> splitLines(const std::string &text);

// The lines of b that differ from those of a: "-" lines a has and b
// lacks, "+" lines b has and a lacks, in order: a shortest edit script.
// Past `limit` differing lines it gives up on the middle: every line of a
// and b there is listed as differing, which still ranks as far away.
std::vector<std::string> lineDiff(const std::vector<std::string> &a,
                                  const std::vector<std::string> &b, size_t limit = 400);

// ---- outputs kept once
//
// Outputs of one command repeat their lines a great deal: a -dbg 3 run
// prints some 6,000 lines, and the runs of two defects differ in a few.
// Each distinct line is kept once in a table, an output as the numbers of
// its lines.

// Every distinct line met, each once; a number stays its line's for good.
class LineTable {
public:
    uint32_t add(std::string_view line);
    const std::string &operator[](uint32_t id) const { return lines_[id]; }
    size_t size() const { return lines_.size(); }

private:
    std::deque<std::string> lines_;  // grows without moving its strings
    std::unordered_map<std::string_view, uint32_t> index_;
};

// Lines of an output held in a shared table, read as a vector of lines.
class SharedLines {
public:
    SharedLines() = default;
    SharedLines(std::shared_ptr<const LineTable> table, std::vector<uint32_t> ids)
        : table_(std::move(table)), ids_(std::move(ids))
    {
    }
    size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    const std::string &operator[](size_t i) const { return (*table_)[ids_[i]]; }
    const std::string &front() const { return (*this)[0]; }
    const std::vector<uint32_t> &ids() const { return ids_; }

    class const_iterator {
    public:
        using value_type = std::string;
        using reference = const std::string &;
        using pointer = const std::string *;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        const_iterator() = default;
        const_iterator(const SharedLines *s, size_t i) : s_(s), i_(i) {}
        reference operator*() const { return (*s_)[i_]; }
        pointer operator->() const { return &(*s_)[i_]; }
        const_iterator &operator++()
        {
            ++i_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }

    private:
        const SharedLines *s_ = nullptr;
        size_t i_ = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    std::vector<std::string> strings() const { return {begin(), end()}; }
    // Where a copy of the lines is wanted (lineDiff, a saved healthy run).
    operator std::vector<std::string>() const { return strings(); }
    bool operator==(const SharedLines &o) const;
    bool operator==(const std::vector<std::string> &o) const;

private:
    std::shared_ptr<const LineTable> table_;
    std::vector<uint32_t> ids_;
};

// A whole output held so: its lines, and whether a line end closes it.
class SharedText {
public:
    SharedText() = default;
    SharedText(SharedLines lines, bool closed) : lines_(std::move(lines)), closed_(closed) {}
    const SharedLines &lines() const { return lines_; }
    std::string str() const;
    // The text as printed, for what reads it whole (a failing step).
    operator std::string() const { return str(); }
    bool operator==(const SharedText &o) const { return closed_ == o.closed_ && lines_ == o.lines_; }

private:
    SharedLines lines_;
    bool closed_ = false;
};

// An output as the numbers of its lines and whether a line end closes it,
// hashed: outputs are looked up by this key. (An ordered map would compare
// the numbers as vectors do, which the PowerPC build's library does with
// a byte compare that gets the order of such numbers wrong.)
using OutputKey = std::pair<std::vector<uint32_t>, bool>;
struct OutputKeyHash {
    size_t operator()(const OutputKey &k) const
    {
        uint64_t h = k.second ? 0x9e3779b97f4a7c15ull : 0x2545f4914f6cdd1dull;
        for (uint32_t id : k.first)
            h = (h ^ id) * 0x100000001b3ull;
        return (size_t)(h ^ (h >> 29));
    }
};
using OutputIndex = std::unordered_map<OutputKey, uint32_t, OutputKeyHash>;

// Outputs by number, each distinct output once, their lines in one table.
class Outputs {
public:
    Outputs() : table_(std::make_shared<LineTable>()) {}
    uint32_t add(const std::string &text);
    uint32_t add(std::vector<uint32_t> lines, bool closed);
    uint32_t line(std::string_view text) { return table_->add(text); }
    const std::string &lineText(uint32_t id) const { return (*table_)[id]; }
    const std::vector<uint32_t> &lines(uint32_t out) const { return texts_[out].first; }
    SharedText text(uint32_t out) const;
    std::string str(uint32_t out) const { return text(out).str(); }
    SharedLines sharedLines(uint32_t out) const { return {table_, texts_[out].first}; }

private:
    std::shared_ptr<LineTable> table_;
    std::vector<OutputKey> texts_;
    OutputIndex index_;
};

// Appends item to out, after sep when out holds something already.
void joinTo(std::string &out, const char *sep, const std::string &item);

// The line with every word that is a number (decimal, hexadecimal, with
// or without 0x) made "#": "Addr 10: ff 3a" and "Addr 20: 00 00" alike.
std::string lineShape(const std::string &line);

// Lines that show what a board's memory holds (a dump, the bytes a test
// saved) differ from board to board whatever its defects. They are known
// by their shapes, and compared as shapes: the numbers in them are the
// board's content, not its faults.
struct ContentShapes {
    std::unordered_set<std::string> shapes;
    std::unordered_set<std::string> first_words;  // of such lines: most others are ruled out by it
    std::string mask(const std::string &line) const;  // the shape, for such a line
    void add(const std::string &line);                // a content line
};
// The shapes of the lines by which two runs of one command differ, each on
// a healthy board, the two boards' memory holding other content; none when
// the runs differ in more than their content lines.
ContentShapes contentShapes(const std::vector<std::string> &a, const std::vector<std::string> &b);

}  // namespace analysis

#endif
