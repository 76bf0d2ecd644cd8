// boardsim create: a new healthy board folder.
#include <filesystem>

#include "platform/sim/model/model.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/store/storage.h"
#include "tools/boardsim/cli.h"

namespace fs = std::filesystem;

namespace boardsim_cli {

namespace {

// -1 stands for an ID that was not given, because 0 is a valid byte.
struct CreateOptions {
    std::string dir;
    std::string type;
    long long id = -1;
    long long ext_id = -1;
    bool force = false;
};

// Takes i at the option and leaves it at the value, so the caller's loop goes on with the word
// after. The option's name is bound before i moves, which lets both messages name it. For "--id
// 256" the value parses and then fails the range test.
bool parseByte(const Args &args, size_t &i, long long &out, std::string &err)
{
    const std::string &option = args[i];
    if (++i >= args.size()) {
        err = option + " needs a value";
        return false;
    }
    if (!parseNumber(args[i], out) || out < 0 || out > 255) {
        err = option + " takes a byte 0..255, not " + args[i];
        return false;
    }
    return true;
}

// The folder, checked by then, is args[0]; the options follow it.
bool parseCreate(const Args &args, CreateOptions &o, std::string &err)
{
    o.dir = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &w = args[i];
        bool ok = true;
        if (w == "--" && i + 1 < args.size()) {
            ok = false;
            err = "create takes nothing after its options, not " + args[i + 1];
        } else if (w == "--") {
            continue;
        } else if (w == "--type") {
            // An empty type is refused because an empty o.type means "not given" to the check
            // below and to buildBoard.
            ok = i + 1 < args.size() && !args[i + 1].empty();
            if (ok)
                o.type = args[++i];
            else
                err = "--type needs a value";
        } else if (w == "--id") {
            ok = parseByte(args, i, o.id, err);
        } else if (w == "--ext-id") {
            ok = parseByte(args, i, o.ext_id, err);
        } else if (w == "--force") {
            o.force = true;
        } else {
            ok = false;
            err = "create takes no " + w;
        }
        if (!ok)
            return false;
    }
    // Without a type the ID bytes choose it, so both are needed.
    if (o.type.empty() && (o.id < 0 || o.ext_id < 0)) {
        err = "create needs --type, or both --id and --ext-id";
        return false;
    }
    return true;
}

// Fails only for a type that makeBoard does not accept. IDs given along with a type replace the
// ones makeBoard set, and an ID left at -1 keeps the type's own.
bool buildBoard(const CreateOptions &o, boardsim::Board &b)
{
    if (o.type.empty()) {
        boardsim::makeBoardWithIds((int)o.id, (int)o.ext_id, b);
        return true;
    }
    if (!boardsim::makeBoard(o.type, b))
        return false;
    if (o.id >= 0)
        b[boardsim::CoreReg::BOARD_ID] = o.id;
    if (o.ext_id >= 0)
        b[boardsim::CoreReg::EXT_ID] = o.ext_id;
    return true;
}

// Empties a folder but for its lock file, which a waiting run may hold open.
bool emptyFolder(const std::string &dir, std::string &err)
{
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) {
        if (e.path().filename() == ".lock")
            continue;
        fs::remove_all(e.path(), ec);
        if (ec) {
            err = e.path().string() + ": cannot remove: " + ec.message();
            return false;
        }
    }
    // A failed removal has returned already, so an error here is from opening the folder; the loop
    // then made no turn.
    if (ec)
        err = dir + ": " + ec.message();
    return !ec;
}

// Even with --force, what stands at the path must be a folder that is empty or holds a board; a
// plain file or a folder of other things is refused.
int refuseExisting(const CreateOptions &o)
{
    std::error_code ec;
    if (!o.force)
        return fail(o.dir + ": already exists (--force replaces a board folder)");
    if (!fs::is_directory(o.dir, ec) || !(fs::is_empty(o.dir, ec) || isBoardDir(o.dir)))
        return fail(o.dir + ": not a board folder; not replacing it");
    return OK;
}

}  // namespace

int cmdCreate(const Args &args)
{
    CreateOptions o;
    std::string err;
    if (!parseCreate(args, o, err)) {
        fail(err);
        return BAD_USAGE;
    }
    // The board is built before the disk is touched, so an unknown type leaves an existing folder
    // as it was.
    boardsim::Board b;
    if (!buildBoard(o, b))
        return fail(unknownType(o.type));
    std::error_code ec;
    // An empty folder holds nothing to lose: it takes the board as a new one would.
    bool empty_folder = fs::is_directory(o.dir, ec) && fs::is_empty(o.dir, ec);
    if (!empty_folder && fs::exists(o.dir, ec) && refuseExisting(o) != OK)
        return FAILED;
    fs::create_directories(o.dir, ec);
    // The lock is taken before anything is removed and held until the new board is saved.
    int lock = boardsim::lockBoardDir(o.dir, err);
    if (lock < 0)
        return fail(err);
    // Nothing is saved unless the folder could be emptied. The lock is released in either case,
    // before a failure is reported.
    bool ok = emptyFolder(o.dir, err) && boardsim::saveBoard(o.dir, b, err);
    boardsim::unlockBoardDir(lock);
    return ok ? OK : fail(err);
}

}  // namespace boardsim_cli
