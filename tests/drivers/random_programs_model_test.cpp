// Random structured programs through the whole compile, at the lowest and the highest optimizer level, on every generation:
// each kernel runs on the model of the machine and is compared with what the IL evaluator computes for the same inputs, two
// draws of eight lanes a compile. Even seeds are vertex shaders (the vec4 path on LoomA and LoomB), odd seeds pixel shaders at
// eight lanes, whose quads take their branches apart. The tool random_programs runs more of them and prints every compile
// that differs, at either level.
// TARN_RANDOM_PROGRAMS sets how many programs the test tries, and TARN_RANDOM_SEED the first of their seeds.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
#include "optimizer/optimizer.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/il_text.h"
#include "tests/support/il/random_kernel.h"
#include "tests/support/il/random_program.h"
#include "tests/support/ir/block_live_in.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "tests/support/regalloc/compile_allocation_check.h"

#include <gtest/gtest.h>
#include <tarn/output_records.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

constexpr uint32_t g_cDrawsPerCompile = 2;

uint32_t FromEnvironment(const char* name, uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

/// What the model says of one compile: empty when every draw computes what the IL computes.
std::string CheckCompile(const std::string& program, SHADER_TYPE stage, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level,
                         uint32_t seed, bool fusesMultiplyAdd = true)
{
    SKernelCheck check;
    if (!fusesMultiplyAdd)
        check.options = {{OPTION::FUSE_MAD, 0}};
    check.family = family;
    check.level = level;
    return CheckRandomKernel(check, program, stage, seed, g_cDrawsPerCompile, [] { return std::make_unique<CKernelModel>(); });
}

/// Fifty short loops in a row, each of whose compares writes one channel of a register and of a flag and keeps the others.
/// Where such a write was taken to read what its own registers held before, nothing had written them on the way from the
/// entry, so every loop's register and flag lived from there on, all at once: a hull phase spilled them at the lowest
/// level, the flags spread over general registers.
std::string ShortLoopsInARow()
{
    std::string program = "MOV r5, l(0)\nMOV o0, v3\n";
    for (uint32_t loop = 0; loop < 50; ++loop)
        program += "MOV r19.x, l(0.0)\nLOOP\nADD r19.x, r19.x, l(0.5)\nCMP_F32.ge r5.z, r19.x, l(1.0)\n"
                   "BREAK_IF.nz r5.z\nEND_LOOP\n";
    return program;
}

/// Counts, at the end of every run of the pipeline on the calling thread, the spill code that the run's program holds:
/// scratch stores and fills, and copies of flags into general registers and back.
class CSpillCodeCount final : public CPipelineObserver
{
public:
    CSpillCodeCount() { SetPipelineObserver(this); }
    ~CSpillCodeCount() { SetPipelineObserver(nullptr); }
    CSpillCodeCount(const CSpillCodeCount&) = delete;
    CSpillCodeCount& operator=(const CSpillCodeCount&) = delete;

    void SeeStep(const COptimizer&, const SPipelineArguments&, PIPELINE_STEP) override {}
    void SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments&, const SOptimizerResult&,
                   const ErrorCode& status) override
    {
        if (!status.Succeeded())
            return;
        ++runs;
        for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
        {
            if (!record || !record->GetFlowGraph())
                continue;
            for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            {
                for (const CIRInstruction& instruction : block->Instructions())
                {
                    using enum IR_OPCODE;
                    spillCode +=
                        !instruction.IsRemoved() && IsAnyOf(instruction.Opcode(), STORE_SCRATCH, STORE_SCRATCH_WITH_HEADER,
                                                            LOAD_SCRATCH, LOAD_SCRATCH_WITH_HEADER, LANES_TO_FLAG, FLAG_TO_LANES);
                }
            }
        }
    }

    uint32_t runs = 0;
    uint32_t spillCode = 0;
};

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers a compile and its run take some twenty times as long: fewer programs keep the test in its time.
constexpr uint32_t g_cDefaultPrograms = 30;
constexpr uint32_t g_cDefaultProgramsPerForm = 1;
#else
constexpr uint32_t g_cDefaultPrograms = 300;
constexpr uint32_t g_cDefaultProgramsPerForm = 24;
#endif

/// The highest level must compute what the lowest computes. Where the lowest already differs from the IL, or does not
/// compile, or the model stops on it, the fault lies outside the optimizer's passes: such compiles are counted by their
/// first words and left out, as are refusals and model stops at the highest level.
TEST(RandomProgramsOnTheModel, ComputeAtTheHighestLevelWhatTheyComputeAtTheLowest)
{
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_PROGRAMS", g_cDefaultPrograms);
    std::map<std::string, uint32_t> leftOut;
    const auto cause = [](const std::string& difference) {
        return difference.starts_with("lane") ? std::string("differs from the IL")
                                              : difference.substr(0, difference.find(':', difference.find(':') + 1));
    };
    for (uint32_t seed = first; seed < end; ++seed)
    {
        // Calls that the IL passes cannot inline stay calls, which the back end does not compile.
        const std::string program = MakeRandomProgram(seed, false);
        const SHADER_TYPE stage = seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            if (const std::string lowest = CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_0, seed); !lowest.empty())
            {
                ++leftOut["at the lowest level: " + cause(lowest)];
                continue;
            }
            // A refusal, or a form that the model does not know, is counted; a result that differs fails.
            const std::string highest = CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_3, seed);
            if (!highest.empty() && !highest.starts_with("lane"))
            {
                ++leftOut["at the highest level: " + cause(highest)];
                continue;
            }
            // A fused multiply-add rounds once where the IL's multiplication and addition round twice.
            if (!highest.empty() && CheckCompile(program, stage, family, OPTIMIZER_LEVEL::LEVEL_3, seed, false).empty())
            {
                ++leftOut["at the highest level: a fused multiply-add rounds once"];
                continue;
            }
            EXPECT_EQ(highest, "") << "seed " << seed << ", " << GetGenerationName(family) << ":\n"
                                   << RandomShaderText(program, stage);
        }
    }
    std::string summary;
    for (const auto& [reason, count] : leftOut)
        summary += std::to_string(count) + " " + reason + "; ";
    RecordProperty("left out", summary);
}

/// Sees nothing. While one is installed, the pipeline runs every clean-up of its table, also one that it would pass over
/// because nothing that a clean-up reads has changed since the last clean-up, which removed nothing; the redundant
/// target-write pass walks every block, also of a program whose features hold no render-target write; and preparing the
/// interface branches walks every instruction, also where the optimizer has no record of a function body.
class CEveryCleanUpRuns final : public CPipelineObserver
{
public:
    CEveryCleanUpRuns() { SetPipelineObserver(this); }
    ~CEveryCleanUpRuns() { SetPipelineObserver(nullptr); }
    CEveryCleanUpRuns(const CEveryCleanUpRuns&) = delete;
    CEveryCleanUpRuns& operator=(const CEveryCleanUpRuns&) = delete;

    void SeeStep(const COptimizer&, const SPipelineArguments&, PIPELINE_STEP) override {}
    void SeeRunEnd(const COptimizer&, const SPipelineArguments&, const SOptimizerResult&, const ErrorCode&) override {}
};

/// Passing over a clean-up, or a walk that would find nothing, leaves the kernel that running it gives, on every generation
/// at both levels that run the passes.
TEST(RandomProgramsOnTheModel, CompileAlikeWhenTheyPassOverACleanUpThatWouldRemoveNothing)
{
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_PROGRAMS", g_cDefaultPrograms) / 5;
    for (uint32_t seed = first; seed < end; ++seed)
    {
        const std::string program = MakeRandomProgram(seed, false);
        const SHADER_TYPE stage = seed % 2 == 0 ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL;
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SKernelCheck check;
                check.shader = MakeRandomShader(program, stage);
                check.family = family;
                check.level = level;
                std::vector<uint8_t> passingOver;
                std::vector<uint8_t> runningAll;
                const std::string passed = CompileKernel(check, nullptr, nullptr, nullptr, &passingOver);
                std::string ran;
                {
                    const CEveryCleanUpRuns every;
                    ran = CompileKernel(check, nullptr, nullptr, nullptr, &runningAll);
                }
                EXPECT_EQ(passed, ran) << "seed " << seed << ", " << GetGenerationName(family);
                EXPECT_TRUE(passingOver == runningAll)
                    << "seed " << seed << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
                    << RandomShaderText(program, stage);
            }
        }
    }
}

/// Programs that read resources, sample and, in pixel and compute shaders, store, load and take atomics in views, in every
/// stage, one stage a test: each compile at both levels on every generation computes what the IL computes. Where the model stops
/// on a form that it does not know, the compile is counted and left out. The tool random_programs runs many more of each form.
/// One stage a test, so that the stages' shares of the work run apart.
class RandomProgramsReachingMemory : public testing::TestWithParam<std::pair<SHADER_TYPE, const char*>>
{
};

TEST_P(RandomProgramsReachingMemory, ComputeWhatTheirILComputes)
{
    const SHADER_TYPE stage = GetParam().first;
    const uint32_t first = FromEnvironment("TARN_RANDOM_SEED", 1);
    const uint32_t end = first + FromEnvironment("TARN_RANDOM_FORM_PROGRAMS", g_cDefaultProgramsPerForm);
    std::map<std::string, uint32_t> leftOut;
    {
        for (uint32_t seed = first; seed < end; ++seed)
        {
            const std::string program = MakeRandomProgram(seed, false, {true, stage});
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    const std::string difference = CheckCompile(program, stage, family, level, seed);
                    if (difference.starts_with("the machine stops"))
                    {
                        ++leftOut[difference.substr(0, difference.find(',', difference.find(':') + 1))];
                        continue;
                    }
                    // A fused multiply-add rounds once where the IL's multiplication and addition round twice.
                    if (difference.starts_with("lane") && CheckCompile(program, stage, family, level, seed, false).empty())
                        continue;
                    EXPECT_EQ(difference, "") << "seed " << seed << ", stage " << static_cast<uint32_t>(stage) << ", "
                                              << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ":\n"
                                              << RandomShaderText(program, stage);
                }
            }
        }
    }
    std::string summary;
    for (const auto& [reason, count] : leftOut)
        summary += std::to_string(count) + " " + reason + "; ";
    RecordProperty("left out", summary);
}

INSTANTIATE_TEST_SUITE_P(EveryStage, RandomProgramsReachingMemory,
                         testing::Values(std::pair{SHADER_TYPE::VERTEX, "Vertex"}, std::pair{SHADER_TYPE::PIXEL, "Pixel"},
                                         std::pair{SHADER_TYPE::COMPUTE, "Compute"}, std::pair{SHADER_TYPE::GEOMETRY, "Geometry"},
                                         std::pair{SHADER_TYPE::HULL, "Hull"}, std::pair{SHADER_TYPE::DOMAIN_SHADER, "Domain"}),
                         [](const auto& test) { return std::string(test.param.second); });

