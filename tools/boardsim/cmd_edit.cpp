// boardsim set, fault and clear: changes to a board between runs.
#include <climits>

#include "platform/sim/model/defects.h"
#include "platform/sim/session/session.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

namespace {

using Assignments = std::vector<std::pair<std::string, long long>>;

// All assignments are checked before any is made.
bool setRegisters(boardsim::Board &b, const Assignments &values, std::string &err)
{
    // Filled in the order of values, so refs[i] is the place that values[i] goes to in the second
    // loop.
    std::vector<boardsim::RegRef> refs;
    for (const auto &[name, value] : values) {
        boardsim::RegRef r{};
        if (!boardsim::findRegRef(b.family, name, r)) {
            err = "a " + b.type() + " board has no register or pin " + name;
            return false;
        }
        // Both bounds are allowed values; the message prints them as min..max.
        if (value < r.def->min || value > r.def->max) {
            err = name + "=" + std::to_string(value) + " out of range " +
                  std::to_string(r.def->min) + ".." + std::to_string(r.def->max);
            return false;
        }
        refs.push_back(r);
    }
    // Reached only when every name and value has passed, so a bad last word leaves the earlier
    // registers alone. Where a name is given twice, the later value is written last and stays.
    for (size_t i = 0; i < values.size(); ++i)
        boardsim::regAt(b, refs[i]) = values[i].second;
    return true;
}

// The value word after option args[i], or an error naming the option.
bool optionValue(const Args &args, size_t i, std::string &value, std::string &err)
{
    // Only the end of the list counts as a missing value. A following option word is taken as the
    // value, so in "--nth --result" the word "--result" is what the --nth branch gets to parse.
    if (i + 1 >= args.size()) {
        err = args[i] + " needs a value";
        return false;
    }
    value = args[i + 1];
    return true;
}

// Expects the board's folder in args[0] and the operation in args[1], so the caller must have
// checked for two words. The rule is filled as the options are read; after a false return it may
// be half filled and must not be stored.
bool parseFault(const Args &args, boardsim::FaultRule &r, std::string &err)
{
    int op = boardsim::findOp(args[1]);
    if (op < 0) {
        err = "no platform operation " + args[1];
        return false;
    }
    r.op = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option != "--match" && option != "--nth" && option != "--result") {
            err = "bad fault option " + option;
            return false;
        }
        std::string word, name;
        long long v = 0;
        if (!optionValue(args, i, word, err))
            return false;
        // Steps over the value word, and the loop's own increment then reaches the next option.
        // With "--nth 3" at indexes 2 and 3, i becomes 3 here and 4 at the loop head.
        ++i;
        if (option == "--match") {
            if (!parseAssignment(word, name, v, err)) {
                err = "--match " + err;
                return false;
            }
            // Each --match adds another pair, whereas a repeated --nth or --result replaces the
            // earlier number.
            r.match.emplace_back(name, v);
            err = boardsim::checkFaultRule(r);
            if (!err.empty())
                return false;
        } else if (option == "--nth") {
            // The first matching call is the 1st; a rule without --nth fails them all.
            if (!parseNumber(word, v) || v < 1 || v > INT_MAX) {
                err = "--nth takes a count 1.." + std::to_string(INT_MAX) + ", not " + word;
                return false;
            }
            r.nth = (int)v;
        } else {
            // The range is tested while the number is still a long long; the cast below would
            // otherwise quietly store a different result.
            if (!parseNumber(word, v) || v < INT_MIN || v > INT_MAX) {
                err = "--result takes an int, not " + word;
                return false;
            }
            r.result = (int)v;
        }
    }
    return true;
}

}  // namespace

int cmdSet(const Args &args)
{
    if (args.size() < 2)
        return badUsage("set: NAME=VALUE is missing");
    Assignments values;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name, err;
        long long v = 0;
        // All words are parsed before the board is opened for editing, so a malformed one ends the
        // command without touching it.
        if (!parseAssignment(args[i], name, v, err))
            return badUsage("set: " + err);
        values.emplace_back(name, v);
    }
    return editBoard(args[0], [&](boardsim::Board &b, std::string &err) {
        return setRegisters(b, values, err);
    });
}

int cmdFault(const Args &args)
{
    if (args.size() < 2)
        return badUsage("fault: OP is missing");
    boardsim::FaultRule rule;
    std::string err;
    if (!parseFault(args, rule, err))
        return fail(err);
    // The rule is added behind those the board already has, so giving the same command twice
    // stores it twice. Nothing can be refused at this point, hence the unnamed error argument.
    return editBoard(args[0], [&](boardsim::Board &b, std::string &) {
        b.faults.push_back(rule);
        return true;
    });
}

int cmdClear(const Args &args)
{
    if (args.size() != 1)
        return noMoreWords("clear", args, 1);
    // Registers and cells keep the values the defects left in them.
    return editBoard(args[0], [](boardsim::Board &b, std::string &err) {
        b.faults.clear();
        return boardsim::setDefects(b, {}, err);
    });
}

}  // namespace boardsim_cli
