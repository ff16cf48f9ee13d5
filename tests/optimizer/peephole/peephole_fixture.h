// A small program of the test translator with instructions built into its first block, the peephole pass run over it in
// one mode with some options, and what the block holds afterwards, written out by hand.
#pragma once

#include "ir/def_use.h"
#include "optimizer/peephole/peephole_pass.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <span>

#include <string>
#include <vector>

namespace TARN
{

/// The vec4 swizzle that reads channels x, y, z and w into the four channels.
constexpr uint8_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return static_cast<uint8_t>(x | y << 2 | z << 4 | w << 6);
}

/// Gives the instruction last built before the program's end the tied source that keeps `kept` where it writes nothing.
inline ErrorCode KeepOldValue(SValueProgram& program, CIRInstruction& instruction, uint32_t kept)
{
    CDefUseChains& chains = program.optimizer->Chains();
    TARN_TRY(instruction.RemoveFromDefUse(chains));
    instruction.AppendImplicitDestinationReads();
    TARN_REQUIRE(instruction.GetTiedSourceCount() == 1);
    instruction.SetExtraSourceRegister(0, kept);
    return instruction.RecordDefsAndUses(chains);
}

struct SPeepholeCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    std::vector<OPTION> options;
    PEEPHOLE_MODE mode;
    uint32_t optionBits;
    const char* expected; ///< worked out by hand
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
};

/// Builds the program, turns the case's options on and runs the pass; `before` gets the program as built.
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

/// An empty expectation means the program stays as it was.
inline void ExpectRewriteOrDecline(const SPeepholeCase& test)
{
    SValueProgram program(8, test.family);
    std::string before;
    ASSERT_TRUE(BuildAndRun(test, program, &before).Succeeded());
    EXPECT_EQ(program.Print(), *test.expected ? std::string(test.expected) : before);
}

/// Without its own options no rewrite happens, whatever else is on.
inline void ExpectNothingWithoutItsOptions(SPeepholeCase test)
{
    if (test.options.empty())
        return;
    SValueProgram program(8, test.family);
    test.options.clear();
    std::string before;
    ASSERT_TRUE(BuildAndRun(test, program, &before).Succeeded());
    EXPECT_EQ(program.Print(), before);
}

/// Each allocation of each case refused in turn: out of memory is reported and nothing leaks.
inline void ExpectRefusalsReported(std::span<const SPeepholeCase> cases)
{
    for (const SPeepholeCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program(8, test.family);
            return BuildAndRun(test, program, nullptr);
        });
    }
}

/// The cases of every table, gathered for the test that turns each rewrite's option off alone.
inline std::vector<SPeepholeCase>& OptionCaseRegistry()
{
    static std::vector<SPeepholeCase> cases;
    return cases;
}

/// Adds a table to the registry; returns true, for an initialiser at namespace scope.
inline bool RegisterOptionCases(std::span<const SPeepholeCase> cases)
{
    OptionCaseRegistry().insert(OptionCaseRegistry().end(), cases.begin(), cases.end());
    return true;
}

} // namespace TARN