/// Faults that the random programs showed, each in a program of a few lines, on every generation at both levels.
TEST(RandomProgramsOnTheModel, ComputeWhatTheirILComputesWhereTheyShowedFaults)
{
    struct SFoundFault
    {
        const char* name;
        SHADER_TYPE stage;
        std::string program;
        /// The model does not run the reads of raw buffers of LoomC's and LoomD's vec4 path.
        RENDER_CORE_FAMILY lastFamily = LOOM_D;
    };
    // A subroutine too long to inline at two call sites stays a subroutine, called through its return-address slot.
    std::string calledFromBothArms = "MOV r4, l(1)\nIF_CMP_I32.lt v0.x, v1.x\nCALL label(1)\nELSE\nCALL label(1)\nEND_IF\n"
                                     "MOV o1, r4\nRETURN\nLABEL label(1)\n";
    for (uint32_t line = 0; line < 300; ++line)
        calledFromBothArms += "MAD_U32 r4, r4, l(31), l(3)\n";
    calledFromBothArms += "RETURN";
    // A recursive subroutine is called through the call stack, in the arm that the lanes of the other run after it.
    const std::string callStackInTheOtherArm =
        "MOV r0, v0\nMOV r1, v1\nMOV r4, l(1)\nMOV r6, l(0)\nIF_CMP_I32.lt r0.x, r1.x\nXOR r10, r0, l(32512)\n"
        "XOR r11, r0, l(32513)\nXOR r12, r0, l(32514)\nXOR r13, r0, l(32515)\nXOR r14, r0, l(32516)\n"
        "XOR r15, r0, l(32517)\nMAD_U32 r4, r4, l(31), r10\nMAD_U32 r4, r4, l(31), r11\nMAD_U32 r4, r4, l(31), r12\n"
        "MAD_U32 r4, r4, l(31), r13\nMAD_U32 r4, r4, l(31), r14\nMAD_U32 r4, r4, l(31), r15\nELSE\nCALL label(1)\n"
        "END_IF\nMOV o1, r4\nRETURN\nLABEL label(1)\nMAD_U32 r4, r4, l(31), v0.x\nIF_CMP_I32.lt r6.x, l(3)\n"
        "ADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\nRETURN";
    // A subroutine, translated after the main function and its render-target writes, whose add overwrites its source.
    std::string subroutineAfterTheWrites = "MOV o0, v3\nMOV r4, l(1)\nMOV r3, v2\nIF_CMP_I32.lt v0.x, v1.x\nCALL label(1)\n"
                                           "ELSE\nCALL label(1)\nEND_IF\nMOV o1, r4\nRETURN\nLABEL label(1)\n"
                                           "ADD_I32 r3.xy, r3.yx, l(1)\n";
    for (uint32_t line = 0; line < 300; ++line)
        subroutineAfterTheWrites += "MAD_U32 r4, r4, l(31), r3\n";
    subroutineAfterTheWrites += "RETURN";
    // A compare-exchange whose comparand is the value it stores is compiled as a read of four words, of which the
    // destination took the words after the one addressed in its channels past x.
    const std::string compareExchangeOfAValueWithItself =
        "MOV r1, l(0)\nSHL r9.x, r38.x, l(5)\nATOMIC_CMP_EXCHANGE_RETURN r1.yw, u0, r9.x, l(2), l(2)\nMOV o3, r1";
    // Between the quarter texels that linear filtering blends, through the second sampler.
    const std::string gradientSampleThroughTheSecondSampler =
        "MOV r3, l(0)\nAND r9, v0, l(1, 1, 0, 0)\nADD_I32 r9.xy, r9, l(1)\nI32_TO_F32 r9, r9\n"
        "MAD r9.xy, r9, l(0.25), l(0.0625)\nSAMPLE_GRAD r3, r9, t0, s1, l(0.25, 0, 0, 0), l(0, 0.5, 0, 0)\nMOV o5, r3";
    const std::string rawLoadInALoopThatLanesLeaveApart =
        "MOV r10, l(0)\nMOV r1, l(0)\nAND r9, v0.zwxy, l(3, 0, 0, 0)\nSHL r9.x, r9.x, l(2)\nLOOP\n"
        "ADD_I32 r10.x, r10.x, l(2)\nLOAD_RAW r1.y, r9.x, t2\nCMP_I32.ge r5.z, r10.x, v0.w\nBREAK_IF.nz r5.z\nEND_LOOP\n"
        "MOV o3, r1";
    const std::string shortLoopsInARow = ShortLoopsInARow();
    // A subroutine that some vertices call, and that calls itself back through another, reads a constant block in a loop
    // and broadcasts one vertex's half of it to every lane; `atItsStart` comes right after its label.
    const auto broadcastOfAHeldResponse = [](const char* atItsStart) {
        return std::string(
                   "MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
                   "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\nCALL_IF.z r0.x label(1)\nIF.z r0.x\nSWITCH r0.x\n"
                   "DEFAULT\nCALL label(1)\nBREAK\nCASE l(2)\nCASE l(0)\nBREAK\nEND_SWITCH\n"
                   "MAD_U32 r4, r4, l(31), l(1); MOV o1, r4\nMAD_U32 r4, r4, l(31), l(2); MOV o1, r4\nEND_IF\n"
                   "MAD_U32 r4, r4, l(31), l(3); MOV o1, r4\nMOV o1, r4\nRETURN\nLABEL label(1)\nCALL label(2)\n"
                   "SHR r0.zw, r1.y, l(2)\nIF_CMP_I32.le r2.x, l(2)\nRETURN\nCALL_IF.z r0.x label(2)\n"
                   "ADD_I32 r2.xy, r2, r1\nELSE\nMAD_U32 r4, r4, l(31), cb0[2]; MOV o1, r4\n"
                   "IF_CMP_I32.eq r2.x, l(1); RETURN; END_IF\nEND_IF\nRETURN\nLABEL label(2)\n") +
               atItsStart +
               "IF_CMP_I32.eq r1.x, l(3); RETURN; END_IF\n"
               "IF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); CALL label(1); END_IF\n"
               "MOV r16.x, l(0); LOOP; CMP_I32.ge r5.z, r16.x, l(2); BREAK_IF.nz r5.z; ADD_I32 r16.x, r16.x, l(1)\n"
               "AND r1.x, r2, r16.x\nADD_I32 r4, r4, cb0[r16.x]\n"
               "MOV r17.x, l(0); LOOP; CMP_I32.lt r5.z, r17.x, l(2); BREAK_IF.z r5.z\n"
               "DIVREM_U32 r5.w, r5._, r16.x, l(2); ADD_I32 r4, r4, cb0[r5.w + 1]\n"
               "ADD_I32 r17.x, r17.x, l(1); END_LOOP\nMAD_U32 r4, r4, l(31), r17.x\nEND_LOOP\nSWITCH r0.y\nCASE l(0)\n"
               "IF_CMP_I32.eq r0.x, l(2); BREAK; END_IF\nIF_CMP_I32.eq r2.x, l(3); RETURN; END_IF\nBREAK\nEND_SWITCH\n"
               "RETURN";
    };
    const SFoundFault faults[] = {
        // The constant's x and y are read for the texel's coordinates by an AND that runs regardless of the lane mask, in
        // the arm that runs second; the first arm's lanes had written the constant's register with a value of their own.
        {"AConstantReadWithoutTheMaskInTheSecondArmKeepsItsRegisterInTheFirst", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
         "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nIF_CMP_I32.ne r1.z, l(0)\n"
         "ATOMIC_MIN_I32 u1, l(20), l(3)\nELSE\nAND r9, cb0[1], l(1, 1, 0, 0)\nADD_I32 r9.xy, r9, l(1)\n"
         "LOAD_TEXEL r3.xy, r9, t0 offset(-1, 0, 0)\nEND_IF\nMAD_U32 r4, r4, l(31), r1.yxwz\nMOV o1, r4\n"
         "MOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\nMOV o7, r33[2]\n"
         "MOV r19.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r19.x, l(0)\nBREAK_IF.z r5.z\nADD_I32 r19.x, r19.x, l(2)\n"
         "END_LOOP"},
        // A compile may fuse the multiply and the add of a hull shader's subroutine, which the check looked for only in the
        // phases' own lists: it did not let the sum round once.
        {"AMultiplyAndAddInAHullSubroutineMayRoundOnce", SHADER_TYPE::HULL,
         "I32_TO_F32 r3, v2\nCALL label(1)\nCALL label(1)\nCALL label(1)\nCALL label(1)\nCALL label(1)\nMOV o5, r3\n"
         "RETURN\nLABEL label(1)\nMUL r3.x, -r3.x, r3\nADD r3.x, -r3.x, r3.y\nRETURN"},
        // A sample with derivatives went through sampler 0 whatever sampler it named.
        {"GradientSampleGoesThroughTheSamplerItNames", SHADER_TYPE::PIXEL, gradientSampleThroughTheSecondSampler},
        {"GradientSampleGoesThroughTheSamplerItNamesInAComputeShader", SHADER_TYPE::COMPUTE,
         gradientSampleThroughTheSecondSampler},
        // A hull patch-constant phase runs on the vec4 path with two rows a value: the 0 that a 2D texel load's coordinates
        // take in channel z was written in two rows, where the coordinates are one value, and a load that wrote channel z
        // alone gave that 0.
        {"TexelLoadOfChannelZAloneInAPatchConstantPhase", SHADER_TYPE::HULL,
         "MOV r3, l(0)\nAND r9, v0, l(1, 1, 0, 0)\nLOAD_TEXEL r3.z, r9, t0\nMOV o5, r3"},
        // A load of some channels through a swizzle read on LoomB's vec4 path only the channels written, not those that
        // the swizzle picks.
        {"RawLoadThroughASwizzleReadsTheChannelsThatItPicks", SHADER_TYPE::VERTEX,
         "MOV r0, l(0)\nAND r9, v0, l(12)\nLOAD_RAW r0.xz, r9.x, t2.yxwz\nMOV o2, r0", LOOM_B},
        // On the vec4 path a predicated load from a texture took the flag of each channel, and one from a raw buffer took no
        // predicate at all, where (p0.x) gives every channel the flag of x.
        {"PredicatedTexelLoadTakesThePredicatesChannel", SHADER_TYPE::VERTEX,
         "MOV r3, l(0)\nAND r9, v0, l(3, 3, 0, 0)\nCMP_I32.lt p0, v0, v1\n(p0.x) LOAD_TEXEL r3, r9, t0\nMOV o5, r3"},
        {"PredicatedRawLoadKeepsWhatThePredicateLeavesOut", SHADER_TYPE::VERTEX,
         "MOV r2, l(0)\nAND r9, v0, l(12)\nCMP_I32.lt p0, v0, v1\n(-p0.yyyy) LOAD_RAW r2.xy, r9.x, t2.y\n"
         "(p0.x) LOAD_RAW r2.zw, r9.x, t2\nMOV o4, r2",
         LOOM_B},
        // A raw load of one channel in a loop that the vertices leave apart wrote the register that its reader after the loop
        // reads: its response fills whole registers, and the vertex that had left lost what its last round read.
        {"RawLoadOfOneChannelInALoopKeepsWhatTheVerticesThatLeftRead", SHADER_TYPE::VERTEX,
         "MOV r10, l(0)\nLOOP\nSHL r9.x, r10.x, l(2)\nLOAD_RAW r0.y, r9.x, t2.y\nADD_I32 r10.x, r10.x, l(1)\n"
         "CMP_I32.lt r5.z, r10.x, v0.w\nBREAK_IF.z r5.z\nEND_LOOP\nMOV o2, r0.y",
         LOOM_B},
        // A constant that a multiply reads as one element for every vertex was written regardless of the mask, in an arm,
        // into a register that a merge shares; the write went to a register of its own and a masked copy handed it on, and
        // the multiply read the merged register, where the vertex outside the arm had left its own element.
        {"ConstantReadAsOneElementAfterItsMaskedCopyToAMerge", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r5, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nIF.z r0.x\nLOOP\n"
         "BREAK_IF.nz r5.z\nBREAK\nCONTINUE_IF.z r2.x\nMOV r32[1].y, r10.x\nEND_LOOP\nMUL r3, l(-3.0), -r3.x\nDO\n"
         "ADD_I32 r10.x, r10.x, l(1)\nSWITCH r0.x\nIF_CMP_I32.eq r2.x, l(1)\nMOV r32[r5.y].zw, r2\nEND_IF\nEND_SWITCH\n"
         "CMP_I32.ge r5.z, r10.x, v0.w\nUNTIL.nz r5.z\nEND_IF\nMOV o5, r3\nMOV o6, r32[1]"},
        // A constant block read under the lane mask in a loop of a subroutine that some vertices call, read by a broadcast
        // of one vertex's half for every lane: its response, which the vertices outside the loop also hold, went to a value of
        // its own and a masked copy handed it on, and the broadcasts after a partial write and in the loop's next block read
        // the copy, which held in the vertex left out what that vertex had kept there.
        {"ConstantBroadcastAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX, broadcastOfAHeldResponse("")},
        // The same with the constant read at the subroutine's start, where the broadcast comes after the call back into the
        // subroutine: the copy's readers past the call kept reading the copy.
        {"ConstantBroadcastPastACallAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("MOV r1.y, cb0[1].x\n")},
        {"ConstantBroadcastPastACallAfterAPartialWriteThatReadsTheHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("ADD_I32 r4.xz, r4, cb0[1]\n")},
        // The partial write in a loop of its own at the subroutine's start: past that loop's exit, the broadcast of the
        // response read the copy.
        {"ConstantBroadcastPastALoopExitAfterTheMaskedCopyOfAHeldResponse", SHADER_TYPE::VERTEX,
         broadcastOfAHeldResponse("MOV r10.x, l(0); LOOP; ADD_I32 r10.x, r10.x, l(1); ADD_I32 r4.xz, r4, cb0[1]\n"
                                  "CMP_I32.ge r5.z, r10.x, r0.w; BREAK_IF.nz r5.z; END_LOOP\n")},
        // A texel load that LoomB's compute kernels send atomically was moved down to the next send, the store of its result,
        // past the copy of that result into the store's payload.
        {"AtomicSendStaysAboveTheReaderOfItsResult", SHADER_TYPE::COMPUTE,
         "MOV r3, l(0)\nIF.nz v0.x\nMOV r9, l(1, 1, 0, 0)\nLOAD_TEXEL r3.z, r9, t0\nEND_IF\nMOV r9, l(2, 2, 0, 0)\n"
         "LOAD_TEXEL r3.x, r9, t0\nMOV o5, r3"},
        // The second texel load, sent atomically, was moved down to the next send, the store of o1 inside the loop: past the
        // loop's start, on which the loop's end had already been pointed, so every later round began one word late.
        {"AtomicSendStaysOutsideTheLoopThatFollowsIt", SHADER_TYPE::COMPUTE,
         "MOV r4, l(1)\nAND r9, v1, l(31, 0, 0, 0)\nLOAD_TEXEL r2.x, r9, t1\nAND r9, v0, l(31, 0, 0, 0)\n"
         "LOAD_TEXEL r0.x, r9, t1\nMOV r16.x, l(0.0)\nLOOP\nMAD_U32 r4, r4, l(31), l(3)\nMOV o1, r4\n"
         "ADD r16.x, r16.x, l(0.25)\nCMP_F32.ge r5.z, r16.x, l(1.0)\nBREAK_IF.nz r5.z\nEND_LOOP\nMOV o2, r0\nMOV o3, r2"},
        {"CompareExchangeOfAValueWithItselfGivesTheOldValueInEveryChannel", SHADER_TYPE::PIXEL,
         compareExchangeOfAValueWithItself},
        {"CompareExchangeOfAValueWithItselfGivesTheOldValueInEveryChannelOfAComputeShader", SHADER_TYPE::COMPUTE,
         compareExchangeOfAValueWithItself},
        // An element of a register array read at an index that the lanes compute took lane 0's dword in every lane.
        {"ArrayReadAtARunTimeIndex", SHADER_TYPE::PIXEL,
         "MOV r32[0], v3\nMOV r32[1], v2.wzyx\nAND r5.y, v0, l(1)\nMOV o4, r32[r5.y]\nMOV r2, r32[r5.y].yxwz\nMOV o5, r2"},
        // A predicated write on the SIMD path did not read the value that the lanes it leaves alone keep, so the write of that
        // value was dropped.
        {"PredicatedWriteKeepsTheOtherLanes", SHADER_TYPE::PIXEL,
         "MOV r2, l(5)\nCMP_I32.lt p0, v0, v1\n(p0.x) MOV r2, v2\nMOV o2, r2\nMOV r3, l(1, 2, 3, 4)\n"
         "(-p0.x) ADD_I32 r3.xz, r3, v3\nMOV o3, r3"},
        // The copies that hand the inner conditional's values to the outer one's merge went in front of the inner end,
        // where only the lanes of its body run: the lanes that skipped it lost them, and the break out of the body, which
        // has to land on that end, found the copies there and was refused.
        {"CopiesOfAWayOutOfAConditionalFollowItsEnd", SHADER_TYPE::PIXEL,
         "MOV r1, l(0)\nIF.nz r34.x\nMOV r1, l(1)\nELSE\nIF_CMP_I32.lt r35.x, r34.y\nRETURN\nEND_IF\nEND_IF\nMOV o1, r1"},
        {"CopiesOfAWayOutOfAConditionalFollowItsEndInAVertexShader", SHADER_TYPE::VERTEX,
         "MOV r1, l(0)\nIF.nz v0.x\nMOV r1, l(1)\nELSE\nIF_CMP_I32.eq v1.x, l(0)\nRETURN\nEND_IF\nEND_IF\nMOV o1, r1"},
        // An array written at an index that the lanes compute lives in memory that the data port reaches without a binding
        // table entry.
        {"ArrayWrittenAtARunTimeIndex", SHADER_TYPE::PIXEL,
         "MOV r32[0], v3\nMOV r32[1], v2\nMOV r32[2], l(7)\nMOV r32[3], l(9)\nAND r5.y, r34.x, l(3)\nMOV r32[r5.y], v0\n"
         "MOV o4, r32[0]\nMOV o5, r32[1]\nMOV o6, r32[2]\nMOV o7, r32[3]"},
        // A constant read in the second arm of a branch that the vertices take apart was repeated from a register that the
        // first arm, which runs before it, had given to its own result.
        {"ConstantReadInTheOtherArm", SHADER_TYPE::VERTEX,
         "MOV r4, l(1)\nIF_CMP_I32.ge v0.x, l(2)\nMAD_U32 r4, r4, l(31), l(2)\nELSE\nMAD_U32 r4, r4, l(31), cb0[1].x\n"
         "END_IF\nMOV o1, r4"},
        // A constant that two temporaries start from was held in one register, and a predicated write of one of them,
        // whose old value is copied in first, took that register while the other still read it.
        {"PredicatedWriteOfAValueThatAnotherStillHolds", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV o0, v3\n"
         "CMP_I32.lt p0, v0, v1\n(p0.x) MAD_U32 r4, r4, l(31), l(1)\nMAD_U32 r4, r4, l(31), v1.zwxy\n"
         "IF_CMP_U32.ne r1.x, l(1)\nMAD_U32 r4, r4, l(31), l(2)\nIF.z r0.x\nEND_IF\n"
         "(-p0.x) MAD_U32 r4, r4, l(31), l(3)\nEND_IF\nLOOP\nIF_CMP_I32.eq r2.x, l(0)\n"
         "(p0.x) IF_CMP_F32.gt |r3.x|, l(-0.0)\nEND_IF\nMOV o1, r4\nEND_IF\nIF.z r0.x\n"
         "(-p0.yyyy) ADD_I32 r1.xy, l(1), l(2)\nSWITCH r1.x\n(p0.x) END_SWITCH\n(p0.x) END_IF\n"
         "IF_CMP_I32.le r2.x, l(3)\nELSE\nLOOP\nEND_LOOP\nEND_IF\n(-p0.yyyy) OR r2.z, r0.x, cb0[1]\nBREAK\n"
         "(p0.x) END_LOOP\nMOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3"},
        // A spilled flag that an arm set back for its reader took every lane's bit, in the flag register where another
        // flag waited for the lanes of the other arm.
        {"FlagSetBackInOneArmKeepsTheOtherArmsLanes", SHADER_TYPE::VERTEX,
         "MOV r4, l(0)\nMOV r33[2], l(0)\nMOV r5, l(0)\nMOV r0, v0\nMOV r1, v1\nCMP_I32.lt p0, v0, v1\n"
         "IF_CMP_U32.lt r1.z, l(3)\nSWITCH r1.x\n(-p0.yyyy) CASE l(1)\n(p0) SWITCH r0.x\nCASE l(2)\n"
         "(p0) SWITCH r0.y\nEND_SWITCH\nLOOP\nMOV r33[2].z, v1.x\nBREAK_IF.nz r5.z\nEND_LOOP\n"
         "(-p0.x) END_SWITCH\nBREAK\nLOOP\nEND_LOOP\n(p0) END_SWITCH\n(p0) MAD_U32 r4, r4, l(31), r0.x\nELSE\n"
         "IF.z p0.x\n(p0) MAD_U32 r4, r4, l(31), r0.x\nEND_IF\nEND_IF\nMOV o1, r4\nMOV o7, r33[2]"},
        // A vec4 array written at a run-time index in the vertices of one case is copied first to the registers of the
        // array after the write; that copy ran in every vertex, over what the vertices that skipped the case still held
        // there.
        {"ArrayWrittenInSomeVerticesKeepsTheOthersArray", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r2, l(1)\nMOV r5, l(0)\nMOV r10, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nMOV r32[2], v3\n"
         "MOV r32[3], v3\nSWITCH r0.x\nCASE l(1)\nAND r5.y, r2, l(3)\nMOV r32[r5.y].z, cb0[2].x\nSWITCH r0.x\nEND_SWITCH\n"
         "LOOP\nRETURN_IF.z r2.x\nSELECT_CMP_I32.lt r2.x, r10.x, r0.zwxy, r10.x, l(0)\nEND_LOOP\nEND_SWITCH\n"
         "MOV o2, r0\nMOV o6, r32[1]"},
        // The vertices that returned early leave the loop with an output in a register that the copy of the array after
        // its indexed write, in the loop, reused: the copy ran in every vertex and took the output of those that had left.
        {"ArrayWrittenInALoopKeepsAnOutputOfTheVerticesThatLeft", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
         "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\nIF.nz l(1)\n"
         "IF_CMP_U32.ne r0.x, l(1)\nIF_CMP_I32.ne r0.y, l(0)\nMOV o1, r4\nEND_IF\nIF_CMP_I32.ne r1.x, l(0)\n"
         "MOV r1.z, l(6)\nRETURN\nEND_IF\nEND_IF\nEND_IF\nMOV o1, r4\nLOOP\nCMP_I32.lt r5.z, r10.x, v0.w\n"
         "IF.nz r1.z\nMOV r32[r5.y].x, l(0)\nCALL label(1)\nCALL label(1)\nEND_IF\nBREAK_IF.z r5.z\nEND_LOOP\n"
         "MOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\nMOV o7, r33[2]\nRETURN\n"
         "LABEL label(1)\nSWITCH r2.x\nIF.nz r5.x\nMOV o1, r4\nMOV o1, r4\nEND_IF\nEND_SWITCH\nLOOP\n"
         "BREAK_IF.z r5.z\nCMP_I32.lt r5.z, r13.x, l(0)\nEND_LOOP"},
        // A constant read at a run-time index in a loop came back as a message in whole registers, on the register where
        // the lanes that had left the loop kept what the read gave them in their last round.
        {"MessageInALoopKeepsWhatTheLanesThatLeftHold", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r5, l(0)\nMOV r10, l(0)\nMOV r11, l(0)\nLOOP\nLOOP\nBREAK_IF.nz r11.x\nADD_I32 r11.x, r11.x, l(2)\n"
         "END_LOOP\nMOV r0.z, cb0[r5.y + 1]\nBREAK_IF.z r0.x\nADD_I32 r10.x, r10.x, l(1)\nCMP_I32.lt r5.z, r10.x, l(25)\n"
         "BREAK_IF.z r5.z\nEND_LOOP\nMOV o2, r0"},
        // A raw load is a message whose operands are tied at its payload; its response, which fills whole registers, was
        // taken as tied too and kept no value of its own, so that in a loop it overwrote what the lanes that had left held
        // from their last round.
        {"RawLoadInALoopKeepsWhatTheLanesThatLeftRead", SHADER_TYPE::PIXEL, rawLoadInALoopThatLanesLeaveApart},
        {"RawLoadInALoopKeepsWhatTheLanesThatLeftReadInAComputeShader", SHADER_TYPE::COMPUTE, rawLoadInALoopThatLanesLeaveApart},
        // Three adds of one constant to each of two channels: the float reassociation took the second round's adds,
        // which read the first round's results, as chains of their own beside them, and lost a round.
        {"ChainedAddsOfOneConstantKeepEveryRound", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3.xy, l(2.0), r3\nADD r3.xy, l(2.0), r3\nADD r3.xy, l(2.0), r3\nMOV o5, r3"},
        // The else arm interpolates v0 again from its plane, which every pixel reads as one element: the pressure-driven
        // allocator gave that register to a result of the then arm, which ran first for other pixels.
        {"AnArmKeepsThePlaneThatTheOtherArmReads", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nCMP_F32.le r5.x, r3.zwxy, l(0)\nIF.z r5.x\n"
         "CMP_I32.ge p0.xy, r0, r1\nMOV r0.xy, r1.yxwz\nELSE\nMOV r0.xy, r0.x\nEND_IF\nMOV o2, r0\nMOV o3, r1\n"
         "SWITCH r2.x\nLOOP\nEND_LOOP\nEND_SWITCH"},
        // The model did not know the machine's divide by zero, which a vec4 divide of one channel also meets in the
        // channels it does not write; the unsigned divide gives all ones, as the IL does.
        {"UnsignedDivideByAZeroDivisor", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nAND r1, v1, l(1)\nDIVREM_U32 r2, r3, r0, r1\nMOV o2, r2\nMOV o3, r3"},
        // The low result of a wide multiply that nothing reads was given, in a one-block program, the register of the high
        // result: the walk freed the high result's register before it placed the low one.
        {"TwoResultsOfOneInstructionKeepTwoRegisters", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMUL_WIDE_U32 r0.z, r1, l(1), l(1)\nMOV o1, r0\nMOV o2, r1"},
        // A compare of some channels into a flag copied the incoming flag for its other channels with one move of the whole
        // flag register, in an arm that only some vertices run: the vertices waiting for the other arm kept the predicate
        // there that their arm reads.
        {"CompareOfSomeChannelsKeepsTheFlagOfTheVerticesInTheOtherArm", SHADER_TYPE::VERTEX,
         "MOV r2, l(1)\nMOV r32[1], v3\nCMP_I32.lt p0, v0, v1\nCMP_I32.eq r5.x, r1.z, r32[1].x\nIF.nz r5.x\n"
         "SWITCH r2.x\nCASE l(1)\nCMP_I32.ne r2.y, v0, r1.yxwz\nEND_SWITCH\nELSE\n"
         "IF_CMP_F32.ge -r3.x, l(-0.0)\nSWITCH r0.x\nEND_SWITCH\nEND_IF\nRETURN_IF.z p0.y\nEND_IF\nLOOP\n"
         "CMP_I32.ge r5.z, r10.x, l(4)\nBREAK_IF.nz r5.z\nSWITCH r0.x\nEND_SWITCH\n"
         "ADD_I32 r10.x, r10.x, l(1)\nEND_LOOP\nMAD_U32 r4, r4, l(31), r10.x\nMOV o1, r4\nLOOP\n"
         "CMP_I32.ge r5.z, r13.x, l(1)\nBREAK_IF.nz r5.z\nSWITCH l(1)\n(-p0.yyyy) IF.z r5.x\n(p0) END_IF\n"
         "(p0) END_SWITCH\nADD_I32 r13.x, r13.x, l(1)\n(-p0.x) END_LOOP"},
        // Each channel of an add reads two products; the one read in both channels stays rounded and the compile fuses the
        // other, which the check's fused evaluation did not take.
        {"AnAddFusesTheProductThatItAloneReads", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, r3, l(0x3F9E0419)\nMUL r3.xy, -r3.yxwz, r3.x\nADD r3.xy, -r3.x, -r3.yxwz\nMOV o5, r3"},
        // Neighbouring adds of one constant, the later ones reading the earlier: the regrouping took adds of its run as the
        // users of others and rewrote them twice, so each pass of the loop lost an add.
        {"AddsOfAConstantThatReadEachOtherRegroupOnce", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nMOV r11.x, l(0.5)\nLOOP\nCMP_F32.lt r5.z, r11.x, l(2.0)\nBREAK_IF.z r5.z\n"
         "ADD r11.x, r11.x, l(0.5)\nADD r3.zw, r3.yxwz, l(0.5)\nADD r3.zw, r3.yxwz, l(0.5)\nEND_LOOP\nMOV o5, r3"},
        // A constant row read in a subroutine that only some vertices call holds its elements in the dwords of the first
        // lanes, whichever lanes run, and every lane reads them there: the spill of the row after the read kept only the
        // lanes that ran, so that the fill gave the others' elements back as nothing.
        {"SpillOfAConstantRowKeepsTheElementsOfTheLanesThatDoNotRun", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, v1\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
         "MOV r33[2], l(2)\nMOV r10.x, l(2.0)\nLOOP\nCMP_F32.gt r5.z, r10.x, l(0.0)\nBREAK_IF.z r5.z\n"
         "ADD r10.x, r10.x, l(-0.5)\nIF_CMP_U32.ne r0.x, l(3)\nSWITCH r0.x\nCASE l(1)\nMOV o1, r4\nEND_SWITCH\n"
         "AND r1.xy, r0.zwxy, r10.x\nCALL_IF.nz l(1) label(2)\nCALL_IF.z r2.x label(1)\nRETURN\nEND_IF\nEND_LOOP\n"
         "IF.nz r1.x\nSWITCH r1.x\nCASE l(2)\nCALL_IF.nz r0.y label(2)\nBREAK\nCASE l(3)\n"
         "MAD_U32 r4, r4, l(31), r33[2].y\nEND_SWITCH\nIF.z r1.z\nMUL_WIDE_I32 r0.z, r1, r0.y, l(3)\nCALL label(1)\n"
         "END_IF\nCALL label(1)\nEND_IF\nMOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\n"
         "MOV o7, r33[2]\nLABEL label(1)\nMOV r2, r1.x\nIF_CMP_I32.lt r6.x, l(4)\nADD_I32 r6.x, r6.x, l(1)\n"
         "CALL label(1)\nEND_IF\nMOV r13.x, l(0)\nLOOP\nCMP_I32.lt r5.z, r13.x, l(4)\nBREAK_IF.z r5.z\n"
         "ADD_I32 r4, r4, cb0[r13.x]\nADD_I32 r13.x, r13.x, l(1)\nEND_LOOP\nRETURN\nLABEL label(2)\n"
         "COUNTED_LOOP r16.x, l(0), l(4), l(1)\nSHL r1.zw, r16.x, v0.y\nEND_COUNTED_LOOP\nADD_I32 r0, r2.zwxy, v1.y"},
        // Channel x adds the product to its own negation, which the compile takes as 0 where it ignores signed zeros; the
        // product then has channel y's add for its one reader, which fuses it, where the check kept it rounded.
        {"AProductLessItselfLeavesTheOtherChannelItsOneReader", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, r3, l(0x3F9E0419)\nMUL r3.x, -r3.yxwz, -r3.zwxy\nADD r3.xy, -r3.x, r3\nMOV o5, r3"},
        // A chain of products of one factor, which the compile may regroup where unsafe math is allowed, (x * -y) * -y
        // becoming x * (-y * -y): a unit in the last place apart from the IL's order.
        {"ProductsRegroupedUnderUnsafeMathStayWithinTheirRounding", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
         "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
         "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\n"
         "COUNTED_LOOP r10.x, l(0), v0.w, l(1)\nMOV r11.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r11.x, l(2)\n"
         "BREAK_IF.z r5.z\nCOUNTED_LOOP r12.x, l(1), l(3), l(1)\nMUL r3.x, r3, -r3.y\nEND_COUNTED_LOOP\n"
         "ADD_I32 r11.x, r11.x, l(1)\nEND_LOOP\nEND_COUNTED_LOOP\nMOV o5, r3"},
        // Assuming finite math, the compile takes x - x as 0, where the IL gives NaN for an infinite x: the check took the
        // result the compile promises nothing for as a difference.
        {"AValueLessItselfIsZeroUnderFiniteMath", SHADER_TYPE::PIXEL,
         "I32_TO_F32 r3, v2\nADD r3, |r3|, l(1.0)\nMUL r3, r3, l(0x7149F2CA)\nMUL r3, r3, l(0x7149F2CA)\n"
         "ADD r3.x, r3, -r3\nMOV o5, r3"},
        {"AValueLessItselfIsZeroUnderFiniteMathInAVertexShader", SHADER_TYPE::VERTEX,
         "I32_TO_F32 r3, v2\nADD r3, |r3|, l(1.0)\nMUL r3, r3, l(0x7149F2CA)\nMUL r3, r3, l(0x7149F2CA)\n"
         "ADD r3.x, r3, -r3\nMOV o5, r3"},
        // r3 is a copy of r2 on every way back to the loop's head, so both merges there took one value from the join that
        // ends the loop, without a copy each; joined through it, they shared a register, and r2 started from r3's value.
        {"TwoMergesOfOneValueOnTheWayBackKeepTwoRegisters", SHADER_TYPE::VERTEX,
         "MOV r2, l(1)\nMOV r3, l(2)\nMOV r5, l(0)\nLOOP\nBREAK_IF.nz v0.x\nIF_CMP_U32.eq v1.x, l(3)\n"
         "NEG_I32 r2.zw, v3.zwxy\nEND_IF\nDO\nMOV r3, r2\nUNTIL.z r5.z\nIF.nz v2.x\nCONTINUE\nEND_IF\nEND_LOOP\n"
         "MOV o4, r2\nMOV o7, r3"},
        // The two calls and the return read the table's return-address register, which nothing writes in the IR: each arm
        // and the subroutine took an undefined value of its own, in registers of their own, and the return jumped through
        // a register that no call had written.
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddress", SHADER_TYPE::PIXEL, calledFromBothArms},
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddressInAVertexShader", SHADER_TYPE::VERTEX, calledFromBothArms},
        // LoomC's and LoomD's writes read the outputs in place through the working table, which is the source-channel table,
        // and left it bound to them: the subroutine copied the sources of its add into o0's registers.
        {"ASubroutineKeepsOffTheOutputsThatTheWritesReadInPlace", SHADER_TYPE::PIXEL, subroutineAfterTheWrites},
        // The vec4 hull compile looked for the subroutines of a phase in the hull shader's own lists, which are empty, so
        // no phase kept its table of return addresses in registers of the whole program.
        {"CallsFromBothArmsAndTheReturnShareTheReturnAddressInAHullShader", SHADER_TYPE::HULL, calledFromBothArms},
        // The arm that makes no call runs first, and its results took the call stack's register, which the stack had left
        // for dead there: the calls of the other arm then pushed through a pointer that the first had overwritten.
        {"AnArmWithoutCallsKeepsTheCallStack", SHADER_TYPE::PIXEL, callStackInTheOtherArm},
        {"AnArmWithoutCallsKeepsTheCallStackInAVertexShader", SHADER_TYPE::VERTEX, callStackInTheOtherArm},
        // A constant read at a run-time index through the sampler gave the index to v, r and the level too, where a buffer
        // has nothing past 0: the second round of the loop read outside the buffer.
        {"ConstantReadThroughTheSamplerTakesItsIndexForUAlone", SHADER_TYPE::VERTEX,
         "MOV r4, l(1)\nMOV r10.x, l(0)\nLOOP\nCMP_I32.ge r5.z, r10.x, v0.w\nBREAK_IF.nz r5.z\n"
         "ADD_I32 r4, r4, cb0[r10.x]\nADD_I32 r10.x, r10.x, l(1)\nEND_LOOP\nMOV o1, r4"},
        // A subroutine that no register is mapped for keeps its return addresses on the call stack, whose pointer a call in
        // one arm reads, and moves, in one dword whichever lanes run it: the other arm, which ran first for other vertices,
        // took the pointer's register for a value of its own.
        {"TheCallStackKeepsItsPointerThroughTheArmThatRunsFirst", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
         "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
         "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\n"
         "(p0) IF_CMP_U32.eq r0.x, l(0)\n(p0.x) SWITCH r0.x\n(-p0.x) DEFAULT\nCALL label(2)\n(p0) CASE l(3)\n"
         "END_SWITCH\nELSE\nCALL_IF.nz r0.x label(3)\nEND_IF\nMOV o5, r3\nMOV o6, r32[1]\nRETURN\n"
         "LABEL label(2)\nMOV r32[r5.y].x, v0\nRETURN\nLABEL label(3)\nSWITCH r0.x\nCALL label(3)\n"
         "END_SWITCH\nRETURN"},
        // A counted loop whose body ends in a continue was refused: its step, at the head of the loop's last block, comes
        // by copies at the end of each way in, and the continue right before that block is one of them.
        {"ACountedLoopWhoseBodyEndsInAContinue", SHADER_TYPE::PIXEL,
         "MOV r0, v0\nMOV r4, l(1)\nCOUNTED_LOOP r12.x, l(1), v0.w, l(1)\nIF_CMP_I32.lt r0.x, l(2)\n"
         "MAD_U32 r4, r4, l(31), r12.x\nCONTINUE\nEND_IF\nMAD_U32 r4, r4, l(31), l(3)\nCONTINUE\nEND_COUNTED_LOOP\n"
         "MOV o1, r4"},
        // The loop's last block is entered from the continue and from the code after it, which nothing reaches; r1.y
        // copies r0.y there, so one phi of that block fed both of the loop's phis on the way back, and without a copy for
        // either they shared a register: r0.y left the loop holding r1.y's first value.
        {"TwoLoopPhisFedByOnePhiOfTheLoopsLastBlockKeepTheirRegisters", SHADER_TYPE::VERTEX,
         "MOV r33[2], l(2)\nMOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r13, l(0)\n"
         "IF_CMP_I32.eq r1.x, l(2)\nELSE\nLOOP\nBREAK_IF.z r5.z\nDO\nIF.z r5.x\nMOV r0.y, l(0)\nEND_IF\n"
         "CMP_I32.ge r5.z, r13.x, l(3)\nUNTIL.nz r5.z\nMOV r1.y, r0\nCONTINUE\nMOV o1, r4\nEND_LOOP\nEND_IF\n"
         "MOV o2, r0\nMOV o3, r1"},
        // A subroutine that never returns (a loop without an exit) leaves the array undefined where the call that it makes
        // comes back; the phi that merges that undefined value took its count of one register, and the array of four
        // registers lost three of them on its way into the other subroutine and back.
        {"AnArrayPassedThroughSubroutinesKeepsEveryElement", SHADER_TYPE::VERTEX,
         "MOV r0, v0\nMOV r5, l(0)\nMOV r32[0], v3\nMOV r32[1], v3\nMOV r32[2], v3\nMOV r32[3], v3\nCALL label(2)\n"
         "MOV o6, r32[1]\nRETURN\nLABEL label(1)\nLOOP\nIF_CMP_I32.le r0.x, l(2)\nMOV r32[r5.y], cb0[1].y\nELSE\n"
         "CALL label(2)\nEND_IF\nEND_LOOP\nLABEL label(2)\nSWITCH r0.z\nCALL label(1)\nEND_SWITCH\nRETURN"},
        // LoomD compiles a domain shader twice, for one patch a thread and for two, and pushes both kernels the same
        // constants. The first kernel's register demand lay just above the pooling threshold and the second's below it:
        // the second pooled immediates into constants, and the first, whose payload was laid out without them, read its
        // control points one register early.
        // Where a value's registers are half registers, a flag spread over two of them was written, stored and reloaded at
        // sixteen lanes, two native registers, and the reload overwrote the value that the patch phase keeps for o0 in the
        // register behind. The phase no longer spills this program (see the test of it below); the case stays for what
        // it computes.
        {"AFlagSpreadOverHalfRegistersIsMovedWithoutTheRegisterBehindIt", SHADER_TYPE::HULL, shortLoopsInARow},
        // A recursive subroutine that ends in its loop, without a return: it got no return in the kernel either, and the
        // loop's break jumped to the end of the kernel, past the code behind the loop.
        {"ASubroutineThatEndsWithoutAReturnReturnsWhereItEnds", SHADER_TYPE::PIXEL,
         "MOV r4, l(1)\nMOV r6, l(0)\nCALL label(1)\nMOV o1, r4\nRETURN\nLABEL label(1)\nLOOP\n"
         "MAD_U32 r4, r4, l(31), v0.x\nIF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\n"
         "BREAK_IF.nz v1.x\nMAD_U32 r4, r4, l(31), l(1)\nBREAK\nEND_LOOP"},
        // A routine that returns outside every block, with code behind the return: the code was kept, so the return was
        // not the routine's last instruction, and the kernel's output kept nothing of what the routine computed.
        {"ARoutineEndsAtItsFirstReturnOutsideEveryBlock", SHADER_TYPE::PIXEL,
         "MOV r4, l(1)\nCALL_ROUTINE label(5)\nCALL_ROUTINE label(5)\nMOV o1, r4\nRETURN\nLABEL_ROUTINE label(5)\n"
         "MAD_U32 r4, r4, l(31), v0.x\nRETURN_ROUTINE label(5)\nMAD_U32 r4, r4, l(5), l(1)"},
        {"BothDomainKernelsOfLoomDLayOutThePooledConstantsAlike", SHADER_TYPE::DOMAIN_SHADER,
         "MOV r6, l(0)\nMOV r15, l(0)\nMOV o0, v3\nMOV r32[1], v3\nADD_I32 r1.zw, cb0[1].zwxy, cb0[1].zwxy\n"
         "SWITCH r1.z\nCASE l(0)\nIF_CMP_U32.ne r1.z, l(2)\nIF_CMP_F32.ne r3.x, r3.y\n"
         "CALL_IF.z r1.z label(1)\nCALL label(2)\nEND_IF\nCALL label(1)\nEND_IF\nEND_SWITCH\n"
         "MAD_U32 r4, r4, l(31), cb0[2].yxwz\nMOV o1, r4\nMOV o2, r0\nMOV o4, r2\nMOV o6, r32[1]\nRETURN\n"
         "LABEL label(1)\nSELECT.z r0.zw, v1.zwxy, r33[2].x, r0\nIF.z r1.x\nLOOP\nBREAK_IF.nz r5.z\nLOOP\n"
         "CMP_I32.ge r5.z, r15.x, l(3)\nBREAK_IF.nz r5.z\nADD_I32 r15.x, r15.x, l(1)\n"
         "LOAD_TEXEL r0, r9, t1.y\nIF_CMP_I32.lt r6.x, l(4)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\n"
         "END_LOOP\nEND_LOOP\nMAD_U32 r4, r4, l(31), l(1)\nNOT r2, r2.yxwz\nEND_IF\nRETURN\nLABEL label(2)\n"
         "IF_CMP_I32.gt r1.z, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(1)\nEND_IF\nRETURN"},
    };
    for (const SFoundFault& fault : faults)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            if (family > fault.lastFamily)
                continue;
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    EXPECT_EQ(CheckCompile(fault.program, fault.stage, family, level, seed), "")
                        << fault.name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                        << ", seed " << seed;
                }
            }
        }
    }
}

/// Each lane of a pixel thread numbers its own eight words of u0, at sixteen lanes as at eight. Seed 14 stores to them in a
/// loop that the lanes leave apart and then takes an atomic: where two lanes shared their words, what the view held at the
/// end depended on which of them landed last.
TEST(RandomProgramsOnTheModel, EachOfSixteenLanesReachesWordsOfItsOwn)
{
    constexpr uint32_t g_cSeed = 14;
    const std::string program = MakeRandomProgram(g_cSeed, false, {true, SHADER_TYPE::PIXEL});
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.width = 16;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, g_cSeed, g_cDrawsPerCompile,
                                    [] { return std::make_unique<CKernelModel>(); }),
                  "")
            << GetGenerationName(family);
    }
}

/// Seeds 33 and 54 halve a 16-lane sample coordinate into two 8-lane multiply-adds inside a loop that the lanes leave
/// apart, while the lanes that left hold a 16-lane value for the end. Where a half took the register of that value's
/// other half, the lanes of the other half found the coordinate in its place.
TEST(RandomProgramsOnTheModel, AHalvedSixteenLaneResultKeepsOffTheOtherHalfOfWhatWaitingLanesHold)
{
    for (const uint32_t seed : {33u, 54u})
    {
        const std::string program = MakeRandomProgram(seed, false, {true, SHADER_TYPE::PIXEL});
        for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        {
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_0;
            check.width = 16;
            EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, seed, g_cDrawsPerCompile,
                                        [] { return std::make_unique<CKernelModel>(); }),
                      "")
                << "seed " << seed << ", " << GetGenerationName(family);
        }
    }
}

