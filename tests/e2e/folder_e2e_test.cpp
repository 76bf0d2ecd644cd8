// What a run does to its board folder: nothing to a folder that is not a
// board, nothing through links, FIFOs or oversized files, nothing to a
// board it only read, a clear failure where it cannot keep its work, and
// a board that stays usable when the run is ended by a signal.
#include "diag_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using diagtest::readFile;
using diagtest::runLink;

namespace {

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct timespec mtimeOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST(BoardFolder, FolderWithoutBoardIsLeftEmpty)
{
    std::string dir = diagtest::tempDir();
    diagtest::RunResult r = runLink("vpdRead", {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir + ": not a board folder"), std::string::npos) << r.err;
    EXPECT_TRUE(entries(dir).empty()) << "no lock, no trace";
}

TEST(BoardFolder, NoFolderAtAllIsAClearFailure)
{
    diagtest::RunResult r =
        diagtest::runBin("vpdRead", {}, {"BOARDSIM_DIR", "XDG_STATE_HOME", "HOME"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("set BOARDSIM_DIR, or XDG_STATE_HOME or HOME"), std::string::npos)
        << r.err;
}

// Each file of the board replaced by something a run must not open: the
// run fails naming the file and leaves what the link pointed at alone.
TEST(BoardFolder, LinksFifosAndOddSizesAreRefused)
{
    const struct {
        const char *file;
        const char *what;  // "link", "fifo", "short", "long", "zero"
        const char *word;  // in the message
    } cases[] = {
        {"vpd.bin", "link", "symbolic link"},   {"board.json", "link", "symbolic link"},
        {".lock", "link", "symbolic link"},     {"vpd.bin", "fifo", "not a regular file"},
        {"board.json", "fifo", "not a regular file"}, {"vpd.bin", "short", "holds 4095 bytes"},
        {"vpd.bin", "long", "holds 4097 bytes"}, {"vpd.bin", "zero", "symbolic link"},
        {"board.json", "long", "larger than"}, {"vpd.bin", "hardlink", "more than one hard link"},
        {"board.json", "hardlink", "more than one hard link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        std::string dir = diagtest::makeBoardDir("corvan");
        std::string path = dir + "/" + c.file, target = diagtest::tempDir() + "/target";
        std::string original = readFile(path);
        diagtest::writeFile(target, original);
        fs::remove(path);
        std::string what = c.what;
        if (what == "link")
            fs::create_symlink(target, path);
        else if (what == "zero")
            fs::create_symlink("/dev/zero", path);
        else if (what == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else if (what == "hardlink")
            fs::create_hard_link(target, path);
        else if (what == "short")
            diagtest::writeFile(path, original.substr(1));
        else if (std::string(c.file) == "board.json")
            diagtest::writeFile(path, original + std::string(1024 * 1024, ' '));
        else
            diagtest::writeFile(path, original + "x");
        // A write, so a run that went on would change the target (for a
        // hard link, the same file).
        diagtest::RunResult r = runLink("vpdWrite", {"-initvpd"}, dir);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
        EXPECT_EQ(readFile(target), original) << "written through the link";
    }
}

// A run that could not keep its writes must not report them done.
TEST(BoardFolder, UnwritableFolderFailsTheOpen)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    std::string image = readFile(dir + "/vpd.bin");
    bool root = geteuid() == 0;
    if (root) {
        // Permissions do not bind root: run as nobody, who may read the board.
        for (fs::path p = dir; p != p.root_path(); p = p.parent_path()) {
            if (p.string().size() <= fs::temp_directory_path().string().size())
                break;
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        }
    } else {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(dir + "/vpd.bin", fs::perms::owner_read);
    }
    diagtest::RunResult r = diagtest::runBin("vpdWrite", {"-initvpd"}, {"BOARDSIM_DIR=" + dir}, root);
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(dir + "/vpd.bin", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Successfully"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(dir + ": the board folder cannot be written"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir + "/vpd.bin"), image);
}

TEST(BoardFolder, ReadingRunLeavesTheBoardFilesUntouched)
{
    std::string dir = diagtest::makeBoardDir("corvan");
    // Set back to a time long past, a file the run writes or replaces gets
    // a time of its own: no clock tick has to pass between the two.
    const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    for (const char *name : {"board.json", "vpd.bin"})
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), past, 0), 0) << name;
    auto json = mtimeOf(dir + "/board.json"), image = mtimeOf(dir + "/vpd.bin");
    ASSERT_TRUE(sameTime(json, past[1]));
    const std::vector<std::vector<std::string>> runs = {{"vpdRead", "-size", "10"},
                                                        {"corvanEnetSel", "0"}};
    for (const std::vector<std::string> &run : runs) {
        const std::string &link = run[0];
        diagtest::RunResult r = runLink(link, {run.begin() + 1, run.end()}, dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(sameTime(mtimeOf(dir + "/board.json"), json)) << link;
        EXPECT_TRUE(sameTime(mtimeOf(dir + "/vpd.bin"), image)) << link;
        EXPECT_EQ(diagtest::lines(readFile(dir + "/trace.txt")).back(), "sysModClose -> 0");
    }
    EXPECT_EQ(entries(dir), (std::vector<std::string>{".lock", "board.json", "trace.txt", "vpd.bin"}));
}

}  // namespace
