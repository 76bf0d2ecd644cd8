// Helpers of the Corvan tests: a healthy Corvan board, and the trace read
// back by call.
#ifndef TESTS_UNIT_CORVAN_TEST_SUPPORT_H
#define TESTS_UNIT_CORVAN_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "diag_test.h"

namespace corvantest {

class CorvanTest : public diagtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        useCorvan();
    }
    // A fresh healthy board and session, the settings (the interrupt
    // guard's saved bytes among them) reset: fault rules count from the start.
    void useCorvan() { useBoard("corvan"); }
    std::vector<std::string> trace() const { return boardsim::traceLines(board); }
};

// The trace lines that begin with `prefix`.
inline std::vector<std::string> linesStarting(const std::vector<std::string> &trace,
                                              const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : trace)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}


}  // namespace corvantest

#endif
