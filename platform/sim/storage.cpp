// A board's state in its folder: board.json for the type, registers and
// fault rules, one raw image per VPD device.
#include <nlohmann/json.hpp>

#include <climits>
#include <filesystem>

#include "platform/sim/folder.h"
#include "platform/sim/sim_internal.h"

using nlohmann::json;

namespace boardsim {

static json faultToJson(const FaultRule &r)
{
    json match = json::object();
    for (const auto &[name, value] : r.match)
        match[name] = value;
    return {{"op", r.op}, {"match", match}, {"nth", r.nth}, {"result", r.result}};
}

static std::string boardToJson(const Board &b)
{
    json regs = json::object();
    for (const auto &[name, value] : b.regs)
        regs[name] = value;
    json faults = json::array();
    for (const FaultRule &r : b.faults)
        faults.push_back(faultToJson(r));
    json j = {{"type", b.type}, {"registers", regs}, {"faults", faults}};
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// An integer that fits a long long; a larger unsigned one would otherwise
// wrap to a negative value and slip past the range checks.
static bool asInteger(const json &v, long long &out)
{
    if (!v.is_number_integer())
        return false;
    if (v.is_number_unsigned() && v.get<unsigned long long>() > (unsigned long long)LLONG_MAX)
        return false;
    out = v.get<long long>();
    return true;
}

static bool intField(const json &obj, const char *key, long long lo, long long hi, long long &out)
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

static bool faultFromJson(const json &j, FaultRule &r)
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
    if (m == j.end())
        return true;
    if (!m->is_object())
        return false;
    for (const auto &[name, value] : m->items()) {
        long long v = 0;
        if (!asInteger(value, v))
            return false;
        r.match.emplace_back(name, v);
    }
    return true;
}

static bool regsFromJson(const json &regs, Board &b, std::string &err)
{
    if (!regs.is_object()) {
        err = "\"registers\" is not an object";
        return false;
    }
    for (const auto &[name, value] : regs.items()) {
        RegDef d{};
        if (!findRegDef(b.type, name, d)) {
            err = "a " + b.type + " board has no register " + name;
            return false;
        }
        long long v = 0;
        if (!asInteger(value, v) || v < d.min || v > d.max) {
            err = "register " + name + " out of range " + std::to_string(d.min) + ".." +
                  std::to_string(d.max);
            return false;
        }
        b.regs[name] = v;
    }
    return true;
}

// The registers not stored keep a new board's values.
static bool boardFromJson(const json &j, Board &b, std::string &err)
{
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string() ||
        !isKnownType(j["type"].get<std::string>())) {
        err = "no known board \"type\"";
        return false;
    }
    std::string type = j["type"].get<std::string>();
    if (!makeBoard(type, b))
        makeBoardWithIds(0, 0, b);  // "unknown": only the core registers
    if (j.contains("registers") && !regsFromJson(j["registers"], b, err))
        return false;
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

static bool loadImages(const std::string &dir, Board &b, std::string &err)
{
    const Family *f = findFamily(b.type);
    if (f == nullptr)
        return true;
    if (f->vpd_size > 0 && !readImage(dir, "vpd.bin", f->vpd_size, b.vpd, err))
        return false;
    std::vector<size_t> sizes = seepromSizes(*f);
    for (size_t i = 0; i < sizes.size(); ++i)
        if (!readImage(dir, seepromName(i), sizes[i], b.seeprom[i], err))
            return false;
    return true;
}

bool loadBoard(const std::string &dir, Board &out, std::string &err)
{
    std::string path = dir + "/board.json", text;
    if (!readFile(path, text, err))
        return false;
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        err = path + ": damaged: not valid JSON";
        return false;
    }
    Board b;
    if (!boardFromJson(j, b, err)) {
        err = path + ": " + err;
        return false;
    }
    if (!loadImages(dir, b, err))
        return false;
    out = std::move(b);
    return true;
}

bool saveBoard(const std::string &dir, const Board &b, std::string &err)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err = dir + ": cannot create: " + ec.message();
        return false;
    }
    FolderFiles files;
    if (!b.vpd.empty())
        files.emplace_back("vpd.bin", std::string(b.vpd.begin(), b.vpd.end()));
    for (size_t i = 0; i < b.seeprom.size(); ++i)
        files.emplace_back(seepromName(i), std::string(b.seeprom[i].begin(), b.seeprom[i].end()));
    // board.json last: a folder with it is complete.
    files.emplace_back("board.json", boardToJson(b));
    return writeFilesAtomic(dir, files, err);
}

}  // namespace boardsim
