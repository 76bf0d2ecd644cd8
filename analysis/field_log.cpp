#include "analysis/field_log.h"

namespace analysis {

namespace {

constexpr char ESC = '\x1b';

// The length of the escape sequence at line[at] (an ESC): a control
// sequence (ESC [ ... final byte), an operating-system command (ESC ] ...
// BEL or ESC \), or ESC and one character.
size_t escapeLength(const std::string &line, size_t at)
{
    size_t i = at + 1;
    if (i >= line.size())
        return 1;
    if (line[i] == '[') {
        for (++i; i < line.size(); ++i)
            if (line[i] >= 0x40 && line[i] <= 0x7E)
                return i + 1 - at;
        return line.size() - at;
    }
    if (line[i] == ']') {
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\a')
                return i + 1 - at;
            if (line[i] == ESC && i + 1 < line.size() && line[i + 1] == '\\')
                return i + 2 - at;
        }
        return line.size() - at;
    }
    return 2;
}

}  // namespace

std::string cleanLine(const std::string &line)
{
    std::string out;
    out.reserve(line.size());
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ESC) {
            at += escapeLength(line, at);
            continue;
        }
        if (line[at] != '\r')
            out += line[at];
        ++at;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

FieldLog readFieldLog(const std::string &text)
{
    FieldLog log;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
            // A last line of only what ends a line is no cut line.
            log.cut = !cleanLine(text.substr(at)).empty();
        }
        log.lines.push_back(cleanLine(text.substr(at, end - at)));
        at = end + 1;
    }
    return log;
}

}  // namespace analysis
