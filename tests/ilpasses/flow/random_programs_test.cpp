// TARN_RANDOM_PROGRAMS sets how many programs each test tries, and TARN_RANDOM_SEED the first of their seeds.
#include "tests/support/allocation_failure.h"
#include "tests/support/il/pass_bench.h"
#include "tests/support/il/random/random_program.h"

#include <cstdlib>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cInputSets = 6;

uint32_t FromEnvironment(const char* name, uint32_t fallback)
{
    // An unset variable gives the fallback. Text that doesn't start with a number reads as 0,
    // which as a program count means that no seed is tried.
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

void ForEachSeed(const std::function<void(uint32_t)>& check)
{
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    // The end is exclusive: with the defaults, seeds 1 to 300 run.
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_PROGRAMS", 300);
    // An ASSERT inside the check leaves just the check, so the loop has to look for failures
    // itself to stop at the first bad seed.
    for (uint32_t seed = first; seed < end && !testing::Test::HasFailure(); ++seed)
    {
        // Puts the seed into each failure message. Setting it as the first seed with a count of 1
        // repeats that program alone.
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        check(seed);
    }
}

using Pass = std::pair<const char*, std::function<ErrorCode(CShader&)>>;

// The order matters, since each pass works on what the ones before it left. The call graph is
// built a second time because inlining changes the calls. The inlining entry refers to the
// context, which must outlive the list.
std::vector<Pass> CallAndFlowPasses(CPassContext& context)
{
    const auto fold = [](CShader& shader) {
        bool changed = false;
        return FoldKnownConditions(shader, changed);
    };
    return {
        {"split", SplitIntoFunctions},
        {"call graph", BuildCallGraph},
        {"conditional calls", ExpandConditionalCalls},
        {"nested returns", LowerNestedReturns},
        {"call depth", LimitCallDepth},
        {"inlining", [&](CShader& shader) { return InlineSubroutines(context, shader, false, 4); }},
        {"call graph", BuildCallGraph},
        {"single-iteration loops", RemoveSingleIterationLoops},
        {"known conditions", fold},
        {"switch simplification", SimplifySwitches},
        {"empty branches", RemoveEmptyIfElse},
        {"predication", [](CShader& shader) { return ConvertShortIfElse(shader, 5); }},
        {"switch expansion", ExpandSwitches},
        {"do-loop continues", LowerDoLoopContinues},
    };
}

TEST(RandomPrograms, EachCallAndFlowPassKeepsTheOutputs)
{
    ForEachSeed([](uint32_t seed) {
        // Even seeds allow recursion and multiples of 3 use OpenGL, so the four combinations come
        // round every six seeds.
        const CPassBench bench(MakeRandomProgram(seed, seed % 2 == 0), seed % 3 == 0 ? CLIENT::OPENGL : CLIENT::D3D10);
        // Taken once from the untouched program. Comparing after each pass then names the first
        // one that changes an output.
        const std::vector<SILResult> expected = bench.Evaluate(g_cInputSets);
        for (const auto& [name, pass] : CallAndFlowPasses(*bench.compiler))
        {
            ASSERT_TRUE(pass(*bench.shader).Succeeded()) << name;
            ASSERT_TRUE(bench.Evaluate(g_cInputSets) == expected) << name << " gave\n" << bench.Code();
        }
    });
}

TEST(RandomPrograms, ThePreparationKeepsTheOutputs)
{
    ForEachSeed([](uint32_t seed) {
        constexpr CLIENT clients[] = {CLIENT::D3D10, CLIENT::OPENGL, CLIENT::D3D12, CLIENT::D3D9, CLIENT::OPENCL};
        // The options below hang on different remainders of the seed, so they mix and a seed still
        // reproduces its whole setup. Seed 15, for example, gives D3D10 on LOOM_A without
        // recursion, with predication, partial unrolling and immediate substitution switched on.
        const CLIENT client = clients[seed % std::size(clients)];
        // Of the five clients, just these two get recursive programs, and then for even seeds.
        const bool allowsRecursion = (client == CLIENT::D3D10 || client == CLIENT::OPENGL) && seed % 2 == 0;
        const std::string text = MakeRandomProgram(seed, allowsRecursion);
        const CPassBench bench(text, client, SHADER_VERSION_TYPE::VERSION_4,
                               seed % 7 < 3 ? RENDER_CORE_FAMILY::LOOM_A : RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->SetOptimizerLevel(seed % 11 == 0 ? OPTIMIZER_LEVEL::LEVEL_1 : OPTIMIZER_LEVEL::LEVEL_2);
        // These two are off by default.
        if (seed % 3 == 0)
        {
            bench.shader->SetCompilerSwitch(SWITCH::PREDICATION_BLOCK_LIMIT, 5);
            bench.shader->SetCompilerSwitch(SWITCH::PARTIAL_UNROLL_FACTOR, 2);
        }

        // Forces the switch both ways: seed 13 turns it on and seed 14 off. Seeds with other
        // remainders keep the default.
        if (seed % 13 < 3)
            bench.shader->SetCompilerSwitch(SWITCH::SUBSTITUTE_IMMEDIATES, seed % 2);
        if (seed % 17 < 3)
            bench.shader->SetCompilerSwitch(SWITCH::UNROLL_SIZE_LIMIT, 0);
        if (seed % 4 == 1)
            SwitchOnEveryPeephole(*bench.shader);
        // Calls that stay calls meet the later passes, and vertex shaders convert none by default.
        if (seed % 5 == 2)
            bench.shader->SetCompilerSwitch(SWITCH::INLINE_SUBROUTINES, 0);
        if (seed % 6 == 1)
            bench.shader->SetCompilerSwitch(SWITCH::CONVERT_SUBROUTINES, 1);

        const std::vector<SILResult> expected = bench.Evaluate(g_cInputSets);
        // The original text goes into the message, since the shader itself no longer shows it
        // after the preparation.
        ASSERT_TRUE(bench.compiler->PrepareShader(*bench.shader).Succeeded()) << text;
        ASSERT_TRUE(bench.Evaluate(g_cInputSets) == expected) << text << "became\n" << bench.Code();
    });
}

/// The further families of arithmetic: the generator writes text that assembles, and the preparation keeps what it computes.
TEST(RandomPrograms, ThePreparationKeepsTheOutputsOfExtendedArithmetic)
{
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    // Runs a fixed 200 seeds; the environment sets just where they begin.
    for (uint32_t seed = first; seed < first + 200 && !testing::Test::HasFailure(); ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::string text = MakeRandomProgram(seed, false, {.extendsArithmetic = true});
        const CPassBench bench(text, seed % 2 == 0 ? CLIENT::D3D10 : CLIENT::OPENGL, SHADER_VERSION_TYPE::VERSION_4,
                               seed % 3 == 0 ? RENDER_CORE_FAMILY::LOOM_A : RENDER_CORE_FAMILY::LOOM_C);
        const std::vector<SILResult> expected = bench.Evaluate(g_cInputSets);
        ASSERT_TRUE(bench.compiler->PrepareShader(*bench.shader).Succeeded()) << text;
        ASSERT_TRUE(bench.Evaluate(g_cInputSets) == expected) << text << "became\n" << bench.Code();
    }
}

TEST(RandomPrograms, ThePreparationReportsRunningOutOfMemory)
{
    const std::string text = MakeRandomProgram(4, false);
    // The preparation runs many passes, so the allowance grows in steps of 19 rather than testing
    // each allocation.
    for (uint64_t permitted = 0;; permitted += 19)
    {
        // Each try needs a new bench, as a preparation that was cut short leaves a partly
        // rewritten shader. Building it before the watch keeps its allocations out of the count.
        const CPassBench bench(text);
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        const ErrorCode status = bench.compiler->PrepareShader(*bench.shader);
        // Demands the out-of-memory code itself. A different error, or success after a refusal,
        // fails the test.
        ASSERT_EQ(status.word, (watch.HasFailed() ? ErrorCode::OutOfMemory() : ErrorCode::Ok()).word) << permitted;
        if (!watch.HasFailed())
            return;
    }
}

TEST(RandomPrograms, ThePassesReportRunningOutOfMemory)
{
    const std::string text = MakeRandomProgram(2, true);
    for (uint64_t permitted = 0;; permitted += 23)
    {
        const CPassBench bench(text);
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        ErrorCode status = ErrorCode::Ok();
        // After the first error the remaining passes are skipped, so the status keeps that error
        // and no pass runs on a half-finished shader.
        for (const auto& [name, pass] : CallAndFlowPasses(*bench.compiler))
            status = status.Succeeded() ? pass(*bench.shader) : status;
        ASSERT_EQ(status.word, (watch.HasFailed() ? ErrorCode::OutOfMemory() : ErrorCode::Ok()).word) << permitted;
        // The first try without a refusal has run the whole list of passes, so a larger allowance
        // would add nothing.
        if (!watch.HasFailed())
            return;
    }
}

} // namespace
} // namespace TARN::Test
