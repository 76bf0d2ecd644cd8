// Helpers of the analysis tests: dictionaries made in process, and the
// output of a command (the self-test's) on a board with defects.
#ifndef TESTS_SUPPORT_ANALYSIS_TEST_SUPPORT_H
#define TESTS_SUPPORT_ANALYSIS_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "analysis/dictionary.h"
#include "analysis/tool_run.h"
#include "diag_test.h"

namespace analysistest {

inline std::vector<analysis::Dictionary> build(const std::vector<analysis::Setup> &setups)
{
    std::vector<analysis::Dictionary> dicts;
    std::string err;
    EXPECT_TRUE(analysis::buildDictionaries(setups, 0, dicts, err)) << err;
    return dicts;
}

// What a command line prints on a fresh board of the type with the defects.
inline std::string outputOf(const std::string &type, const std::vector<std::string> &defects,
                            const std::vector<std::string> &argv)
{
    std::vector<analysis::Outcome> runs;
    std::string err;
    EXPECT_TRUE(analysis::runJobs({{type, defects, argv, {}}}, 1, runs, err)) << err;
    return runs.at(0).out;
}

// What embeddedDiag -dbg N prints there.
inline std::string outputOf(const std::string &type, const std::vector<std::string> &defects, int dbg)
{
    return outputOf(type, defects, analysis::selfTestArgv(dbg));
}

inline std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What f prints on the stream it is given.
inline std::string printed(const std::function<void(FILE *)> &f)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    EXPECT_NE(out, nullptr);
    if (out == nullptr)
        return "";
    f(out);
    fclose(out);
    std::string s(buf, size);
    free(buf);
    return s;
}

}  // namespace analysistest

#endif
