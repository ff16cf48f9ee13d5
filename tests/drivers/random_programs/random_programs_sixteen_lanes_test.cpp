#include "tests/drivers/random_programs/random_program_checks.h"

namespace TARN::Test
{

namespace
{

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
// 16-lane copy of a register pair would move lane k's second coordinate only where lane 8 + k runs. The model's pixels are
// each one sample that covers them, never partly covered, so the allocation check judges the kernel. (LoomB keeps no 16-lane
// kernel at the lowest level.)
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

/// Seed 7549 of the Direct3D 9 client, reduced: a DO loop whose body continues ends in a block of phis, where the continue
/// lands on the loop's end. Its phis of two halves of eight lanes feed phis of sixteen at the loop's head, which the 16 lanes
/// that continue the 8-lane compile rebuilt first; the combines of the halves went after the phis, between the continue's
/// label and the loop's end, and the continue could not land: the kernel was refused. They go at the end of each way in.
TEST(RandomProgramsOnTheModel, A16LaneContinuationPutsNothingBetweenAContinuesLabelAndItsLoopEnd)
{
    const std::string program =
        "IF_CMP_F32.lt r3.x, l(2.0)\nEND_IF\nLOOP\nBREAK_IF.nz r5.z\nDO\nADD_I32 r11.x, r11.x, l(1)\nSWITCH r2.x\n"
        "DEFAULT\nSWITCH r1.z\nCASE l(3)\nCALL_IF.nz r1.x label(1)\nIF_CMP_I32.eq r1.z, l(2)\nCONTINUE\nEND_IF\n"
        "END_SWITCH\nSWITCH l(2)\nDEFAULT\nSAMPLE_GRAD r3.zw, r9, t0.yxwz, s1, l(0.0, 0, 0, 0), l(0, 0.5, 0, 0)\n"
        "END_SWITCH\nIF.nz r5.x\nEND_IF\nIF.nz r0.x\nEND_IF\nCASE l(0)\nEND_SWITCH\nIF_CMP_F32.ne r3.x, l(0.0)\n"
        "SAMPLE_LOD r3, r9, t0.y, s0, cb0[1].x\nEND_IF\nCMP_I32.ge r5.z, r11.x, v0.w\nUNTIL.nz r5.z\nEND_LOOP\n"
        "IF_CMP_I32.eq r1.z, l(0)\nEND_IF\nMOV o5, r3\nLABEL label(1)\nSWITCH r0.x\nEND_SWITCH\n"
        "BITFIELD_INSERT r1.zw, l(1), l(2), r1.x, l(2)\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.width = 16;
        check.continuesFromSimd8 = true;
        check.client = CLIENT::D3D9;
        CCompileAllocationCheck allocation;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 7549, g_cDrawsPerCompile,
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
    const std::string program = "MOV r4, l(0)\n"
                                "MOV r9, l(0)\n"
                                "I32_TO_F32 r3, v2\n"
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

/// A predicated carry of sixteen lanes is made as two halves of eight; the lanes that the predicate leaves out keep the old
/// sum and carry, so each half has to start from its half of the old value. The halves started from registers of their own
/// that nothing had written; and where the halving of wide instructions handed the halves of a split to the instructions that
/// read them, it left out the reads of the old value, which then named registers that nothing wrote. Either way the left-out
/// lanes took whatever those registers held (seed 3301264 of random_programs --group 64, reduced).
TEST(RandomProgramsOnTheModel, TheHalvesOfASixteenLanePredicatedCarryStartFromTheOldValues)
{
    const std::string program = "MOV r2, l(1)\nMOV r0, l(5)\nCMP_I32.lt p0, v0, v1\n"
                                "(p0) ADD_CARRY_U32 r0.z, r2.z, v1, l(0)\nMOV o4, r2\nMOV o3, r0\n";
    constexpr uint32_t g_cSixteenLaneGroup = 16;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, 3301264, g_cDrawsPerCompile,
                          [] { return std::make_unique<CKernelModel>(); }, g_cSixteenLaneGroup),
                      "");
            // LoomA and LoomB compile no sixteen-lane pixel kernel at the lowest level.
            if (family <= LOOM_B && level == OPTIMIZER_LEVEL::LEVEL_0)
                continue;
            check.width = 16;
            EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 3301264, g_cDrawsPerCompile,
                                        [] { return std::make_unique<CKernelModel>(); }),
                      "");
        }
}

/// The predicate's x flag is saved to general registers across a loop whose compare takes its flag register, and the halves
/// of the predicated borrow each read it back. The copy back carries all sixteen lanes of the flag, and it ran them from the
/// second half's first lane: flag lanes 8 to 23 took the saved lanes 0 to 15, so that lanes 8 to 15 borrowed under the
/// predicate of lanes 0 to 7, and the flag beside it, the predicate's y, took the upper lanes of x in its first eight (seed
/// 9530626 of random_programs --group 64, reduced).
TEST(RandomProgramsOnTheModel, ASixteenLaneFlagBroughtBackForTheSecondHalfStartsAtTheFirstLaneOfItsFlag)
{
    const std::string program = "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r5, l(0)\nCMP_I32.lt p0, v0, v1\n"
                                "COUNTED_LOOP r10.x, l(0), v0.w, l(1)\nEND_COUNTED_LOOP\n"
                                "(p0) SUB_BORROW_U32 r0.z, r1, l(0), l(0x80000000)\nMOV o2, r0\nMOV o3, r1\n"
                                "(p0) LOOP\nBREAK_IF.z r5.z\n(-p0.x) END_LOOP\n";
    constexpr uint32_t g_cSixteenLaneGroup = 16;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, 9530626, g_cDrawsPerCompile,
                          [] { return std::make_unique<CKernelModel>(); }, g_cSixteenLaneGroup),
                      "");
        }
}

