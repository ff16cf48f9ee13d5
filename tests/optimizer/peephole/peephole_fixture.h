// Small IR programs for the peephole rewrites: each is built into the test translator's blocks, run through one run of the
// pass with the rewrite's options, and compared, as printed, with the program worked out by hand.
#pragma once

#include "optimizer/peephole/peephole_pass.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{

struct SPeepholeCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    std::vector<OPTION> options;
    PEEPHOLE_MODE mode;
    uint32_t optionBits;
    const char* expected; ///< worked out by hand; empty when the program stays as it was
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
};

inline ErrorCode BuildAndRun(const SPeepholeCase& test, SValueProgram& program, std::string* before)
{
    TARN_TRY(program.Build(test.text, test.build));
    for (OPTION option : test.options)
        program.optimizer->Options().Set(option, 1);
    if (before)
        *before = program.Print();
    return RunPass<CPeepholePass>(
        *program.optimizer, [&](CPeepholePass& pass) { return pass.Run(test.mode, false); }, test.optionBits, false);
}

/// Runs the program and compares it with the expectation; with `withoutOptions` the rewrite's options stay off, and
/// nothing may change.
inline void ExpectRewriteOrDecline(SPeepholeCase test, bool withoutOptions)
{
    if (withoutOptions)
    {
        if (test.options.empty())
            return;
        test.options.clear();
    }
    SValueProgram program(8, test.family);
    std::string before;
    ASSERT_TRUE(BuildAndRun(test, program, &before).Succeeded());
    const bool staysAsItWas = withoutOptions || *test.expected == '\0';
    EXPECT_EQ(program.Print(), staysAsItWas ? before : std::string(test.expected));
}

} // namespace TARN