/// Seed 400010 stores to the view in eight words a lane, which at sixteen lanes needs the long buffers; its first draws leave
/// the IL without a result, and a further form of draw must keep the buffers long, or lane 8 stores past the view's end.
TEST(RandomProgramsOnTheModel, ALaterDrawOfSixteenLanesKeepsTheViewLongEnoughForEveryLane)
{
    constexpr uint32_t seed = 400010;
    const std::string program = MakeRandomProgram(seed, false, {true, SHADER_TYPE::PIXEL});
    SKernelCheck check;
    check.family = LOOM_C;
    check.level = OPTIMIZER_LEVEL::LEVEL_0;
    check.width = 16;
    EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, seed, g_cDrawsPerCompile,
                                [] { return std::make_unique<CKernelModel>(); }),
              "");
}

TEST(RandomProgramsOnTheModel, SixteenLaneValuesOfOneArmKeepOffTheCoordinatesThatTheOtherArmInterpolatesWith)
{
    // The lanes part on an input; those that take the first arm interpolate v1 and v2 and then compute 16-lane values, those
    // that take the second one interpolate v3 afterwards. The thread finds the coordinates of lanes 0 to 7 in the first pair
    // of their registers and those of lanes 8 to 15 in the second, not as a 16-lane value lies: a 16-lane value of the
    // first arm in the first pair would put lane 8's data where lane 0 waits with its second coordinate.
    const std::string program = "IF_CMP_F32.lt v0.x, v0.y\n"
                                "MUL r0, v1, v1\nMAD r1, v2, v2, r0\nMUL r2, r1, r0\nMAD r3, r2, r1, r0\n"
                                "MAD r4, r3, r3, r2\nMUL r5, r4, r1\nMAD o1, r5, r4, r3\n"
                                "ELSE\nMOV o1, v3\nEND_IF\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_0;
        check.width = 16;
        CCompileAllocationCheck allocation;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 1, g_cDrawsPerCompile,
                                    [] { return std::make_unique<CKernelModel>(); }),
                  "")
            << GetGenerationName(family);
        EXPECT_GT(allocation.CheckedRuns(), 0u);
        EXPECT_EQ(allocation.Faults(), std::vector<std::string>()) << GetGenerationName(family);
    }
}

