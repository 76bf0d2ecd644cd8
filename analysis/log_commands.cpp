/*
 * Works out from a log's lines which vpdRead and corvanEnetSel command lines were run. For each of
 * the two, a command line found by typedCommand is taken as it stands; only without one are the
 * arguments worked out from what the command printed. For vpdRead that is the range of the first
 * dump, for corvanEnetSel the port in its messages. The results pass through addOnce, vpdRead
 * first, so repeats in the log leave one command each.
 */
#include "analysis/log_commands.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace analysis {

namespace {

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The last path component: "/usr/bin/vpdRead" and "./vpdRead" are vpdRead.
std::string baseName(const std::string &word)
{
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

// Lower case only, as "%04x" and "%02x" print.
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A dump line at line[at...]: "%04x: " and 1 to 16 "%02x" words, the blank
// after the last one cut with the rest of the line's end.
bool dumpLine(const std::string &line, size_t at, unsigned &addr, unsigned &bytes)
{
    size_t i = at;
    while (i < line.size() && isHex(line[i]))
        ++i;
    // Eight digits at most keep the address within 32 bits, so stoul below cannot fail.
    if (i - at < 4 || i - at > 8 || i >= line.size() || line[i] != ':')
        return false;
    addr = (unsigned)std::stoul(line.substr(at, i - at), nullptr, 16);
    bytes = 0;
    // Each byte takes three columns, a blank and two digits: "0010: ff 3a" gives address 16 and 2
    // bytes. Anything else after the last byte rejects the line.
    for (++i; i < line.size(); i += 3) {
        if (line[i] != ' ' || i + 2 >= line.size() || !isHex(line[i + 1]) || !isHex(line[i + 2]))
            return false;
        if (++bytes > 16)
            return false;
    }
    return bytes > 0;
}

// The first dump line of the log at any column (a timestamp may come first).
bool findDumpLine(const std::string &line, unsigned &addr, unsigned &bytes)
{
    // A try may not start inside a run of hex digits, or the last eight digits of a longer number
    // would pass as an address. A failed try may still have set addr, so it counts only on true.
    for (size_t at = 0; at < line.size(); ++at)
        if ((at == 0 || !isHex(line[at - 1])) && dumpLine(line, at, addr, bytes))
            return true;
    return false;
}

std::string hex(unsigned v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

void addOnce(std::vector<std::vector<std::string>> &out, const std::vector<std::string> &argv)
{
    if (std::find(out.begin(), out.end(), argv) == out.end())
        out.push_back(argv);
}

// The range a vpdRead dump shows: the first line's address, and the bytes
// of the lines that follow it row by row.
bool dumpRange(const FieldLog &log, unsigned &offset, unsigned &size)
{
    bool in = false;
    unsigned next = 0;
    for (const std::string &line : log.lines) {
        unsigned addr = 0, bytes = 0;
        bool dump = findDumpLine(line, addr, bytes);
        // The first break ends the range, be it another line or an address out of step; later
        // dumps are not looked at.
        if (in && (!dump || addr != next))
            return true;
        if (!dump)
            continue;
        if (!in) {
            in = true;
            offset = addr;
            size = 0;
        }
        size += bytes;
        // Rows are 16 apart even when one is short. Rows 0000 with 16 bytes and 0010 with 4 give
        // offset 0 and size 20, which hex() writes as "14".
        next = addr + 16;
    }
    return in;
}

bool mentions(const FieldLog &log, const char *text)
{
    for (const std::string &line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::vector<std::string> typedCommand(const FieldLog &log, const std::string &link)
{
    for (const std::string &line : log.lines) {
        if (line.find(link) == std::string::npos)
            continue;
        std::vector<std::string> w = words(line);
        for (size_t i = 0; i < w.size(); ++i) {
            // The link must be a whole word, with or without a path before it. The first such word
            // decides, and the rest of its line becomes the arguments.
            if (baseName(w[i]) != link)
                continue;
            std::vector<std::string> argv = {link};
            argv.insert(argv.end(), w.begin() + (std::ptrdiff_t)i + 1, w.end());
            return argv;
        }
    }
    return {};
}

std::vector<std::vector<std::string>> otherCommands(const FieldLog &log,
                                                    const std::vector<size_t> &devices)
{
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> typed = typedCommand(log, "vpdRead");
    unsigned offset = 0, size = 0;
    bool dump = dumpRange(log, offset, size);
    if (!typed.empty()) {
        addOnce(out, typed);
    } else if (dump || mentions(log, "VpdRead")) {
        std::vector<std::string> argv = {"vpdRead"};
        // Without a dump the range is unknown, and the command goes out without -offset and -size.
        if (dump)
            argv.insert(argv.end(), {"-offset", hex(offset), "-size", hex(size)});
        if (devices.empty())
            addOnce(out, argv);
        for (size_t dev = 0; dev < devices.size(); ++dev) {
            // A range of 32 bytes at 240 ends at 272, so a device of 256 bytes is left out. If no
            // device holds the range, no vpdRead is listed.
            if (dump && (size_t)offset + size > devices[dev])
                continue;
            std::vector<std::string> with = argv;
            with.insert(with.end(), {"-dev", std::to_string(dev)});
            addOnce(out, with);
        }
    }
    typed = typedCommand(log, "corvanEnetSel");
    if (!typed.empty()) {
        addOnce(out, typed);
    } else {
        for (const std::string &line : log.lines) {
            if (line.find("cmdCorvanEnetSel: ") == std::string::npos)
                continue;
            // Both the change and the "already set" message name the port asked for; a log that
            // shows both ports gives two commands.
            for (const char *port : {"0", "1"}) {
                if (line.find(std::string("cmdCorvanEnetSel: ") + port + " was successful") !=
                        std::string::npos ||
                    line.find(std::string("cmdCorvanEnetSel: Enet already set to ") + port) !=
                        std::string::npos)
                    addOnce(out, {"corvanEnetSel", port});
            }
        }
    }
    return out;
}

}  // namespace analysis
