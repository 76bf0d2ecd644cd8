// The files that boardsim's reports are written to.
#include "tools/boardsim/json_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/boardsim/cli.h"

namespace boardsim_cli {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

// What `put` prints, flushed and closed; false with errno (0 when no call
// said why).
bool putAndClose(File out, const std::function<void(FILE *)> &put)
{
    // Cleared first, so that a failure only ferror reports does not carry an errno left over from
    // before the printing.
    errno = 0;
    put(out.get());
    bool ok = fflush(out.get()) == 0 && !ferror(out.get());
    // fclose stands first so that it runs even when the flush failed; release() keeps the deleter
    // from closing the stream again.
    return fclose(out.release()) == 0 && ok;
}

bool cannotWrite(const std::string &path, std::string &err)
{
    err = path + ": cannot write: " + strerror(errno);
    return false;
}

}  // namespace

bool writeFileWhole(const std::string &path, const std::function<void(FILE *)> &put,
                    std::string &err)
{
    struct stat st {};
    // lstat does not follow a link, so a link counts as no regular file and is written through
    // below.
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        File out(fopen(path.c_str(), "w"), fclose);
        if (out == nullptr)
            return cannotWrite(path, err);
        if (putAndClose(std::move(out), put))
            return true;
        err = writeFailure(path, errno);
        return false;
    }
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return cannotWrite(path, err);
    // mkstemp creates the file with mode 0600; a file being replaced passes on its own mode, say
    // 0640, and a new one gets 0644 whatever the umask.
    fchmod(fd, exists ? st.st_mode & 07777 : 0644);
    File out(fdopen(fd, "w"), fclose);
    if (out == nullptr) {
        // close and unlink may change errno, which cannotWrite reads.
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        return cannotWrite(path, err);
    }
    if (putAndClose(std::move(out), put) && rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    // The message is made before unlink can overwrite errno.
    err = writeFailure(path, errno);
    unlink(tmp.c_str());
    return false;
}

}  // namespace boardsim_cli
