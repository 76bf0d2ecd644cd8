// A board's state in its folder: board.json for the type, registers,
// defects and fault rules (board_json.cpp reads and writes its text), one
// raw image per VPD device.
#include <filesystem>

#include "platform/sim/store/board_json.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/store/journal.h"
#include "platform/sim/model/model.h"
#include "platform/sim/store/storage.h"

namespace boardsim {

namespace {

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

bool loadBoardFiles(const std::string &dir, Board &out, LoadFor use, std::string &err,
                    uint64_t *board_check)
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
    uint64_t check = 0;
    if (journal.found || board_check != nullptr)
        check = boardJsonCheck(text.data(), text.size());
    if (board_check != nullptr)
        *board_check = check;
    // A journal left on an older board.json holds nothing this one lacks.
    if (journalBelongs(journal, check) && !journalApply(journal, dir, b, err))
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