/// Seed 7367, reduced: the compare's flag is saved to general registers across two ifs, saved again inside the inner one,
/// and the two saves meet in merges of general registers before the shift reads the flag back. The pressure-driven
/// allocator gives this program up at sixteen lanes; rolling back, it made each save a flag copy, so the merges' copies read
/// general registers that nothing wrote any more, and the shift ran under whatever they held.
TEST(RandomProgramsOnTheModel, AFlagSavedInGeneralRegistersAcrossMergesSurvivesTheAllocatorGivingUp)
{
    const std::string program = "MOV r0, v0\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r9, l(0)\nMOV r32[1], v3\n"
                                "CMP_I32.lt p0, v0, v1\nSELECT.nz r1, v1.yxwz, l(0), v0.x\n"
                                "IF.nz r0.x\nCLAMP r3.x, r3.y, l(-1.0), l(1.0)\nIF_CMP_F32.ne |r3.x|, r3.y\n"
                                "(-p0.x) F32_TO_I32 r0.x, l(4294967296.0)\nEND_IF\nEND_IF\n"
                                "(p0) SAMPLE_LOD r3.z, r9, t0.x, s1, cb0[1].x\n(p0) ASR r0.x, l(0x7fffffff), r32[1].y\n"
                                "MOV o2, r0\nMOV o3, r1\nMOV o4, r2\nMOV o5, r3\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.width = 16;
        CCompileAllocationCheck allocation;
        EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 7367, g_cDrawsPerCompile,
                                    [] { return std::make_unique<CKernelModel>(); }),
                  "")
            << GetGenerationName(family);
        EXPECT_GT(allocation.CheckedRuns(), 0u);
        EXPECT_EQ(allocation.Faults(), std::vector<std::string>()) << GetGenerationName(family);
    }
}

/// The predicate's x flag is saved to general registers before a loop and brought back inside it for the first half of the
/// predicated borrow, whose halves run eight lanes each; the raw load after it reads the same flag at sixteen lanes. Moved
/// back with the borrow's eight lanes, the flag kept in lanes 8 to 15 whatever the flag register held before, so lane 8
/// loaded where the IL keeps its start value (seed 41002700 of random_programs --client opengl --width 16, reduced).
TEST(RandomProgramsOnTheModel, ASixteenLaneFlagBroughtBackForAnEightLaneReaderKeepsAllItsLanesForTheNext)
{
    const std::string program = "MOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nMOV r5, l(0)\nMOV r9, l(0)\nI32_TO_F32 r3, v2\n"
                                "CMP_I32.lt p0, v0, v1\nF32_TO_F64 r9.zw, r3.w\nSELECT_F64 r9.xy, r5.x, r9.xy, r9.zw\n"
                                "F64_TO_U32 r0.x, r9.xy\nCOUNTED_LOOP r10.x, l(0), l(3), l(1)\n"
                                "(-p0.x) SUB_BORROW_U32 r0.x, r1.z, l(0x7fffffff), l(-2)\n(p0) LOAD_RAW r2, r9.x, u0\n"
                                "END_COUNTED_LOOP\nMOV o2, r0\nMOV o3, r1\nMOV o4, r2\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            // LoomA and LoomB make no sixteen-lane pixel kernel at the lowest level.
            if (level == OPTIMIZER_LEVEL::LEVEL_0 && (family == LOOM_A || family == LOOM_B))
                continue;
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.width = 16;
            CCompileAllocationCheck allocation;
            EXPECT_EQ(CheckRandomKernel(check, program, SHADER_TYPE::PIXEL, 41002700, g_cDrawsPerCompile,
                                        [] { return std::make_unique<CKernelModel>(); }),
                      "");
            EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
        }
}

/// Seed 41000524's compute kernel of a sixteen-lane group inlines a subroutine, which returns from three loops deep and
/// calls a recursive one, into two loops of the main program. Around that call the threads spill most of their registers
/// on every pass, and the higher levels remove code that never runs: the kernel ends, but takes more words for each step
/// of its IL than it has for each IL instruction, and ran out of its budget as though it looped for ever.
TEST(RandomProgramsOnTheModel, AKernelWhoseLoopsSpillAroundAnInlinedCallEndsWithinItsBudget)
{
    constexpr uint32_t g_cSeed = 41000524;
    constexpr uint32_t g_cGroupLanes = 16;
    const std::string program = MakeRandomProgram(
        g_cSeed, true,
        RandomProgramFormOf(CLIENT::D3D10, {.accessesMemory = true, .stage = SHADER_TYPE::COMPUTE, .extendsArithmetic = true}));
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_1;
        EXPECT_EQ(CheckRandomKernel(
                      check, program, SHADER_TYPE::COMPUTE, g_cSeed, g_cDrawsPerCompile,
                      [] { return std::make_unique<CKernelModel>(); }, g_cGroupLanes),
                  "")
            << GetGenerationName(family);
    }
}

} // namespace
} // namespace TARN::Test
