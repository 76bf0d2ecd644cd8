// A fixture for in-process runs on board folders: BOARDSIM_DIR names a
// fresh folder, and the environment is put back afterwards; and what a
// store leaves in a folder.
#ifndef TESTS_SUPPORT_FOLDER_FIXTURE_H
#define TESTS_SUPPORT_FOLDER_FIXTURE_H

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag_test.h"
#include "platform/sim/model/model.h"
#include "platform/sim/session/session.h"
#include "platform/sim/store/storage.h"

namespace diagtest {

// A copy of a board folder (one that boardsim create made once), so that a
// test's many boards cost no process each.
inline std::string copyOfBoard(const std::string &model)
{
    std::string dir = tempDir() + "/board";
    std::filesystem::copy(model, dir);
    return dir;
}

// A register as a reader sees it (boardsim show's reading, in process);
// -1 when the board cannot be read.
inline long long readRegister(const std::string &dir, const std::string &name)
{
    boardsim::Board b;
    std::string err;
    if (!boardsim::loadBoard(dir, b, err))
        return -1;
    for (const boardsim::RegRef &r : boardsim::regRefsOf(b.family))
        if (name == r.def->name)
            return boardsim::regAt(b, r);
    return -1;
}

// The folder's own hidden files that a finished store leaves none of:
// temporaries, a commit record, a register journal (the lock stays).
inline std::vector<std::string> leftovers(const std::string &dir)
{
    std::vector<std::string> out;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name != ".lock" && name.rfind(".", 0) == 0)
            out.push_back(name);
    }
    return out;
}

// Runs with BOARDSIM_DIR and XDG_STATE_HOME as a test sets them, and puts
// them back afterwards.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsim::detach();
        for (const char *name : {"BOARDSIM_DIR", "XDG_STATE_HOME"}) {
            const char *v = getenv(name);
            saved.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
        dir = diagtest::tempDir() + "/board";
        setenv("BOARDSIM_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void saveNew(const std::string &type)
    {
        boardsim::Board b;
        ASSERT_TRUE(boardsim::makeBoard(type, b));
        std::string err;
        ASSERT_TRUE(boardsim::saveBoard(dir, b, err)) << err;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::string dir;
};

}  // namespace diagtest

#endif
