// A board's state in its folder: board.json for the type, registers and
// fault rules, one raw image per VPD device.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/sim/board_json.h"
#include "platform/sim/defects.h"
#include "platform/sim/folder.h"
#include "platform/sim/journal.h"
#include "platform/sim/sim_internal.h"

using nlohmann::json;

namespace boardsim {

namespace {

// An integer that fits a long long; a larger unsigned one would otherwise
// wrap to a negative value and slip past the range checks.
bool asInteger(const json &v, long long &out)
{
    if (!v.is_number_integer())
        return false;
    if (v.is_number_unsigned() && v.get<unsigned long long>() > (unsigned long long)LLONG_MAX)
        return false;
    out = v.get<long long>();
    return true;
}

bool intField(const json &obj, const char *key, long long lo, long long hi, long long &out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return true;  // keeps the default
    long long v = 0;
    if (!asInteger(*it, v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool faultFromJson(const json &j, FaultRule &r)
{
    if (!j.is_object() || !j.contains("op") || !j["op"].is_string())
        return false;
    r.op = j["op"].get<std::string>();
    long long nth = 0, result = -1;
    if (findOp(r.op) < 0 || !intField(j, "nth", 0, INT_MAX, nth) ||
        !intField(j, "result", INT_MIN, INT_MAX, result))
        return false;
    r.nth = (int)nth;
    r.result = (int)result;
    auto m = j.find("match");
    if (m != j.end()) {
        if (!m->is_object())
            return false;
        for (const auto &[name, value] : m->items()) {
            long long v = 0;
            if (!asInteger(value, v))
                return false;
            r.match.emplace_back(name, v);
        }
    }
    // A rule that names an argument its operation lacks would never fire.
    return checkFaultRule(r).empty();
}

bool regsFromJson(const json &regs, Board &b, std::string &err)
{
    if (!regs.is_object()) {
        err = "\"registers\" is not an object";
        return false;
    }
    for (const auto &[name, value] : regs.items()) {
        RegRef r{};
        if (!findRegRef(b.family, name, r)) {
            err = "a " + b.type() + " board has no register " + name;
            return false;
        }
        long long v = 0;
        if (!asInteger(value, v) || v < r.def->min || v > r.def->max) {
            err = "register " + name + " out of range " + std::to_string(r.def->min) + ".." +
                  std::to_string(r.def->max);
            return false;
        }
        regAt(b, r) = v;
    }
    return true;
}

bool faultsFromJson(const json &j, Board &b, std::string &err)
{
    auto faults = j.find("faults");
    if (faults == j.end())
        return true;
    if (!faults->is_array()) {
        err = "\"faults\" is not a list";
        return false;
    }
    // A bad rule is named by its place in the list: printing it back could
    // recurse as deep as whatever the file nests there.
    for (size_t i = 0; i < faults->size(); ++i) {
        FaultRule r;
        if (!faultFromJson((*faults)[i], r)) {
            err = "bad fault rule " + std::to_string(i + 1) + " of " +
                  std::to_string(faults->size());
            if (r.op.size() > 0)
                err += " (" + r.op + ")";
            return false;
        }
        b.faults.push_back(r);
    }
    return true;
}

bool defectsFromJson(const json &j, Board &b, std::string &err)
{
    auto list = j.find("defects");
    if (list == j.end())
        return true;
    if (!list->is_array()) {
        err = "\"defects\" is not a list";
        return false;
    }
    std::vector<std::string> names;
    for (const json &name : *list) {
        if (!name.is_string()) {
            err = "\"defects\" holds something other than a defect name";
            return false;
        }
        names.push_back(name.get<std::string>());
    }
    return setDefects(b, names, err);
}

// The registers not stored keep a new board's values.
bool boardFromJson(const json &j, Board &b, std::string &err)
{
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string() ||
        !isKnownType(j["type"].get<std::string>())) {
        err = "no known board \"type\"";
        return false;
    }
    // The images are read next; "unknown" has only the core registers.
    blankBoard(findFamily(j["type"].get<std::string>()), b);
    if (j.contains("registers") && !regsFromJson(j["registers"], b, err))
        return false;
    return defectsFromJson(j, b, err) && faultsFromJson(j, b, err);
}

// With `for_run` the images are opened for writing too, and carry their files.
bool loadImages(const std::string &dir, Board &b, bool for_run, std::string &err)
{
    const Family *f = b.family;
    if (f == nullptr)
        return true;
    auto one = [&](const std::string &name, size_t size, Image &img) {
        int fd = -1;
        if (!readImage(dir, name, size, img, for_run ? &fd : nullptr, err))
            return false;
        if (for_run)
            img.setFile(fd);
        return true;
    };
    if (f->vpd_size > 0 && !one("vpd.bin", f->vpd_size, b.vpd))
        return false;
    for (size_t i = 0; i < f->seeproms; ++i)
        if (!one(seepromName(i), f->seeprom_sizes[i], b.seeprom[i]))
            return false;
    return true;
}

}  // namespace

bool boardFromText(const std::string &text, Board &out, std::string &err)
{
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        err = "damaged: not valid JSON";
        return false;
    }
    Board b;
    if (!boardFromJson(j, b, err))
        return false;
    out = std::move(b);
    return true;
}

bool loadBoardFiles(const std::string &dir, Board &out, LoadFor use, std::string &err)
{
    // The journal before board.json: a run that folds it meanwhile has
    // stored board.json first, so the registers read are never older than
    // the journal was.
    JournalRead journal;
    if (use == LoadFor::READER && !journalRead(dir, journal, err))
        return false;
    std::string text;
    if (!readBoardFile(dir, "board.json", BOARD_JSON_MAX, text, err))
        return false;
    Board b;
    if (!boardFromText(text, b, err)) {
        err = dir + "/board.json: " + err;
        return false;
    }
    if (!journalApply(journal, dir, b, err))
        return false;
    if (!loadImages(dir, b, use == LoadFor::RUN, err))
        return false;
    out = std::move(b);
    return true;
}

bool loadBoard(const std::string &dir, Board &out, std::string &err)
{
    return loadBoardFiles(dir, out, LoadFor::READER, err);
}


// board.json's text for b; false when it does not fit BOARD_JSON_MAX.
static bool boardJsonText(const Board &b, std::string &out)
{
    static char buf[BOARD_JSON_MAX];
    size_t n = formatBoardJson(b, buf, sizeof buf);
    out.assign(buf, n);
    return n > 0;
}

size_t boardJsonBound(const Board &b)
{
    std::string text;
    // Each register's value takes at most 20 characters.
    size_t regs = b.core.size() + (b.family != nullptr ? b.family->nregs : 0);
    return boardJsonText(b, text) ? text.size() + 20 * regs : BOARD_JSON_MAX;
}

static std::string imageText(const std::vector<uint8_t> &img)
{
    return std::string(img.begin(), img.end());
}

bool saveBoard(const std::string &dir, const Board &b, std::string &err, const Board *was)
{
    return saveBoardFiles(dir, b, err, was, {});
}

bool saveBoardFiles(const std::string &dir, const Board &b, std::string &err, const Board *was,
                    const std::vector<std::string> &drop)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err = dir + ": cannot create: " + ec.message();
        return false;
    }
    FolderFiles files;
    auto image = [&](const std::string &name, const Image &img, const Image *old) {
        if (!img.empty() && (old == nullptr || *old != img))
            files.emplace_back(name, imageText(img));
    };
    bool same_shape = was != nullptr && was->seeprom.size() == b.seeprom.size();
    image("vpd.bin", b.vpd, same_shape ? &was->vpd : nullptr);
    for (size_t i = 0; i < b.seeprom.size(); ++i)
        image(seepromName(i), b.seeprom[i], same_shape ? &was->seeprom[i] : nullptr);
    std::string text;
    if (!boardJsonText(b, text)) {
        err = dir + "/board.json: the board's state does not fit " +
              std::to_string(BOARD_JSON_MAX) + " bytes";
        return false;
    }
    std::string old_text;
    if (was != nullptr)
        boardJsonText(*was, old_text);
    if (was == nullptr || old_text != text)
        files.emplace_back("board.json", text);
    if (files.empty() && drop.empty())
        return true;  // nothing changed: every file stays as it is
    return writeFilesAtomic(dir, files, err, drop);
}

}  // namespace boardsim
