// boardsim diagnose --batch: a repair depot's logs, each of one board,
// diagnosed in one process; a JSON line per log, then one per board type
// that adds them up, and an HTML report of the units that fail most.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "analysis/batch.h"
#include "tools/boardsim/cli.h"
#include "tools/boardsim/json_file.h"

namespace boardsim_cli {

using namespace analysis;

namespace {

// The logs a word names: the file, or a folder's regular files by name.
bool logsOf(const std::string &word, std::vector<std::string> &out)
{
    struct stat st {};
    if (word == "-" || stat(word.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out.push_back(word);
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(word.c_str()), closedir);
    if (dir == nullptr)
        return false;
    std::string prefix = word.back() == '/' ? word : word + "/";
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir.get())) {
        std::string path = prefix + e->d_name;
        if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(path);
    }
    std::sort(names.begin(), names.end());
    out.insert(out.end(), names.begin(), names.end());
    return true;
}

// Shown on a terminal only, a line rewritten as the logs are done.
void progress(size_t done, size_t total)
{
    if (isatty(2) == 0 || (done % 64 != 0 && done != total))
        return;
    fprintf(stderr, "\rdiagnosed %zu of %zu logs", done, total);
    if (done == total)
        fputc('\n', stderr);
}

}  // namespace

int diagnoseBatch(const BatchRequest &r)
{
    Batch b;
    b.q.ask = Ask{r.types, r.dbg};
    b.q.workers = r.jobs;
    RateTable rates = builtInRates();
    std::string err;
    if (!r.rates.empty()) {
        if (!loadRates(r.rates, rates, err))
            return fail(err);
        b.rates = &rates;
    }
    // A report that cannot be written is told before the logs, not after.
    std::string dir = r.report.substr(0, r.report.rfind('/') + 1);
    if (!r.report.empty() && access(dir.empty() ? "." : dir.c_str(), W_OK) != 0)
        return fail(r.report + ": cannot write: " + strerror(errno));
    std::vector<std::string> paths;
    for (const std::string &w : r.logs)
        if (!logsOf(w, paths))
            return fail(w + ": cannot read: " + strerror(errno));
    std::vector<BatchAnswer> answers;
    size_t errors = 0;
    for (const std::string &path : paths) {
        LogText log{path == "-" ? "(standard input)" : path, ""};
        BatchAnswer a;
        if (!readLog(path, log, err))
            a.error = err.compare(0, path.size() + 2, path + ": ") == 0 ? err.substr(path.size() + 2)
                                                                         : err;
        else
            a = diagnoseInBatch(b, log);
        errors += a.error.empty() ? 0 : 1;
        jsonBatchLine(stdout, log.name, a);
        answers.push_back(std::move(a));
        progress(answers.size(), paths.size());
    }
    std::vector<TypeSummary> sums = summarize(answers);
    for (const TypeSummary &s : sums)
        jsonSummaryLine(stdout, s);
    if (fflush(stdout) != 0)
        return fail(writeFailure("standard output", errno));
    if (!r.report.empty() &&
        !writeFileWhole(r.report, [&](FILE *out) { htmlReport(out, sums, answers.size(), errors); }, err))
        return fail(err);
    return errors == 0 ? OK : FAILED;
}

}  // namespace boardsim_cli
