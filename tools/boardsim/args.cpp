// Argument words of the boardsim tool.
#include <errno.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/sim/model/model.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

// Turns command-line words into numbers, assignments and board types, and words the message when
// one does not fit. The option helpers take the index of the option word and on success leave it
// on the value, so one more step reaches the next word. A word that does not parse gives false,
// while badUsage prints at once and returns BAD_USAGE, on which main adds the usage text.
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
    // strtoll alone would skip blanks, accept a second sign and stop quietly at trailing text such
    // as the "a" of "12a".
    for (size_t i = at; i < word.size(); ++i)
        if (base == 16 ? !std::isxdigit((unsigned char)word[i])
                       : !std::isdigit((unsigned char)word[i]))
            return false;
    errno = 0;
    long long v = std::strtoll(word.c_str() + at, nullptr, base);
    // The magnitude is parsed without its sign, so the limit is 9223372036854775807 both ways and
    // the negation below cannot overflow.
    if (errno == ERANGE)
        return false;
    out = word[0] == '-' ? -v : v;
    return true;
}

bool parseAssignment(const std::string &word, std::string &name, long long &value,
                     std::string &err)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
        err = word + ": not NAME=VALUE";
        return false;
    }
    name = word.substr(0, eq);
    std::string number = word.substr(eq + 1);
    if (number.empty())
        err = word + ": the value is missing";
    else if (!parseNumber(number, value))
        err = word + ": " + number + " is not a number";
    // The caller must pass err in empty, or an old message makes a good word return false.
    return err.empty();
}

bool intOption(const Args &args, size_t &i, int lo, int hi, int &out, std::string &err)
{
    std::string range = "a number " + std::to_string(lo) + ".." + std::to_string(hi);
    long long v = 0;
    if (i + 1 >= args.size()) {
        err = args[i] + " needs " + range;
        return false;
    }
    // The range is checked while v is still a long long, before the cast to int could cut it.
    if (!parseNumber(args[i + 1], v) || v < lo || v > hi) {
        err = args[i] + " takes " + range + ", not " + args[i + 1];
        return false;
    }
    out = (int)v;
    ++i;
    return true;
}

std::string typeList()
{
    std::string types;
    for (const std::string &t : boardsim::boardTypes())
        types += (types.empty() ? "" : " ") + t;
    return types;
}

std::string unknownType(const std::string &type)
{
    return "no board type " + type + " (types: " + typeList() + ")";
}

bool typeOption(const Args &args, size_t &i, std::vector<std::string> &types, std::string &err)
{
    if (i + 1 >= args.size()) {
        err = "--type needs a board type";
        return false;
    }
    const std::string &t = args[++i];
    if (boardsim::findFamily(t) == nullptr) {
        err = unknownType(t);
        return false;
    }
    types.push_back(t);
    return true;
}

int badUsage(const std::string &message)
{
    fprintf(stderr, "boardsim: %s\n", message.c_str());
    return BAD_USAGE;
}

int noMoreWords(const char *command, const Args &args, size_t from)
{
    if (from >= args.size())
        return OK;
    return badUsage(std::string(command) + " takes no " + args[from]);
}

}  // namespace boardsim_cli
