// A VPD device's image and the file it is written through to.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/sim/ending_signals.h"
#include "platform/sim/model/model.h"
#include "platform/sim/signal_safe.h"

namespace boardsim {

Image &Image::operator=(const Image &o)
{
    if (this != &o) {
        closeFile();  // the bytes no longer are the file's
        std::vector<uint8_t>::operator=(o);
    }
    return *this;
}

Image &Image::operator=(Image &&o) noexcept
{
    if (this != &o) {
        closeFile();
        std::vector<uint8_t>::operator=(std::move(o));
        fd_ = o.fd_;
        written_ = o.written_;
        o.fd_ = -1;
        o.written_ = false;
    }
    return *this;
}

void Image::setFile(int fd)
{
    closeFile();
    fd_ = fd;
}

void Image::closeFile()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    written_ = false;
}

namespace {

// The file first: a write the file did not take is put back as it was, so
// that the device and its file never differ.
bool writeThrough(const Image &img, size_t offset, const uint8_t *bytes, size_t n)
{
    size_t done = 0;
    if (writeAllAt(img.fd(), bytes, n, offset, &done))
        return true;
    int saved = errno;
    writeAllAt(img.fd(), img.data() + offset, done, offset);
    errno = saved;
    return false;
}

}  // namespace

int writeImage(Image &img, size_t offset, const uint8_t *bytes, size_t n)
{
    if (offset > img.size() || n > img.size() - offset)
        return SIM_EIO;
    if (n == 0)
        return 0;
    if (img.fd() >= 0) {
        bool kept = false;
        {
            HoldEndingSignals hold;  // a write they cut short would leave a device half written
            kept = writeThrough(img, offset, bytes, n);
        }
        if (!kept) {
            fprintf(stderr, "boardsim: an image write failed: %s\n", strerror(errno));
            return SIM_EIO;
        }
        img.noteWritten();
    }
    std::memcpy(img.data() + offset, bytes, n);
    return 0;
}

}  // namespace boardsim
