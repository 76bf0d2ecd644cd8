// boardsim import: seeds a board's VPD device, or one of its SEEPROMs, from
// the text vpdRead printed on a real board, so that a field dump can be
// replayed and diagnosed on the simulated board.
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sim/model/model.h"
#include "tools/boardsim/cli.h"
#include "tools/boardsim/vpd_dump.h"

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

// The folder, checked by then, is args[0]; after "--" the next word is
// the file, whatever it begins with.
bool parseImport(const Args &args, ImportOptions &o, std::string &err)
{
    o.dir = args[0];
    bool options = true;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &w = args[i];
        if (options && w == "--") {
            options = false;
        } else if (options && w == "--dev") {
            if (i + 1 >= args.size()) {
                err = "--dev needs a value";
                return false;
            }
            if (!parseNumber(args[++i], o.dev) || o.dev < 0) {
                err = "--dev takes a SEEPROM number, not " + args[i];
                return false;
            }
        } else if ((options && w.rfind("-", 0) == 0) || !o.file.empty()) {
            err = "import takes no " + w;
            return false;
        } else {
            o.file = w;
        }
    }
    if (o.file.empty()) {
        err = "import: FILE is missing";
        return false;
    }
    return true;
}

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

// The file's bytes, in a buffer that is not cleared first.
struct DumpText {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t cap = 0;
};

void growTo(DumpText &t, size_t cap)
{
    std::unique_ptr<char[]> data(new char[cap]);
    if (t.size > 0)
        memcpy(data.get(), t.data.get(), t.size);
    t.data = std::move(data);
    t.cap = cap;
}

bool readDumpFile(const std::string &path, DumpText &text, std::string &err)
{
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rb"));
    if (!f) {
        err = path + ": cannot open: " + strerror(errno);
        return false;
    }
    // A regular file is read in one go, into room made for it once; the
    // extra byte finds its end at once.
    struct stat st;
    size_t cap = 65536;
    if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        (size_t)st.st_size < DUMP_FILE_MAX)
        cap = (size_t)st.st_size + 1;
    for (;;) {
        if (text.size == text.cap)
            growTo(text, std::min(std::max(cap, 2 * text.cap), DUMP_FILE_MAX + 1));
        size_t want = text.cap - text.size;
        size_t n = fread(text.data.get() + text.size, 1, want, f.get());
        text.size += n;
        if (text.size > DUMP_FILE_MAX) {
            err = path + ": larger than " + std::to_string(DUMP_FILE_MAX) + " bytes; not a dump";
            return false;
        }
        if (n < want)
            break;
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

// How much of the image the tool's transfers reach: a SEEPROM whole, the
// VPD device as far as the board's transfers go.
size_t reachOf(const boardsim::Board &b, long long dev, const std::vector<uint8_t> &img)
{
    if (dev < 0 && b.family != nullptr && b.family->vpd_reach > 0)
        return b.family->vpd_reach;
    return img.size();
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
    std::string err;
    DumpText text;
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
        std::string_view dump(text.data.get(), text.size);
        if (!applyDump(dump, *img, reachOf(b, o.dev, *img), bad)) {
            why = where(o.file, bad);
            return false;
        }
        return true;
    });
}

}  // namespace boardsim_cli
