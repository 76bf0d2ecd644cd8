/*
 * Turns one fuzz input into a board index, argv words and data-file content, runs the tool on a
 * copy of that board, and aborts when the exit status or the count of open connections is wrong.
 * Parsing already fills the data file, which is shared by the whole process, so an input has to be
 * run before the next one is parsed. The board list is built once and stays as made, while each
 * run overwrites the working board that lastBoard() refers to.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "analysis/tool_run.h"
#include "platform/sim/model/model.h"

namespace fuzz {

namespace {

struct DataFile {
    int fd = -1;
    char path[64] = {};
    char missing[80] = {};
};

const DataFile &dataFile()
{
    static const DataFile file = [] {
        DataFile f;
        f.fd = memfd_create("vpddata", MFD_CLOEXEC);
        if (f.fd < 0)
            fail("memfd_create failed");
        // The path goes through the descriptor, so the descriptor stays open for the life of the
        // process; once closed, the path would no longer lead to this memory file.
        snprintf(f.path, sizeof f.path, "/proc/self/fd/%d", f.fd);
        snprintf(f.missing, sizeof f.missing, "%s/missing", f.path);
        return f;
    }();
    return file;
}

// The working copy the commands run on; attached only during a run.
boardsim::Board work;

void replaceFileValues(std::vector<std::string> &words, bool has_file)
{
    const char *path = has_file ? dataFilePath() : missingPath();
    bool after_tfile = false;
    // In "-tfile -tfile x" both later words become the path: the second counts as a -tfile word
    // although it is itself replaced. Only the first six characters are compared, so "-tfileX"
    // counts too.
    for (std::string &w : words) {
        // Judged on the word as the input gave it, before any replacement.
        bool is_tfile = strncmp(w.c_str(), "-tfile", 6) == 0;
        if (after_tfile)
            w = path;
        after_tfile = is_tfile;
    }
}

// Every connection that a run opened was closed again.
void checkSessions(const boardsim::Board &b)
{
    // A failed init adds nothing, while a close counts whatever its result. One good init, one
    // failed init and one close give 0; a second close gives -1, which is refused like a leak.
    long opened = 0;
    for (const boardsim::CallRecord &r : b.calls) {
        if (r.op == boardsim::OP_SYSMOD_INIT && r.result == 0)
            ++opened;
        else if (r.op == boardsim::OP_SYSMOD_CLOSE)
            --opened;
    }
    if (opened != 0)
        fail("a connection the command opened was not closed once");
}

}  // namespace

void fail(const char *what)
{
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

const char *dataFilePath()
{
    return dataFile().path;
}

const char *missingPath()
{
    return dataFile().missing;
}

void setDataFile(const uint8_t *data, size_t size)
{
    int fd = dataFile().fd;
    // Emptied first, or a shorter input would keep the tail of a longer one before it.
    if (ftruncate(fd, 0) != 0)
        fail("ftruncate of the data file failed");
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
        if (n <= 0)
            fail("write of the data file failed");
        done += (size_t)n;
    }
}

const std::vector<boardsim::Board> &boards()
{
    static const std::vector<boardsim::Board> all = [] {
        std::vector<boardsim::Board> v;
        for (const std::string &type : boardsim::boardTypes()) {
            v.emplace_back();
            if (!boardsim::makeBoard(type, v.back()))
                fail("a board type the simulator does not make");
        }
        v.emplace_back();
        boardsim::makeBoardWithIds(0, 0, v.back());
        return v;
    }();
    return all;
}

CommandInput parseCommandInput(const uint8_t *data, size_t size)
{
    const char *text = (const char *)data;
    const char *nul = (const char *)memchr(text, '\0', size);
    size_t end = nul != nullptr ? (size_t)(nul - text) : size;
    CommandInput in;
    in.has_file = nul != nullptr;
    if (in.has_file)
        setDataFile(data + end + 1, size - end - 1);
    // Lines as a text file has them: a last line end closes the last line.
    std::vector<std::string> lines;
    // "velmora\n\nx" gives the lines "velmora", "" and "x", so an empty line becomes an empty
    // word.
    for (size_t pos = 0; pos < end;) {
        const char *nl = (const char *)memchr(text + pos, '\n', end - pos);
        size_t stop = nl != nullptr ? (size_t)(nl - text) : end;
        lines.emplace_back(text + pos, stop - pos);
        pos = stop + 1;
    }
    const std::vector<boardsim::Board> &all = boards();
    std::string name = lines.empty() ? std::string() : lines[0];
    // The cast keeps bytes above 0x7F from giving a negative index. With seven boards, 'z' (122)
    // picks index 3; an exact type name then overrides this choice.
    in.board = name.empty() ? 0 : (unsigned char)name[0] % all.size();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].type() == name)
            in.board = i;
    if (!lines.empty())
        in.words.assign(lines.begin() + 1, lines.end());
    return in;
}

int runCommand(const CommandInput &in)
{
    std::vector<std::string> words = in.words;
    replaceFileValues(words, in.has_file);
    // The copy also replaces the last run's call records, so checkSessions counts this run alone.
    work = boards()[in.board];
    int rc = analysis::runTool(work, words, nullptr, false).status;
    if (rc != 0 && rc != 1)
        fail("a command returned other than 0 or 1");
    checkSessions(work);
    return rc;
}

const boardsim::Board &lastBoard()
{
    return work;
}

}  // namespace fuzz

// libFuzzer calls this once before the first input. FUZZ_STDOUT=1 keeps
// the tool's output, to see what it printed for one input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *keep = getenv("FUZZ_STDOUT");
    if (keep != nullptr && strcmp(keep, "1") == 0)
        return 0;
    if (freopen("/dev/null", "w", stdout) == nullptr)
        fuzz::fail("cannot send standard output to /dev/null");
    return 0;
}