// Where a pixel's samples are only partly covered, LoomB finds the centroid's coordinates by interpolating at the first covered
// sample, in a loop inside an if; they and the payload's coordinates meet in merges whose copies sit in blocks that some
// lanes skip. Coordinates lie half by half (lanes 0 to 7 in the first pair of registers, lanes 8 to 15 in the second), so a
// 16-lane copy of a register pair would move lane k's second coordinate only where lane 8 + k runs. The model does not
// deliver the payload's centroid coverage word, so the allocation check judges the kernel. (LoomB keeps no 16-lane kernel
// at the lowest level.)
TEST(PixelCoordinateCopies, SixteenLaneCopiesOfCentroidCoordinatesMoveEachHalfUnderItsOwnLanes)
{
    const SCheckedShader centroid = SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [](CShader& shader) {
        auto& pixel = static_cast<CPixelShader&>(shader);
        pixel.DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR_CENTROID);
        pixel.DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(1, SHADER_USAGE::PRIMARY_COLOR, 1, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(1);
        return AssembleInto(shader, "MOV o0, v0\nMOV o1, v1\nEND");
    });
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
    {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<uint32_t>(level));
        SKernelCheck check;
        check.shader = centroid;
        check.family = LOOM_B;
        check.level = level;
        check.width = 16;
        CCompileAllocationCheck allocation;
        EXPECT_EQ(CompileKernel(check), "");
        EXPECT_GT(allocation.CheckedRuns(), 0u);
        EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
    }
}

