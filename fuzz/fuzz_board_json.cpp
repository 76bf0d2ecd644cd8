// The board.json loader: any text is refused or loaded without a crash,
// and a loaded board, written out again as a session stores it, loads back
// as the same board.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/sim/store/board_json.h"

namespace {

bool sameBoard(const boardsim::Board &a, const boardsim::Board &b)
{
    return a.family == b.family && a.core == b.core && a.fam == b.fam && a.faults == b.faults &&
           a.vpd.size() == b.vpd.size() && a.seeprom.size() == b.seeprom.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size), err;
    boardsim::Board loaded;
    if (!boardsim::boardFromText(text, loaded, err)) {
        if (err.empty())
            fuzz::fail("a refused board.json says not why");
        return 0;
    }
    static std::vector<char> out(1024 * 1024);
    size_t n = boardsim::formatBoardJson(loaded, out.data(), out.size());
    if (n == 0)
        fuzz::fail("a loaded board does not fit board.json");
    boardsim::Board again;
    if (!boardsim::boardFromText(std::string(out.data(), n), again, err))
        fuzz::fail("board.json as written for a loaded board is refused");
    if (!sameBoard(loaded, again))
        fuzz::fail("board.json as written for a loaded board loads as another board");
    return 0;
}
