// A fixture for in-process runs on board folders: BOARDSIM_DIR names a
// fresh folder, and the environment is put back afterwards.
#ifndef TESTS_SUPPORT_FOLDER_FIXTURE_H
#define TESTS_SUPPORT_FOLDER_FIXTURE_H

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag_test.h"

namespace diagtest {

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