/// At the demand measure of each 16-lane run that continues the 8-lane compile of a one-block program: whether the block's
/// live-in set is the one that its rebuilt instructions give.
class CContinuationLiveInWatch final : public CPipelineObserver
{
public:
    CContinuationLiveInWatch() { SetPipelineObserver(this); }
    ~CContinuationLiveInWatch() { SetPipelineObserver(nullptr); }
    CContinuationLiveInWatch(const CContinuationLiveInWatch&) = delete;
    CContinuationLiveInWatch& operator=(const CContinuationLiveInWatch&) = delete;

    void SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step) override
    {
        if (step == PIPELINE_STEP::MEASURE_DEMAND && arguments.simdWidth == 8 && optimizer.IsSingleBlockProgram())
            ++eightLaneRuns;
        if (step != PIPELINE_STEP::MEASURE_DEMAND || arguments.simdWidth != 16 || !optimizer.IsContinuation() ||
            !optimizer.IsSingleBlockProgram())
            return;
        ++continuations;
        const CBasicBlock& block = *optimizer.FunctionRecords()[0]->GetFlowGraph()->Blocks()[0];
        staleRuns += KeptLiveIn(block) != RegistersReadBeforeWritten(block);
    }

    void SeeRunEnd(const COptimizer&, const SPipelineArguments&, const SOptimizerResult&, const ErrorCode&) override {}

    uint32_t eightLaneRuns = 0;
    uint32_t continuations = 0;
    uint32_t staleRuns = 0;
};

