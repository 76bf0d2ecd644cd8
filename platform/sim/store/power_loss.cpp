// The power-loss test mode: what of a board folder lasts, and the folder
// put back to it.
#include "platform/sim/store/power_loss.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/store/folder.h"

namespace boardsim {

bool power_loss_planned = false;

namespace {

// A file of the folder, held open so that its inode number is never given
// to another file while it is followed.
struct Held {
    int fd = -1;
    bool synced = false;
    std::string content;  // as it was at its last sync (or when first seen)
};

struct Followed {
    int dirfd = -1;
    std::map<ino_t, Held> files;
    std::vector<std::pair<std::string, ino_t>> names;  // at the folder's last sync
    std::set<std::string> removed;                      // since then
};

Followed *followed = nullptr;

std::string contentOf(int fd)
{
    std::string out;
    char block[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0)
            return out;
        out.append(block, (size_t)n);
        at += n;
    }
}

Held &hold(ino_t ino, int fd)
{
    Held &h = followed->files[ino];
    if (h.fd < 0)
        h.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return h;
}

// The folder's regular files by name, each held; with `as_found` what they
// hold now counts as lasting.
std::vector<std::pair<std::string, ino_t>> listFiles(int dirfd, bool as_found)
{
    std::vector<std::pair<std::string, ino_t>> out;
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    alignas(8) char block[4096];
    for (ssize_t n; (n = getdents64(fd, block, sizeof block)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const struct dirent64 *e = reinterpret_cast<const struct dirent64 *>(block + at);
            at += e->d_reclen;
            int f = openat(dirfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st;
            if (f < 0)
                continue;
            if (fstat(f, &st) == 0 && S_ISREG(st.st_mode)) {
                Held &h = hold(st.st_ino, f);
                if (as_found && !h.synced) {
                    h.synced = true;
                    h.content = contentOf(f);
                }
                out.emplace_back(e->d_name, st.st_ino);
            }
            close(f);
        }
    }
    close(fd);
    return out;
}

}  // namespace

void powerTrackFolder(int dirfd)
{
    if (!power_loss_planned || followed != nullptr)
        return;
    followed = new Followed;
    followed->dirfd = fcntl(dirfd, F_DUPFD_CLOEXEC, 3);
    followed->names = listFiles(dirfd, true);
}

void powerNoteFileSync(int fd)
{
    struct stat st;
    if (followed == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    Held &h = hold(st.st_ino, fd);
    h.synced = true;
    h.content = contentOf(fd);
}

void powerNoteDirSync(int dirfd)
{
    if (followed == nullptr)
        return;
    followed->names = listFiles(dirfd, false);
    followed->removed.clear();
}

void powerNoteRemoval(const char *name)
{
    if (followed != nullptr)
        followed->removed.insert(name);
}

void powerLoss()
{
    if (followed != nullptr) {
        int dirfd = followed->dirfd;
        for (const auto &[name, ino] : listFiles(dirfd, false))
            if (name != ".lock")
                unlinkat(dirfd, name.c_str(), 0);
        for (const auto &[name, ino] : followed->names) {
            if (name == ".lock" || followed->removed.count(name) != 0)
                continue;
            const Held &h = followed->files[ino];
            int fd = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0644);
            if (fd >= 0) {
                if (h.synced)
                    (void)!writeAll(fd, h.content.data(), h.content.size());
                close(fd);
            }
        }
    }
    raise(SIGKILL);
    _exit(137);
}

}  // namespace boardsim
