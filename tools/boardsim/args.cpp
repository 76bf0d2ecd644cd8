// Argument words of the boardsim tool.
#include <errno.h>

#include <cctype>
#include <cstdlib>

#include "tools/boardsim/cli.h"

namespace boardsim_cli {

bool parseNumber(const std::string &word, long long &out)
{
    size_t at = (word.size() > 0 && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    int base = 10;
    if (word.compare(at, 2, "0x") == 0 || word.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    if (at >= word.size())
        return false;
    for (size_t i = at; i < word.size(); ++i)
        if (base == 16 ? !std::isxdigit((unsigned char)word[i])
                       : !std::isdigit((unsigned char)word[i]))
            return false;
    errno = 0;
    long long v = std::strtoll(word.c_str() + at, nullptr, base);
    if (errno == ERANGE)
        return false;
    out = word[0] == '-' ? -v : v;
    return true;
}

bool parseAssignment(const std::string &word, std::string &name, long long &value)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    name = word.substr(0, eq);
    return parseNumber(word.substr(eq + 1), value);
}

bool intOption(const Args &args, size_t &i, int lo, int hi, int &out, std::string &err)
{
    long long v = 0;
    if (i + 1 >= args.size() || !parseNumber(args[i + 1], v) || v < lo || v > hi) {
        err = args[i] + " takes a number " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = (int)v;
    ++i;
    return true;
}

}  // namespace boardsim_cli