// A one-block program that reads one immediate often. Where operand immediates are pooled, the 8-lane compile pools it and
// solves the liveness of the changed block, and its allocation keeps the block's sets: they name the pool's register, which
// the 16-lane run, rebuilt from the block as it was before the pooling, does not read. Elsewhere the 8-lane compile leaves
// no sets. Either way the demand measures and the passes after them start from the rebuilt block's own.
TEST(RandomProgramsOnTheModel, A16LaneContinuationOfOneBlockStartsFromTheLiveSetsOfItsRebuiltBlock)
{
    const std::string program = "MUL r0, v0, l(0.375)\nMAD r0, v1, l(0.375), r0\nMAD r0, v2, l(0.375), r0\n"
                                "MAD r0, v3, l(0.375), r0\nMAD r0, r0.yzwx, l(0.375), v0\nADD r1, r0, l(0.375)\nMOV o0, r1";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        const CContinuationLiveInWatch watch;
        SKernelCheck check;
        check.shader = MakeRandomShader(program, SHADER_TYPE::PIXEL);
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.width = 16;
        check.continuesFromSimd8 = true;
        EXPECT_EQ(CompileKernel(check), "") << GetGenerationName(family);
        EXPECT_GT(watch.continuations, 0u) << GetGenerationName(family) << ", 8-lane runs " << watch.eightLaneRuns;
        EXPECT_EQ(watch.staleRuns, 0u) << GetGenerationName(family);
    }
}

/// A typed read of a view, which the data port takes eight lanes at a time, is made in 8-lane pieces at any width; the 16
/// lanes that continue the 8-lane compile have to rebuild it as a pair of such pieces, not as one read of sixteen lanes.
TEST(RandomProgramsOnTheModel, A16LaneContinuationRebuildsEightLanePiecesAsPairs)
{
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"typed read of a view", "F32_TO_I32 r0, v0\nAND r0, r0, l(3)\nLOAD_TYPED r1, r0, u2\nADD r1, r1, v1\nMOV o0, r1"},
    };
    for (const auto& [name, program] : programs)
    {
        const SCheckedShader random = MakeRandomShader(program, SHADER_TYPE::PIXEL);
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SKernelCheck check;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [build = random.build](CShader& shader) {
                    shader.DeclareUAVTyped(2, {SHADER_RESOURCE_TYPE::TEXTURE_2D, {}, {}, SHADER_RESOURCE_RETURN_TYPE::FLOAT}, {});
                    return build(shader);
                });
                check.family = family;
                check.level = level;
                check.width = 16;
                check.continuesFromSimd8 = true;
                EXPECT_EQ(CompileKernel(check), "")
                    << name << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
            }
        }
    }
}

/// Seed 121, reduced: a loop writes an element of r32 at a run-time index and reads r32[2]. Each write first copies the whole
/// array; the 16 lanes that continue the 8-lane compile copied only as many registers as the 8-lane array has, half of it,
/// and the upper elements read what the copy's destination held before.
TEST(RandomProgramsOnTheModel, A16LaneContinuationCopiesAllOfAnArrayBeforeAnIndexedWrite)
{
    const std::string program =
        "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
        "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
        "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nMOV r10.x, l(0.0)\nLOOP\nCMP_F32.lt r5.z, r10.x, l(2.0)\n"
        "BREAK_IF.z r5.z\nADD r10.x, r10.x, l(0.1)\nAND r5.y, cb0[2].y, l(3)\nMOV r0.x, r32[2]\nAND r5.y, r1.zwxy, l(3)\n"
        "MOV r32[r5.y].x, l(1)\nEND_LOOP\nMOV o1, r4\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\n"
        "MOV o7, r33[2]\nRETURN";
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.width = 16;
            check.continuesFromSimd8 = true;
            EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 1, g_cDrawsPerCompile,
                                        [] { return std::make_unique<CKernelModel>(); }),
                      "")
                << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

/// Seed 1419396, reduced: inside an if in a loop, an unrolled counted loop counts with one element for every lane, and a
/// merge keeps each count apart with a copy under the lane mask. The count after the next inner loop read the copy's register
/// in place of the count's own, since the inner loop's head merges its counter: at sixteen lanes the eight-lane copy runs
/// under the lower lanes' mask, and where only upper lanes took the if, the count read what the register held before.
TEST(RandomProgramsOnTheModel, ACountPastALoopHeadReadsItsOwnValueAndNotItsMaskedCopy)
{
    const std::string program =
        "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\nMOV r6, l(0)\n"
        "MOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\nMOV r32[2], v3\n"
        "MOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nMOV r10.x, l(2.5)\nLOOP\nCMP_F32.gt r5.z, r10.x, l(0.0)\n"
        "BREAK_IF.z r5.z\nADD r10.x, r10.x, l(-0.5)\nIF.z r0.x\nCOUNTED_LOOP r11.x, l(0), l(3), l(1)\n"
        "COUNTED_LOOP r12.x, l(1), v0.w, l(1)\nCONTINUE\nADD_I32 r4, r4, cb0[r12.x]\nEND_COUNTED_LOOP\nEND_COUNTED_LOOP\n"
        "MAD_U32 r4, r4, l(31), r11.x\nEND_IF\nEND_LOOP\nMOV o1, r4";
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_0;
        check.width = 16;
        check.continuesFromSimd8 = true;
        CCompileAllocationCheck allocation;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 1, g_cDrawsPerCompile,
                                    [] { return std::make_unique<CKernelModel>(); }),
                  "")
            << GetGenerationName(family);
        EXPECT_GT(allocation.CheckedRuns(), 0u);
        EXPECT_EQ(allocation.Faults(), std::vector<std::string>()) << GetGenerationName(family);
    }
}

/// Seeds 1409702, 1409913 and 1414790, pixel shaders with accesses: LoomA runs a 16-lane multiply-add as two halves of
/// eight lanes, and its destination took the registers of both scalar constants that it reads, each half's register that of
/// a constant that the other half reads. Whichever half went first wrote over a constant that the other had yet to read,
/// and a sample read its coordinates from it (seen in the sixteen lanes that continue the eight-lane compile).
TEST(RandomProgramsOnTheModel, TheHalvesOfASixteenLaneMultiplyAddKeepTheirConstantsApart)
{
    for (const uint32_t seed : {1409702u, 1409913u, 1414790u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::string program = MakeRandomProgram(seed, seed % 4 == 0, {true, SHADER_TYPE::PIXEL});
        SKernelCheck check;
        check.family = LOOM_A;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.width = 16;
        check.continuesFromSimd8 = true;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, seed, 2, [] { return std::make_unique<CKernelModel>(); }),
                  "");
    }
}

TEST(RandomProgramsOnTheModel, AHullPhaseOfManyLoopsWhoseComparesKeepPartOfTheirValuesSpillsNothing)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            const CSpillCodeCount count;
            EXPECT_EQ(CheckCompile(ShortLoopsInARow(), SHADER_TYPE::HULL, family, level, 1), "");
            EXPECT_GT(count.runs, 0u);
            EXPECT_EQ(count.spillCode, 0u) << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

/// Seed 403924's first subroutine calls itself in a loop. Its copy took over the caller's counter and left it the float that a
/// later loop counts with, so that the caller read cb0 at that float's bits, far past the buffer, whatever was drawn.
TEST(RandomProgramsOnTheModel, RecursiveCopiesOfASubroutineCountWithCountersOfTheirOwn)
{
    constexpr uint32_t g_cSeed = 403924;
    SKernelCheck check;
    check.shader = MakeRandomShader(MakeRandomProgram(g_cSeed, true), SHADER_TYPE::VERTEX);
    check.drawsIntegers = true;
    check.seed = g_cSeed * g_cDrawsPerCompile;
    const SKernelReport report = CheckKernel(check, nullptr);
    ASSERT_FALSE(report.expected.empty());
    for (const SILResult& lane : report.expected)
    {
        EXPECT_EQ(lane.error, "");
        EXPECT_EQ(lane.outsideRead, "");
    }
}

/// Seed 400164 with only r13 kept in the array around the recursive call. At the highest level LoomC and LoomD spill the
/// array; the fills of its copies then stood, next to two more of its copies, wherever the call stack might go, and the call
/// stack, which may not go to memory any more than they, was given to memory all the same, which no allocation can do.
TEST(RandomProgramsOnTheModel, TheCallStackFindsRoomWhereFillsOfASpilledArrayStoodInItsWay)
{
    const std::string program =
        "MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
        "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\n"
        "MOV r32[0], v3; MOV r33[0], l(0)\n"
        "MOV r32[1], v3; MOV r33[1], l(1)\n"
        "MOV r32[2], v3; MOV r33[2], l(2)\n"
        "MOV r32[3], v3; MOV r33[3], l(3)\n"
        "MOV r13, l(0); MOV r14, l(0); MOV r15, l(0)\n"
        "RETURN_IF.z r1.x\n"
        "AND r9, cb0[2].zwxy, l(3, 0, 0, 0); MAD_U32 r9.x, r38.x, l(8), r9.x; SHL r9.x, r9.x, l(2); STORE_RAW u0.xy, r9.x, l(0)\n"
        "AND r9.x, l(0), l(63); MOV r0.zw, cb0[r9.x + 1]\n"
        "CALL label(1)\n"
        "MOV r10.x, l(1); CMP_I32.ge r5.z, r10.x, l(2); WHILE.z r5.z; ADD_I32 r10.x, r10.x, l(2)\n"
        "AND r9, r10.x, l(15, 0, 0, 0); SHL r9.x, r9.x, l(2); LOAD_RAW r1.zw, r9.x, t2.zwxy\n"
        "RETURN\n"
        "AND r9, r10.x, l(1, 1, 0, 0); ADD_I32 r9.xy, r9, l(1); I32_TO_F32 r9, r9; MAD r9.xy, r9, l(0.25), l(0.09375)\n"
        "SAMPLE_LOD r3.zw, r9, t0.zwxy, s0, cb0[1].x\n"
        "CMP_I32.ge r5.z, r10.x, l(2); END_WHILE\n"
        "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]\n"
        "RETURN\n"
        "LABEL label(1)\n"
        "SWITCH r1.x\n"
        "CASE l(0)\n"
        "SWITCH r0.x\n"
        "CASE l(2)\n"
        "SELECT.nz r1.zw, l(2), r0.zwxy, v1.yxwz\n"
        "BREAK_IF.nz r0.y\n"
        "BREAK\n"
        "END_SWITCH\n"
        "END_SWITCH\n"
        "MOV r13.x, l(0.0); LOOP\n"
        "MOV r14.x, l(1.0); LOOP; CMP_F32.gt r5.z, r14.x, l(0.0); BREAK_IF.z r5.z; ADD r14.x, r14.x, l(-0.5)\n"
        "MAD_U32 r4, r4, l(31), l(1); MOV o1, r4\n"
        "END_LOOP\n"
        "IF.nz r1.x; BREAK; END_IF\n"
        "IF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); MOV r31[r6.y + 0], r13; ADD_I32 r6.y, r6.y, l(1); CALL label(1); "
        "ADD_I32 r6.y, r6.y, l(-1); MOV r13, r31[r6.y + 0]; END_IF\n"
        "AND r9.x, r13.x, l(63); MOV r1.x, cb0[r9.x + 1]\n"
        "ADD r13.x, r13.x, l(0.5); CMP_F32.lt r5.z, r13.x, l(2.0); BREAK_IF.z r5.z; END_LOOP\n"
        "MAD_U32 r4, r4, l(31), r13.x\n"
        "RETURN";
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        EXPECT_EQ(CheckCompile(program, SHADER_TYPE::PIXEL, family, OPTIMIZER_LEVEL::LEVEL_3, 1), "")
            << GetGenerationName(family);
}

