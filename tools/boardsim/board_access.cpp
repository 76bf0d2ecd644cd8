// Reaching a board folder from the tool: checks, and changes under the lock
// that runs of the diagnostic tool take too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/sim/store/folder.h"
#include "platform/sim/store/journal.h"
#include "platform/sim/store/power_loss.h"
#include "platform/sim/store/stop_points.h"
#include "platform/sim/store/storage.h"
#include "tools/boardsim/cli.h"

namespace boardsim_cli {

namespace {

// The power-loss test mode follows the folder from here on.
void trackForPowerLoss(const std::string &dir)
{
    if (!boardsim::power_loss_planned)
        return;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        boardsim::powerTrackFolder(fd);
        close(fd);
    }
}

}  // namespace

int fail(const std::string &message)
{
    fprintf(stderr, "boardsim: %s\n", message.c_str());
    return FAILED;
}

std::string notBoardFolder(const std::string &dir)
{
    // The reason the system gives comes first: nothing there, or a folder
    // that cannot be reached, is not the same as a folder without a board.
    struct stat st;
    if (!dir.empty() && stat(dir.c_str(), &st) != 0)
        return dir + ": " + strerror(errno);
    if (!dir.empty() && !S_ISDIR(st.st_mode))
        return dir + ": not a folder";
    std::string json = dir + "/board.json";
    if (!dir.empty() && stat(json.c_str(), &st) != 0 && errno != ENOENT)
        return json + ": " + strerror(errno);
    return dir + ": not a board folder (no board.json)";
}

std::string writeFailure(const std::string &path, int error)
{
    return path + ": " + (error != 0 ? strerror(error) : "write failed");
}

bool isBoardDir(const std::string &dir)
{
    std::error_code ec;
    // An empty name would stand for the root's board.json.
    return !dir.empty() && std::filesystem::is_regular_file(dir + "/board.json", ec);
}

int editBoard(const std::string &dir,
              const std::function<bool(boardsim::Board &, std::string &)> &change)
{
    if (!isBoardDir(dir))
        return fail(notBoardFolder(dir));
    boardsim::readStopPoints();
    std::string err;
    int lock = boardsim::lockBoardDir(dir, err);
    if (lock < 0)
        return fail(err);
    trackForPowerLoss(dir);
    // A change a killed run or a killed change left is finished first, so
    // that this one starts from what was reported done.
    boardsim::Board was, b;
    std::string aside;
    bool ok = boardsim::recoverFolder(dir, err) && boardsim::journalFold(dir, err, &aside) &&
              boardsim::loadBoard(dir, was, err);
    if (!aside.empty())
        fprintf(stderr, "boardsim: %s: %s\n", dir.c_str(), aside.c_str());
    if (ok) {
        b = was;
        ok = change(b, err) && boardsim::saveBoard(dir, b, err, &was);
    }
    boardsim::unlockBoardDir(lock);
    return ok ? OK : fail(err);
}

}  // namespace boardsim_cli
