// Files of a board folder: the lock, atomic replacement, raw images.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/sim/folder.h"

namespace boardsim {

static std::string sysError(const std::string &path, const char *what)
{
    return path + ": " + what + ": " + std::strerror(errno);
}

int lockBoardDir(const std::string &dir, std::string &err)
{
    std::string path = dir + "/.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = sysError(path, "cannot open lock");
        return -1;
    }
    // Two runs on one board take turns; neither sees the other half done.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = sysError(path, "cannot lock");
            close(fd);
            return -1;
        }
    }
    return fd;
}

void unlockBoardDir(int fd)
{
    if (fd >= 0)
        close(fd);  // closing the only descriptor drops the lock
}

static bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

static std::string tempName(const std::string &dir, const std::string &name)
{
    return dir + "/." + name + ".tmp" + std::to_string(getpid());
}

static bool writeTemp(const std::string &tmp, const std::string &data, std::string &err)
{
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = sysError(tmp, "cannot create");
        return false;
    }
    bool ok = writeAll(fd, data.data(), data.size());
    if (!ok)
        err = sysError(tmp, "cannot write");
    if (close(fd) != 0 && ok) {
        err = sysError(tmp, "cannot write");
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

bool writeFilesAtomic(const std::string &dir, const FolderFiles &files, std::string &err)
{
    std::vector<std::string> temps;
    for (const auto &[name, data] : files) {
        std::string tmp = tempName(dir, name);
        if (!writeTemp(tmp, data, err)) {
            for (const std::string &t : temps)
                unlink(t.c_str());
            return false;
        }
        temps.push_back(tmp);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::string path = dir + "/" + files[i].first;
        if (rename(temps[i].c_str(), path.c_str()) != 0) {
            err = sysError(path, "cannot write");
            for (size_t j = i; j < temps.size(); ++j)
                unlink(temps[j].c_str());
            return false;
        }
    }
    return true;
}

bool writeFileAtomic(const std::string &dir, const std::string &name, const std::string &data,
                     std::string &err)
{
    return writeFilesAtomic(dir, {{name, data}}, err);
}

bool readFile(const std::string &path, std::string &out, std::string &err)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = sysError(path, "cannot open");
        return false;
    }
    out.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = sysError(path, "cannot read");
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, (size_t)n);
    }
    close(fd);
    return true;
}

bool readImage(const std::string &dir, const std::string &name, size_t size,
               std::vector<uint8_t> &out, std::string &err)
{
    std::string path = dir + "/" + name, data;
    if (!readFile(path, data, err))
        return false;
    if (data.size() != size) {
        err = path + ": holds " + std::to_string(data.size()) + " bytes, the device " +
              std::to_string(size);
        return false;
    }
    out.assign(data.begin(), data.end());
    return true;
}

std::string seepromName(size_t i)
{
    return "seeprom" + std::to_string(i) + ".bin";
}

}  // namespace boardsim