/// Seed 411404 cut down: a subroutine that calls itself from two loops, keeping three values in the saved-counter array
/// around each call. Between the array's indexed accesses its elements are values of their own, which cross the calls in
/// registers apart from the run that the accesses read and write, so that each access copies the whole array in and out:
/// a hull patch takes some 60 words for each IL instruction that it runs, where most programs take one to four. The run's
/// budget allows for what the compile made of each IL instruction; at four words a step, with the least budget set aside,
/// the model stopped the kernel as one that does not end.
TEST(RandomProgramsOnTheModel, ARecursiveSubroutineThatCopiesItsArrayEachRoundRunsWithinItsBudget)
{
    constexpr const char* g_cSave = "IF_CMP_I32.lt r6.x, l(4)\nADD_I32 r6.x, r6.x, l(1)\n"
                                    "MOV r31[r6.y + 0], r16\nMOV r31[r6.y + 1], r17\nMOV r31[r6.y + 2], r18\n"
                                    "ADD_I32 r6.y, r6.y, l(3)\nCALL label(2)\nADD_I32 r6.y, r6.y, l(-3)\n"
                                    "MOV r16, r31[r6.y + 0]\nMOV r17, r31[r6.y + 1]\nMOV r18, r31[r6.y + 2]\nEND_IF\n";
    const std::string program = std::string("MOV r4, l(1)\nMOV r6, l(0)\nCALL label(2)\nMOV o1, r4\nRETURN\n"
                                            "LABEL label(2)\nMOV r16.x, l(0.5)\nLOOP\nCMP_F32.ge r5.z, r16.x, l(1.0)\n"
                                            "BREAK_IF.nz r5.z\n") +
                                g_cSave +
                                "MAD_U32 r4, r4, l(31), l(1)\nMOV o1, r4\nMOV r17.x, l(1)\nLOOP\n"
                                "CMP_I32.lt r5.z, r17.x, l(3)\nBREAK_IF.z r5.z\n" +
                                g_cSave + "ADD_I32 r17.x, r17.x, l(1)\nEND_LOOP\nADD r16.x, r16.x, l(0.1)\nEND_LOOP\nRETURN";
    for (const auto& [family, level] : {std::pair{LOOM_A, OPTIMIZER_LEVEL::LEVEL_0}, std::pair{LOOM_C, OPTIMIZER_LEVEL::LEVEL_3}})
    {
        SKernelCheck check;
        check.family = family;
        check.level = level;
        check.leastWordBudget = 1000;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::HULL, 1, 1, [] { return std::make_unique<CKernelModel>(); }), "")
            << GetGenerationName(family);
    }
}

/// The kernel model, noting the size of each kernel that it runs.
class CSizeWatchingModel final : public IMachineModel
{
public:
    explicit CSizeWatchingModel(std::vector<size_t>& sizes) : m_sizes(sizes) {}
    SMachineResult Run(const SMachineRun& run) override
    {
        m_sizes.push_back(run.kernel.size());
        return m_model.Run(run);
    }

private:
    std::vector<size_t>& m_sizes;
    CKernelModel m_model;
};

/// Six writes in a row into the saved-counter array at a run-time index, as a recursive call saves its counters: each
/// write's old array dies there, so the array that it makes takes the old one's registers and nothing is copied. When the
/// new array kept registers of its own, each write began by moving every row of the old one there, and seed 1002332's hull
/// shader, which saves its counters around many calls, grew to 615,184 bytes on LoomA, past the reach of its branches.
TEST(RandomProgramsOnTheModel, WritesIntoAnArrayThatDiesAtEachWriteCopyNoArray)
{
    constexpr uint32_t g_cWrites = 6;
    std::string program = "AND r6, v1, l(7)\n";
    for (uint32_t write = 0; write < g_cWrites; ++write)
        program += "MOV r31[r6.y + " + std::to_string(write) + "], " + (write % 2 ? "v0" : "v3") + "\n";
    program += "MOV o0, r31[r6.y + 1]\nRETURN";
    // A move of one row takes eight bytes at least.
    constexpr size_t g_cCopiedBytes = g_cWrites * g_cSavedCounterArrayLength * 8;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            std::vector<size_t> sizes;
            EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::VERTEX, 1, 2,
                                        [&sizes] { return std::make_unique<CSizeWatchingModel>(sizes); }),
                      "");
            ASSERT_FALSE(sizes.empty());
            EXPECT_LT(sizes.front(), g_cCopiedBytes);
        }
    }
}

/// Seed 412048's geometry shader, which runs the program as a subroutine that calls itself. At the highest level on LoomA
/// the general allocator's colouring fails with fewer values live at one point than the budget has registers, and spills
/// only one or two ranges a round: it fits in its 26th round, where a limit of 24 rounds gave it up.
TEST(RandomProgramsOnTheModel, AProgramThatSpillsARangeOrTwoARoundFitsAfterAsManyRoundsAsItTakes)
{
    constexpr uint32_t g_cSeed = 412048;
    const std::string program = MakeRandomProgram(g_cSeed, true, {false, SHADER_TYPE::GEOMETRY});
    EXPECT_EQ(CheckCompile(program, SHADER_TYPE::GEOMETRY, LOOM_A, OPTIMIZER_LEVEL::LEVEL_3, g_cSeed), "");
}

/// The kernel model, noting the width of each compute kernel that it runs, as its record gives it.
class CWidthWatchingModel final : public IMachineModel
{
public:
    explicit CWidthWatchingModel(std::vector<uint32_t>& widths) : m_widths(widths) {}
    SMachineResult Run(const SMachineRun& run) override
    {
        const auto& record = *static_cast<const SCompilerOutputComputeShader_LoomA*>(run.output);
        m_widths.push_back(8u << static_cast<uint32_t>(record.simdSize));
        return m_model.Run(run);
    }

private:
    std::vector<uint32_t>& m_widths;
    CKernelModel m_model;
};

/// Compiles a random compute shader of the program with a thread group of 1024 lanes and a barrier on every generation at both
/// levels; each kernel must compute what the IL computes. The group is more than LoomC and LoomD can hold in threads of
/// sixteen, so their drivers compile 32 lanes, as two instances of sixteen; LoomA and LoomB try 32 lanes first and may keep
/// sixteen.
void ExpectSameAtThirtyTwoLanes(const std::string& program, uint32_t seed)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            std::vector<uint32_t> widths;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, seed, 1,
                          [&widths] { return std::make_unique<CWidthWatchingModel>(widths); }, g_cMaxGroupLanes),
                      "");
            if (family >= LOOM_C)
            {
                EXPECT_EQ(widths, std::vector<uint32_t>{32});
            }
        }
    }
}

/// Compiles a random compute shader of the program with the given thread group on LoomC and LoomD at both levels, with every
/// allocation of each compile checked; each kernel must compute what the IL computes, at the one width given.
void ExpectSameOnLoomCAndDAtOneWidth(const std::string& program, uint32_t seed, uint32_t groupLanes, uint32_t width)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            CCompileAllocationCheck allocation;
            std::vector<uint32_t> widths;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, seed, 1,
                          [&widths] { return std::make_unique<CWidthWatchingModel>(widths); }, groupLanes),
                      "");
            EXPECT_EQ(widths, std::vector<uint32_t>{width});
            EXPECT_GT(allocation.CheckedRuns(), 0u);
            EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
        }
    }
}

TEST(RandomProgramsOnTheModel, EachHalfOfASixteenLaneMultiplyAddFindsTheScalarsThatTheOtherHalfLeft)
{
    // A thread group of 32 lanes runs 16-lane kernels on LoomA, which runs a multiply-add as two halves of eight lanes, one
    // after the other. Every source of the one below is the same for all lanes, held as a scalar; the two that die there
    // took the two registers of its result, so that each half overwrote a scalar that the other still read (seed 283 of
    // random_programs --group 32, reduced).
    const std::string program =
        "MOV r2, l(1)\n"
        "(-p0.x) CALL_IF.nz r0.y label(1)\n"
        "AND r9, l(3), l(1, 1, 0, 0)\n"
        "I32_TO_F32 r9, r9\n"
        "MAD r9.xy, r9, l(0.25), l(0.0625)\n"
        "SAMPLE_GRAD r3.z, r9, t0.y, s1, l(0.25, 0, 0, 0), l(0, 0.25, 0, 0)\n"
        "MOV o4, r2\nMOV o5, r3\nMOV o6, r32[1]\nMOV o7, r33[2]\n"
        "LABEL label(1)\n"
        "IF.z r0.y\n(p0) END_IF\n"
        "MOV o1, r4\n"
        "IF.z r1.x\n(-p0.x) END_IF\n"
        "XOR r1.z, v1.zwxy, r0\n"
        "IF.z r1.z\n(p0) LOOP\nLOOP\nLOOP\n(-p0.yyyy) END_LOOP\nEND_LOOP\n(-p0.x) END_LOOP\n(p0.x) END_IF\n";
    constexpr uint32_t g_cTwoInstanceGroup = 32;
    SKernelCheck check;
    check.family = LOOM_A;
    check.level = OPTIMIZER_LEVEL::LEVEL_0;
    std::vector<uint32_t> widths;
    EXPECT_EQ(CheckRandomKernel(
                  check, program, SHADER_TYPE::COMPUTE, 283, g_cDrawsPerCompile,
                  [&widths] { return std::make_unique<CWidthWatchingModel>(widths); }, g_cTwoInstanceGroup),
              "");
    EXPECT_EQ(widths, std::vector<uint32_t>(g_cDrawsPerCompile, 16));
}

TEST(RandomProgramsOnTheModel, SixteenLaneValuesOfOneArmKeepOffTheThreadIdsThatTheOtherArmReads)
{
    // A thread group of 256 lanes runs 16-lane kernels on LoomC and LoomD, whose payload brings each thread id as dwords in
    // two registers from an odd register on: lanes 0 to 7 in the first, 8 to 15 in the second. The lanes part on the first
    // id; those that take the first arm write 16-lane values, while those of the second wait to read the second id. A value
    // of the first arm in a pair that ends in the second id's first register would put lane 8's data where lane 0 waits
    // (seed 31 of random_programs --group 256, reduced).
    const std::string program = "I32_TO_F32 r3, v2\n"
                                "IF_CMP_F32.ne r3.x, l(-0.0)\n"
                                "SAMPLE_GRAD r3, r9, t0, s0, l(0.0, 0, 0, 0), l(0, 0.5, 0, 0)\n"
                                "MOV o1, r4\n"
                                "ELSE\n"
                                "MOV r0.z, l(5)\n"
                                "END_IF\n"
                                "MOV o5, r3\n";
    constexpr uint32_t g_cSixteenLaneGroup = 256;
    ExpectSameOnLoomCAndDAtOneWidth(program, 31, g_cSixteenLaneGroup, 16);
}

/// Each half of a flag register serves one instance, so the compares of the upper sixteen lanes must write odd flags: the
/// allocators gave the flags of both instances any flag register, and the lowering refused the compile.
TEST(RandomProgramsOnTheModel, ThirtyTwoLaneComputeKernelsCompareIntoTheFlagsOfTheirHalves)
{
    ExpectSameAtThirtyTwoLanes("MOV r16.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r16.x, v0.x\nBREAK_IF.z r5.z\n"
                               "ADD_I32 r16.x, r16.x, l(1)\nEND_LOOP\nCMP_I32.lt r5.x, v0.y, v1.x\nIF.z r5.x\n"
                               "MOV o2, l(1)\nEND_IF\nSELECT_CMP_I32.ne r0.z, l(1), v1.y, v0, l(2)\nMOV o1, r0\n"
                               "MOV o3, r16.x\n",
                               1);
}

