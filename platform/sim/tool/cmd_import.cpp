// boardsim import: seeds a board's VPD device, or one of its SEEPROMs, from
// the text vpdRead printed on a real board, so that a field dump can be
// replayed and diagnosed on the simulated board.
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sim/tool/cli.h"
#include "platform/sim/tool/vpd_dump.h"

namespace boardsim_cli {

namespace {

// A dump of the largest device with a console session around it is well
// below this; a larger file is not a dump (or never ends, like /dev/zero).
constexpr size_t DUMP_FILE_MAX = (size_t)64 << 20;

struct ImportOptions {
    std::string dir;
    std::string file;
    long long dev = -1;  // -1: the VPD device
};

bool parseImport(const Args &args, ImportOptions &o, std::string &err)
{
    if (args.empty() || args[0].empty()) {
        err = "import needs a board folder";
        return false;
    }
    o.dir = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &w = args[i];
        if (w == "--dev") {
            if (i + 1 >= args.size()) {
                err = "--dev needs a value";
                return false;
            }
            if (!parseNumber(args[++i], o.dev) || o.dev < 0) {
                err = "--dev takes a SEEPROM number, not " + args[i];
                return false;
            }
        } else if (w.rfind("--", 0) == 0 || !o.file.empty()) {
            err = "import takes no " + w;
            return false;
        } else {
            o.file = w;
        }
    }
    if (o.file.empty()) {
        err = "import needs a dump file";
        return false;
    }
    return true;
}

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

bool readDumpFile(const std::string &path, std::string &text, std::string &err)
{
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rb"));
    if (!f) {
        err = path + ": cannot open: " + strerror(errno);
        return false;
    }
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f.get())) > 0) {
        if (text.size() + n > DUMP_FILE_MAX) {
            err = path + ": larger than " + std::to_string(DUMP_FILE_MAX) + " bytes; not a dump";
            return false;
        }
        text.append(block, n);
    }
    if (ferror(f.get())) {
        err = path + ": cannot read: " + strerror(errno);
        return false;
    }
    return true;
}

// The image the dump goes into: the SEEPROM that --dev names, else the VPD
// device; null with a message when the board has no such device.
std::vector<uint8_t> *targetImage(boardsim::Board &b, long long dev, std::string &err)
{
    std::string board = "a " + b.type() + " board";
    std::string seeproms = "0.." + std::to_string((long long)b.seeprom.size() - 1);
    if (dev >= 0 && b.seeprom.empty()) {
        err = board + " has no SEEPROMs; --dev is for quendel boards";
        return nullptr;
    }
    if (dev >= 0 && (size_t)dev >= b.seeprom.size()) {
        err = board + " has SEEPROMs " + seeproms + ", not " + std::to_string(dev);
        return nullptr;
    }
    if (dev >= 0)
        return &b.seeprom[(size_t)dev];
    if (!b.vpd.empty())
        return &b.vpd;
    if (b.seeprom.empty())
        err = board + " has no VPD device";
    else
        err = board + " keeps its VPD in SEEPROMs: choose one with --dev " + seeproms;
    return nullptr;
}

std::string where(const std::string &file, const DumpError &e)
{
    if (e.line == 0)
        return file + ": " + e.why;
    return file + ":" + std::to_string(e.line) + ": " + e.why;
}

}  // namespace

int cmdImport(const Args &args)
{
    ImportOptions o;
    std::string err, text;
    if (!parseImport(args, o, err)) {
        fail(err);
        return BAD_USAGE;
    }
    if (!readDumpFile(o.file, text, err))
        return fail(err);
    // Under the board's lock, so that no run sees half a dump, and stored as
    // one change, so that a refused dump changes nothing.
    return editBoard(o.dir, [&](boardsim::Board &b, std::string &why) {
        std::vector<uint8_t> *img = targetImage(b, o.dev, why);
        DumpError bad;
        if (img == nullptr)
            return false;
        if (!applyDump(text, *img, bad)) {
            why = where(o.file, bad);
            return false;
        }
        return true;
    });
}

}  // namespace boardsim_cli
