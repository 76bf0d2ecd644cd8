// boardsim import: a dump that vpdRead printed, replayed into a fresh board.
#include "vpd_e2e_support.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/sim/store/folder.h"

namespace fs = std::filesystem;
using diagtest::readFile;
using diagtest::runBoardsim;
using diagtest::runLink;

namespace {

const std::string PROMPT = "root@board:~# ";

// A content that no fresh board holds, with every byte value in it.
std::string fieldImage(size_t size)
{
    std::string img(size, '\0');
    for (size_t i = 0; i < size; ++i)
        img[i] = (char)(i * 151 + i / 256 + 7);
    return img;
}

std::vector<uint8_t> bytesOf(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Every file of a board folder but its lock, by name.
std::map<std::string, std::string> boardFiles(const std::string &dir)
{
    // A map, so two snapshots compare equal whatever order the directory is listed in, and a file
    // added or removed shows as a difference too.
    std::map<std::string, std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename() != ".lock")
            out[e.path().filename().string()] = readFile(e.path().string());
    return out;
}

// Writes the text to a file and imports it, with the options between the board folder and the dump
// file.
diagtest::RunResult import(const std::string &dir, const std::string &text,
                           std::vector<std::string> options = {})
{
    std::vector<std::string> args = {"import", dir};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(diagtest::dataFile(text));
    return runBoardsim(args);
}

// A round trip: dump a board with known contents, import the dump into a fresh one, then dump that
// with the same range and expect identical output.
TEST(BoardsimImport, VpdReadOutputGivesTheSameImage)
{
    std::string field = diagtest::makeBoardDir("corvan");
    std::string image = fieldImage(4096);
    diagtest::writeFile(field + "/vpd.bin", image);
    // The range arguments are hexadecimal. The second case covers 0x7f to 0x1a1, so its first and
    // last rows are partial.
    const struct {
        std::vector<std::string> range;
        size_t offset, length;
    } cases[] = {
        {{}, 0, 4096},
        {{"-offset", "7f", "-size", "123"}, 0x7f, 0x123},
    };
    for (const auto &c : cases) {
        diagtest::RunResult dump = runLink("vpdRead", c.range, field);
        ASSERT_EQ(dump.status, 0) << dump.out;
        std::string fresh = diagtest::makeBoardDir("corvan");
        // Only the dumped range may change; around it the fresh board's own bytes must survive.
        std::string expected = readFile(fresh + "/vpd.bin");
        expected.replace(c.offset, c.length, image, c.offset, c.length);
        std::string json = readFile(fresh + "/board.json");

        // Prompts and the echoed command surround the dump, as in a saved console session, and the
        // import has to pass over them.
        diagtest::RunResult r = import(fresh, PROMPT + "vpdRead\n" + dump.out + PROMPT + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(fresh + "/vpd.bin"), expected) << c.offset;
        EXPECT_EQ(readFile(fresh + "/board.json"), json);
        EXPECT_EQ(runLink("vpdRead", c.range, fresh).out, dump.out);
    }
}

// vpdRead on a Corvan2 board shows bytes its transfers never read (they
// stop at 2728): importing such a dump leaves those bytes as they are.
TEST(BoardsimImport, Corvan2BytesPastTheTransfersKeepTheirValue)
{
    // 2728 is 0xaa8, in the middle of a 16-byte row, so one row of the dump holds both bytes to
    // import and bytes to leave alone.
    const size_t reach = 2728;
    std::string field = diagtest::makeBoardDir("corvan2");
    std::string image = fieldImage(4096);
    diagtest::writeFile(field + "/vpd.bin", image);
    diagtest::RunResult dump = runLink("vpdRead", {}, field);
    ASSERT_EQ(dump.status, 0) << dump.out;

    std::string fresh = diagtest::makeBoardDir("corvan2");
    // Different fillers on each side of the limit, so a write that stops short or runs past it is
    // visible.
    std::string before = std::string(reach, '\x11') + std::string(4096 - reach, '\x5a');
    diagtest::writeFile(fresh + "/vpd.bin", before);
    diagtest::RunResult r = import(fresh, dump.out);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string after = readFile(fresh + "/vpd.bin");
    EXPECT_EQ(after.substr(0, reach), image.substr(0, reach));
    EXPECT_EQ(after.substr(reach), before.substr(reach));
    // The stored tails of the two boards differ, yet the dumps match, because bytes past the limit
    // do not come from the image.
    EXPECT_EQ(runLink("vpdRead", {}, fresh).out, dump.out);
}

TEST(BoardsimImport, QuendelSeepromChosenByDev)
{
    std::string dir = diagtest::makeBoardDir("quendel");
    std::map<std::string, std::string> before = boardFiles(dir);
    // The two devices differ in size. Each range ends exactly at its device's last byte: 0x7fe8 +
    // 0x18 = 0x8000 and 0xf3 + 0xd = 0x100.
    std::vector<uint8_t> big = bytesOf(fieldImage(32768)), small = bytesOf(fieldImage(256));
    // The last lines of each device, as a dump of the SEEPROM shows them.
    const std::string done = "quendelVpdRead: Done.\n";
    ASSERT_EQ(import(dir, vpde2e::dumpOf(big, 0x7fe8, 0x18) + done, {"--dev", "1"}).status, 0);
    ASSERT_EQ(import(dir, vpde2e::dumpOf(small, 0xf3, 0xd) + done, {"--dev", "3"}).status, 0);

    std::map<std::string, std::string> after = boardFiles(dir);
    std::string one = before["seeprom1.bin"], three = before["seeprom3.bin"];
    one.replace(0x7fe8, 0x18, std::string(big.begin() + 0x7fe8, big.end()));
    three.replace(0xf3, 0xd, std::string(small.begin() + 0xf3, small.end()));
    EXPECT_EQ(after["seeprom1.bin"], one);
    EXPECT_EQ(after["seeprom3.bin"], three);
    // With the two expected changes checked and put back, one comparison covers everything else in
    // the folder.
    after["seeprom1.bin"] = before["seeprom1.bin"];
    after["seeprom3.bin"] = before["seeprom3.bin"];
    EXPECT_EQ(after, before) << "the other SEEPROMs and board.json stay as they were";
}

// Each refused import must exit 1, give its message and leave the board's files as they were, even
// when valid rows come before the bad one.
TEST(BoardsimImport, RefusalsChangeNothing)
{
    // 0x40 bytes make four rows, and the closing line makes five.
    std::string dump = vpde2e::dumpOf(bytesOf(fieldImage(256)), 0, 0x40) +
                       "embeddedVpdRead: Done.\n";
    std::string damaged = dump;
    // Skips the six characters of the row's label and the three of its first byte, so the second
    // byte of the third row is spoiled.
    damaged.replace(damaged.find("0020: ") + 9, 2, "q1");
    const struct {
        const char *type;
        std::string text;
        std::vector<std::string> options;
        const char *message;  // follows the dump file's name when it starts with ':'
    } cases[] = {
        {"corvan", PROMPT + "vpdRead\n" + damaged, {}, ":4: not a byte: q1"},
        {"velmora", dump + vpde2e::dumpOf(bytesOf(fieldImage(512)), 0x100, 1), {}, ":6: "},
        {"corvan", PROMPT + "vpdRead\n", {}, ": holds no dump lines"},
        {"corvan", dump, {"--dev", "0"}, "no SEEPROMs"},
        {"quendel", dump, {}, "--dev 0..5"},
        {"quendel", dump, {"--dev", "6"}, "SEEPROMs 0..5, not 6"},
        {"quendel", dump, {"--dev", "-1"}, "usage:"},
        {"quendel", dump, {"--dev"}, "--dev takes a SEEPROM number"},
        {"corvan", dump, {"--force"}, "usage:"},
    };
    for (const auto &c : cases) {
        std::string dir = diagtest::makeBoardDir(c.type);
        std::map<std::string, std::string> before = boardFiles(dir);
        std::vector<std::string> args = {"import", dir};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The path is kept because some messages begin with it, which is why the arguments are
        // built here and not by import(). In the case with a bare --dev, this path stands where
        // the number belongs.
        std::string file = diagtest::dataFile(c.text);
        args.push_back(file);
        diagtest::RunResult r = runBoardsim(args);
        EXPECT_EQ(r.status, 1) << c.message;
        std::string message = c.message[0] == ':' ? file + c.message : c.message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(boardFiles(dir), before) << c.message;
    }
    std::string dir = diagtest::makeBoardDir("corvan");
    EXPECT_NE(runBoardsim({"import", dir, dir + "/missing.txt"}).err.find("cannot open"),
              std::string::npos);
    EXPECT_NE(runBoardsim({"import", dir}).err.find("usage:"), std::string::npos);
    std::string notBoard = diagtest::tempDir();
    diagtest::RunResult r = import(notBoard, dump);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a board folder"), std::string::npos) << r.err;
    // Not even a lock file may be left in a folder that is no board.
    EXPECT_TRUE(fs::is_empty(notBoard));
}

TEST(BoardsimImport, WaitsForARunThatHoldsTheBoard)
{
    std::string dir = diagtest::makeBoardDir("velmora");
    std::string image = fieldImage(256), old = readFile(dir + "/vpd.bin");
    std::string file = diagtest::dataFile(vpde2e::dumpOf(bytesOf(image), 0, 256));
    std::string err;
    // The test itself plays the other run by holding the lock, which must be taken before the
    // import starts.
    int lock = boardsim::lockBoardDir(dir, err);
    ASSERT_GE(lock, 0) << err;
    std::atomic<bool> done = false;
    diagtest::RunResult r;
    // The import blocks until the lock is released, so it needs its own thread. Only done may be
    // read while it runs; r belongs to the thread until join(). Checks before the join must be
    // EXPECT, since an ASSERT would return with the thread still joinable and end the whole test
    // program.
    std::thread importing([&] {
        r = runBoardsim({"import", dir, file});
        done = true;
    });
    // Waiting is seen in the kernel's lock table, not guessed from a delay.
    EXPECT_TRUE(diagtest::seeLockWaiter(dir + "/.lock", done)) << "the import did not wait for the lock";
    EXPECT_FALSE(done) << "the import finished while the board was held";
    EXPECT_EQ(readFile(dir + "/vpd.bin"), old);
    // Unlock before joining, or both sides would wait for each other forever.
    boardsim::unlockBoardDir(lock);
    importing.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/vpd.bin"), image);
}

}  // namespace
