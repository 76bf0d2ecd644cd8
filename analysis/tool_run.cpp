// The tool's settings are process-wide, so runs go one after another
// within a process; standard output is moved to a scratch file for the
// length of a run and read back from it.
#include "analysis/tool_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "embedded_diag.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

// The scratch file lives in memory where the system allows (no file
// system's journal to update on every run), else in the temporary folder.
// Runs follow each other in it; it is emptied only when it has grown
// large, since emptying a file costs more than the run's own writes.
class Capture {
public:
    Capture()
    {
        fd_ = memfd_create("embedded_diag-capture", MFD_CLOEXEC);
        if (fd_ < 0) {
            file_ = tmpfile();
            fd_ = file_ != nullptr ? fileno(file_) : -1;
        }
    }
    ~Capture()
    {
        if (file_ != nullptr)
            fclose(file_);
        else if (fd_ >= 0)
            close(fd_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    bool ok() const { return fd_ >= 0; }
    void begin()
    {
        fflush(stdout);
        saved_ = dup(1);
        dup2(fd_, 1);
    }
    std::string end()
    {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::string text;
        off_t n = lseek(fd_, 0, SEEK_END);
        if (n < start_)
            n = start_;
        text.resize((size_t)(n - start_));
        if (n > start_ && pread(fd_, text.data(), text.size(), start_) != n - start_)
            text = "(output not read back)\n";
        start_ = n;
        if (start_ >= EMPTY_AT) {
            if (ftruncate(fd_, 0) != 0)
                text += "(capture not reset)\n";
            lseek(fd_, 0, SEEK_SET);
            start_ = 0;
        }
        return text;
    }

private:
    static constexpr off_t EMPTY_AT = 16 << 20;
    FILE *file_ = nullptr;
    int fd_ = -1;
    int saved_ = -1;
    off_t start_ = 0;  // where the next run's output begins
};

std::unique_ptr<Capture> &captureSlot()
{
    static std::unique_ptr<Capture> c;
    return c;
}

Capture &capture()
{
    std::unique_ptr<Capture> &c = captureSlot();
    if (c == nullptr)
        c = std::make_unique<Capture>();
    return *c;
}

}  // namespace

int runEntry(const std::vector<std::string> &argv)
{
    std::vector<std::string> words = argv;
    std::vector<char *> ptrs;
    for (std::string &w : words)
        ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    embeddedResetSettings();
    return embeddedMain((int)words.size(), ptrs.data());
}

std::string captureOutput(const std::function<void()> &fn)
{
    Capture &c = capture();
    if (!c.ok()) {
        fn();
        return "(output not captured: no scratch file)\n";
    }
    c.begin();
    fn();
    return c.end();
}

void freshCaptureAfterFork()
{
    // The parent's scratch file is left to the parent: closing our copy of
    // its stream does not touch the file the parent reads.
    captureSlot() = std::make_unique<Capture>();
}

ToolRun runTool(boardsim::Board &board, const std::vector<std::string> &argv,
                const boardsim::TestHooks *hooks, bool capture)
{
    ToolRun r;
    boardsim::attach(&board, hooks);
    if (capture)
        r.out = captureOutput([&] { r.status = runEntry(argv); });
    else
        r.status = runEntry(argv);
    boardsim::detach();
    return r;
}

}  // namespace analysis
