// Board identification from the two ID bytes, at every verbosity.
#include "diag_test.h"

#include <string>

using diagtest::BoardTest;

namespace {

class IdentifyTest : public BoardTest {
protected:
    std::string identify(int id, int ext)
    {
        board[boardsim::CoreReg::BOARD_ID] = id;
        board[boardsim::CoreReg::EXT_ID] = ext;
        // Cleared first, so that a handle found in an earlier case cannot pass for the result of
        // this one.
        opt_handle = nullptr;
        return run(embeddedBoardTypeCheck);
    }
};

TEST_F(IdentifyTest, EveryBoardByItsIdBytes)
{
    // The extended ID picks the board. The board ID need not be exactly 0x80: 0x9f with 24 still
    // gives a Velmora, whereas 0x60 with 24 is refused in the next test.
    const struct {
        int id, ext;
        const board_function_t *ops;
    } cases[] = {
        {0x80, 13, &corvan_ops},   {0x80, 24, &velmora_ops},  {0x80, 20, &quendel_ops},
        {0x80, 27, &corvan2_ops},  {0x80, 30, &velmora2_ops}, {0x80, 28, &quendel2_ops},
        {0x9f, 24, &velmora_ops},  {0x8a, 13, &corvan_ops},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(identify(c.id, c.ext), "");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(opt_handle, c.ops) << c.ext;
        // The type stored in the operations has to index the table entry that leads back to them.
        EXPECT_EQ(all_types[c.ops->type], c.ops);
    }
}

TEST_F(IdentifyTest, UnknownIdsAtEveryVerbosity)
{
    for (int level : {0, 3}) {
        dbg = level;
        const struct {
            int id, ext;
            const char *shown;
        } cases[] = {{0x80, 0, "80), ExtID(0x0"}, {0x60, 24, "60), ExtID(0x18"}, {0xa0, 30, "a0), ExtID(0x1e"}};
        for (const auto &c : cases) {
            std::string out = identify(c.id, c.ext);
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(opt_handle, nullptr);
            EXPECT_EQ(diagtest::lines(out).back(),
                      std::string("embeddedBoardTypeCheck: ID(0x") + c.shown + ")");
            // Above level 2 one activity line with both IDs is added, making three lines in place
            // of two.
            EXPECT_EQ(diagtest::lines(out).size(), level > 2 ? 3u : 2u);
        }
    }
}

TEST_F(IdentifyTest, ActivityLines)
{
    dbg = 3;
    EXPECT_EQ(identify(0x80, 28),
              "embeddedBoardTypeCheck: ID(0x80), extId (0x1c)\n"
              "embeddedBoardTypeCheck: Quendel2 Board Detected\n");
    // Level 2 is still silent, which fixes the threshold between 2 and 3.
    dbg = 2;
    EXPECT_EQ(identify(0x80, 28), "");
}

TEST_F(IdentifyTest, RegisterReadFailures)
{
    board.faults.push_back({"hilGetIOXinfo", {{"reg", 17}}, 0, -1});
    EXPECT_EQ(identify(0x80, 24), "embeddedBoardTypeCheck: get board ID failed.\n");
    EXPECT_EQ(rc, 1);
    // The board ID, register 17, is read first, and its failure stops the check before register 16
    // is touched.
    EXPECT_EQ(boardsim::traceLines(board), (std::vector<std::string>{"hilGetIOXinfo reg=17 -> -1"}));

    // This replaces the earlier rule, so the board ID now reads well and the second read is the
    // one that fails.
    board.faults = {{"hilGetIOXinfo", {{"reg", 16}}, 0, -1}};
    board.calls.clear();
    EXPECT_EQ(identify(0x80, 24), "embeddedBoardTypeCheck: get Ext board ID failed.\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(opt_handle, nullptr);
}

}  // namespace
