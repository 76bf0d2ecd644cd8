// The tool's settings are process-wide, so runs go one after another
// within a process; standard output is moved to a scratch file for the
// length of a run and read back from it.
#include "analysis/tool_run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "embedded_diag.h"
#include "platform/sim/session/session.h"

namespace analysis {

namespace {

class Capture {
public:
    Capture() : file_(tmpfile()) {}
    ~Capture()
    {
        if (file_ != nullptr)
            fclose(file_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    bool ok() const { return file_ != nullptr; }
    void begin()
    {
        fflush(stdout);
        saved_ = dup(1);
        dup2(fileno(file_), 1);
    }
    std::string end()
    {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        int fd = fileno(file_);
        std::string text;
        off_t n = lseek(fd, 0, SEEK_END);
        text.resize(n > 0 ? (size_t)n : 0);
        if (n > 0 && pread(fd, text.data(), text.size(), 0) != n)
            text = "(output not read back)\n";
        if (ftruncate(fd, 0) != 0)
            text += "(capture not reset)\n";
        lseek(fd, 0, SEEK_SET);
        return text;
    }

private:
    FILE *file_;
    int saved_ = -1;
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