/// The two instances name the same registers as lanes 0-15 and 16-31. A case of a switch that only some lanes run wrote a
/// temporary of the lower instance into the register of the upper instance's r0, which the case writes again: the upper
/// lanes that skipped the case found the lower lanes' temporary there (seed 10 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, AThirtyTwoLaneWriteInABlockOfSomeLanesKeepsOffTheOtherInstancesValues)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
                               "MOV r32[0], v3\n"
                               "MOV r33[0], l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r33[1], l(1)\n"
                               "MOV r32[2], v3\n"
                               "MOV r33[2], l(2)\n"
                               "MOV r32[3], v3\n"
                               "MOV r33[3], l(3)\n"
                               "MOV r10.x, l(0.0)\n"
                               "LOOP\n"
                               "AND r9, r32[1].y, l(1, 1, 0, 0)\n"
                               "ADD r10.x, r10.x, l(0.1)\n"
                               "BREAK_IF.z r5.z\n"
                               "END_LOOP\n"
                               "MAD_U32 r4, r4, l(31), r10.x\n"
                               "SWITCH r0.x\n"
                               "CASE l(3)\n"
                               "AND r9, l(3), l(31, 0, 0, 0)\n"
                               "LOAD_TEXEL r1.z, r9, t1.y\n"
                               "BREAK\n"
                               "CASE l(2)\n"
                               "AND r9.x, r32[1].yxwz, l(63)\n"
                               "MOV r0, cb0[r9.x + 1]\n"
                               "END_SWITCH\n"
                               "IF.nz r5.x\n"
                               "END_IF\n"
                               "MOV o2, r0\n"
                               "MOV o3, r1\n"
                               "MOV o4, r2\n"
                               "MOV o5, r3\n"
                               "MOV o6, r32[1]\n"
                               "MOV o7, r33[2]\n"
                               "SWITCH r1.x\n"
                               "COUNTED_LOOP r13.x, l(0), v0.w, l(1)\n"
                               "END_COUNTED_LOOP\n"
                               "END_SWITCH\n",
                               10);
}

/// The upper instance's flag of a compare that both instances make goes to its own general registers when the flag is
/// spilled, and comes back from them alone where the instruction that joins the flags of both instances reads it; that
/// instruction runs in the lower lanes, so the copy back has to run in the upper ones (seed 27 of random_programs --group
/// 1024, reduced; refused before, and computed wrongly with the copy in the lower lanes).
TEST(RandomProgramsOnTheModel, ASpilledFlagOfTheUpperInstanceComesBackInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r2, l(1)\n"
                               "LOOP\n"
                               "CMP_I32.lt r5.z, r10.x, v0.w\n"
                               "BREAK_IF.z r5.z\n"
                               "IF_CMP_U32.ne r0.y, l(3)\n"
                               "ADD_I32 r4, r4, cb0[r10.x]\n"
                               "IF_CMP_I32.lt r1.x, l(3)\n"
                               "END_IF\n"
                               "END_IF\n"
                               "ADD_I32 r10.x, r10.x, l(1)\n"
                               "END_LOOP\n"
                               "RETURN_IF.z r2.x\n"
                               "IF.nz r5.x\n"
                               "RETURN_IF.z r0.x\n"
                               "END_IF\n"
                               "SWITCH r1.z\n"
                               "SWITCH l(2)\n"
                               "END_SWITCH\n"
                               "END_SWITCH\n"
                               "MOV o1, r4\n",
                               27);
}

/// An indexed write under a condition makes a new value of the whole array for each instance, and the upper instance's one
/// is written in the upper lanes. Spilled, it was stored in the lanes of its first definition, one that makes no code and
/// so names no lanes: the upper instance's array went to memory in the lower lanes, and an upper lane that skipped the
/// condition took back the array of the lower lane beside it (seed 94 of random_programs --group 1024, reduced). The
/// group's shape follows the length of the program.
TEST(RandomProgramsOnTheModel, ASpilledArrayOfTheUpperInstanceGoesToMemoryInItsOwnLanes)
{
    if constexpr (sizeof(void*) < 8)
    {
        // The evaluator's state for this group's 1,024 lanes and the memory its atomic reaches pass what a 32-bit process
        // can hold.
        GTEST_SKIP() << "the evaluator's state for 1,024 lanes does not fit a 32-bit process";
    }
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
                               "MOV r32[0], v3\n"
                               "MOV r33[0], l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r33[1], l(1)\n"
                               "MOV r32[2], v3\n"
                               "MOV r33[2], l(2)\n"
                               "MOV r32[3], v3\n"
                               "MOV r33[3], l(3)\n"
                               "CMP_I32.lt p0, v0, v1\n"
                               "IF_CMP_F32.le r3.x, l(0.0)\n"
                               "AND r5.y, r2.x, l(3)\n"
                               "MOV r32[r5.y].x, r1.yxwz\n"
                               "(-p0.yyyy) RETURN_IF.z p0.x\n"
                               "END_IF\n"
                               "MOV o6, r32[1]\n"
                               "AND r9.x, l(2), l(63)\n"
                               "(p0) MOV r1.x, cb0[r9.x + 1]\n"
                               "MOV o1, r4\n"
                               "AND r9, r32[1], l(3, 0, 0, 0)\n"
                               "MAD_U32 r9.x, r38.x, l(8), r9.x\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "ATOMIC_AND_RETURN r1.z, u0, r9.x, v1.y\n",
                               94);
}

/// A value of sixteen lanes takes two registers, and an instruction of eight lanes may write either of them alone. Spilled,
/// the second register was stored after such a write in the lanes of the first, lanes 0 to 7 (16 to 23 in the upper
/// instance), though it holds the eight after them (seed 89 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, TheSecondRegisterOfASpilledSixteenLaneValueGoesToMemoryInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
                               "MOV r32[0], v3\n"
                               "MOV r33[0], l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r33[1], l(1)\n"
                               "MOV r32[2], v3\n"
                               "MOV r33[2], l(2)\n"
                               "MOV r32[3], v3\n"
                               "MOV r33[3], l(3)\n"
                               "CMP_I32.eq r5.x, r2.x, cb0[1].zwxy\n"
                               "IF.z r5.x\n"
                               "CALL_IF.nz r0.x label(1)\n"
                               "AND r9, r1, l(15, 0, 0, 0)\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "RETURN_IF.z r2.x\n"
                               "SWITCH r2.x\n"
                               "CASE l(0)\n"
                               "AND r9, v0.y, l(15, 0, 0, 0)\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "CASE l(1)\n"
                               "CALL_IF.nz r0.x label(2)\n"
                               "AND r9.x, l(3), l(63)\n"
                               "MOV r1.xy, cb0[r9.x + 1]\n"
                               "END_SWITCH\n"
                               "END_IF\n"
                               "MOV o2, r0\n"
                               "MOV o3, r1\n"
                               "MOV o5, r3\n"
                               "MOV o6, r32[1]\n"
                               "MOV o7, r33[2]\n"
                               "RETURN\n"
                               "LABEL label(1)\n"
                               "AND r9, r2.zwxy, l(1, 1, 0, 0)\n"
                               "ADD_I32 r9.xy, r9, l(1)\n"
                               "RETURN_IF.z r1.x\n"
                               "RETURN\n"
                               "LABEL label(2)\n"
                               "SWITCH l(3)\n"
                               "CASE l(3)\n"
                               "MAD_U32 r4, r4, l(31), r33[2]\n"
                               "MOV o1, r4\n"
                               "AND r9, r32[1].x, l(1, 1, 0, 0)\n"
                               "ADD_I32 r9.xy, r9, l(1)\n"
                               "I32_TO_F32 r9, r9\n"
                               "MAD r9.xy, r9, l(0.25), l(0.0625)\n"
                               "SAMPLE_GRAD r3, r9, t0.zwxy, s1, l(2.0, 0, 0, 0), l(0, 0.25, 0, 0) offset(0, 1, 0)\n"
                               "END_SWITCH\n"
                               "RETURN\n",
                               89);
}

/// At 32 lanes a condition's two flags of sixteen lanes are joined into one flag of two registers. The flag that the OR gives
/// the inner IF (for each instance) lives across the compares and the join of the outer IF; renamed, the join's flag took
/// one number, and the lower instance's flag of the OR the next, which the join's second register also is: the join wrote
/// it before the inner IF read it (seed 48 of random_programs --group 1024, reduced; the allocation check finds it).
TEST(RandomProgramsOnTheModel, AJoinedThirtyTwoLaneFlagKeepsOffTheFlagNamedAfterIt)
{
    const std::string program = "IF_CMP_I32.ne r0.x, l(3)\n"
                                "END_IF\n"
                                "LOOP\n"
                                "CMP_I32.ge r5.z, r10.x, v0.w\n"
                                "BREAK_IF.nz r5.z\n"
                                "ADD_I32 r10.x, r10.x, l(1)\n"
                                "END_LOOP\n"
                                "MOV o2, r0\n"
                                "OR r0, cb0[2], cb0[1]\n"
                                "IF.nz r5.x\n"
                                "IF.nz r0.x\n"
                                "RETURN\n"
                                "END_IF\n"
                                "END_IF\n"
                                "IF_CMP_I32.lt r6.x, l(4)\n"
                                "END_IF\n";
    ExpectSameOnLoomCAndDAtOneWidth(program, 48, g_cMaxGroupLanes, 32);
}

/// A routine hands its registers back through copies at its end, and takes them in through copies in front of each call. At
/// 32 lanes those of the upper instance's registers ran in the lower sixteen lanes: the store of a spilled result kept the
/// upper lane 16 + k's value only where lane k was still running at the return, and a value handed in reached the upper
/// lanes only where their lower lanes made the call. Here the lanes leave a recursion at different depths, so the upper
/// lanes came back with a stale depth and index, and read the stack outside its surface; with the results mended alone,
/// they were handed a stale depth and recursed for ever (seed 116 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, ARoutineHandsTheUpperInstancesRegistersOverInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\n"
                               "MOV r32[0], v3; MOV r33[0], l(0)\n"
                               "MOV r32[1], v3; MOV r33[1], l(1)\n"
                               "MOV r32[2], v3; MOV r33[2], l(2)\n"
                               "MOV r32[3], v3; MOV r33[3], l(3)\n"
                               "MOV r13, l(0); MOV r14, l(0); MOV r15, l(0); MOV r16, l(0); MOV r17, l(0); MOV r18, l(0); "
                               "MOV r19, l(0); MOV r20, l(0); MOV r21, l(0)\n"
                               "CMP_I32.eq r5.x, r0.x, l(1); IF.nz r5.x\n"
                               "RETURN_IF.z r0.y\n"
                               "CALL label(3)\n"
                               "END_IF\n"
                               "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]\n"
                               "MOV r13.x, l(1); MOV r5.z, l(1); LOOP; BREAK_IF.z r5.z\n"
                               "IF_CMP_F32.ge -r3.x, l(0.0)\n"
                               "IF.nz r2.x\n"
                               "IF.z r0.x\n"
                               "END_IF\n"
                               "END_IF\n"
                               "END_IF\n"
                               "ADD_I32 r13.x, r13.x, l(1); CMP_I32.lt r5.z, r13.x, l(2); END_LOOP\n"
                               "LABEL label(3)\n"
                               "IF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); MOV r31[r6.y + 0], r19; "
                               "MOV r31[r6.y + 1], r20; MOV r31[r6.y + 2], r21; ADD_I32 r6.y, r6.y, l(3); CALL label(3); "
                               "ADD_I32 r6.y, r6.y, l(-3); MOV r19, r31[r6.y + 0]; MOV r20, r31[r6.y + 1]; "
                               "MOV r21, r31[r6.y + 2]; END_IF\n"
                               "IF_CMP_I32.eq r0.y, l(1); RETURN; END_IF\n",
                               116);
}

} // namespace
} // namespace TARN::Test
