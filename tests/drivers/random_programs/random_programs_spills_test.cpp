#include "tests/drivers/random_programs/random_program_checks.h"

namespace TARN::Test
{

namespace
{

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

TEST(RandomProgramsOnTheModel, AHullPhaseOfManyLoopsWhoseComparesKeepPartOfTheirValuesSpillsNothing)
{
    // The lowest level moves each loop's literals into registers of their own, one channel each, and its compares write
    // one channel of theirs: the other channels are read by nothing. Taken as reading what their registers held before,
    // those writes kept two registers for every loop live from the thread's entry, or around the loop over the phase's
    // instances, all at once, and on LoomB the phase spilled.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
        {
            const CSpillCodeCount count;
            uint32_t undefined = 0;
            EXPECT_EQ(CheckCompile(ShortLoopsInARow(), SHADER_TYPE::HULL, family, level, 1, true, CLIENT::D3D10, &undefined), "");
            EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
            EXPECT_GT(count.runs, 0u);
            EXPECT_EQ(count.spillCode, 0u) << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

/// Registers written a channel or two at a time, where each later write keeps channels that the ones before it put in and
/// that are read at the end: over a loop that adds a channel in each turn, across both arms of a branch, from a subroutine
/// back to its caller, around a select that keeps a channel where its condition is false, into the next turn of a loop, and
/// past a write in a branch that only some lanes take. Each channel must stay where the later writes keep it, with other
/// values live around it, and the allocation check must find no write taken as only writing whose kept channel is read.
TEST(RandomProgramsOnTheModel, RegistersBuiltChannelByChannelKeepTheChannelsWrittenFirst)
{
    const std::string rows[] = {
        "MOV r1.x, v0.x\nMOV r2, v1\nADD r3, r2, v2\nMOV r1.y, v0.y\nMUL r4, r3, r2\nMOV r1.zw, v2.zw\n"
        "MOV r5.x, l(0)\nMOV r6.x, l(0)\nLOOP\nCMP_I32.ge r7.x, r6.x, l(3)\nBREAK_IF.nz r7.x\nMOV r5.y, r6.x\n"
        "ADD_I32 r5.x, r5.x, r5.y\nADD r8, r3, r4\nMOV r1.y, r8.w\nADD_I32 r6.x, r6.x, l(1)\nEND_LOOP\n"
        "MOV o0, r1\nMOV o1, r3\nMOV o2, r4\nMOV o3, r5.xyxy\n",
        "MOV r1.x, v0.x\nIF_CMP_I32.lt v0.y, v1.y\nMOV r1.y, v1.x\nADD r2, v1, v2\nMOV r1.z, r2.y\nELSE\n"
        "MUL r2, v2, v0\nMOV r1.yz, r2.xy\nEND_IF\nADD r3, r2, v1\nMOV r1.w, r3.x\nMOV o0, r1\nMOV o1, r2\nMOV o2, r3\n",
        "MOV r1.x, v0.x\nMOV r3, v2\nCALL label(1)\nMOV r1.w, v1.w\nMOV o0, r1\nMOV o1, r2\nMOV o2, r3\nRETURN\n"
        "LABEL label(1)\nMOV r1.y, v1.y\nADD r2, v1, r3\nMOV r1.z, r2.x\nRETURN",
        "MOV r1.xy, v0.xy\nCMP_F32.lt r7.x, v0.z, v1.z\nADD r2, v1, v2\nSELECT.nz r1.x, r7.x, r2.x, r1.x\n"
        "MOV r1.z, r2.y\nMUL r3, r2, v0\nMOV r1.w, r3.w\nMOV o0, r1\nMOV o1, r2\nMOV o2, r3\n",
        "MOV r1, v0\nMOV r2, v1\nMOV r6.x, l(0)\nLOOP\nCMP_I32.ge r7.x, r6.x, l(3)\nBREAK_IF.nz r7.x\n"
        "ADD r2, r2, r1.yzwy\nMOV r1.x, r2.x\nADD_I32 r6.x, r6.x, l(1)\nEND_LOOP\nMOV o0, r2\nMOV o1, r1.x\n",
        "MOV r1, v0\nMOV r1.x, v1.x\nIF_CMP_I32.lt v0.y, v1.y\nMOV r1.y, v2.y\nEND_IF\nADD r2, v1, v2\nMOV o0, r1\n"
        "MOV o1, r2\n",
    };
    for (const std::string& program : rows)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::HULL, SHADER_TYPE::DOMAIN_SHADER})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message()
                                 << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << "\n"
                                 << program);
                    const CCompileAllocationCheck allocation;
                    uint32_t undefined = 0;
                    EXPECT_EQ(CheckCompile(program, stage, family, level, 7, true, CLIENT::D3D10, &undefined), "");
                    EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
                    EXPECT_GT(allocation.CheckedRuns(), 0u);
                    EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
                }
            }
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
    {
        uint32_t undefined = 0;
        EXPECT_EQ(CheckCompile(program, SHADER_TYPE::PIXEL, family, OPTIMIZER_LEVEL::LEVEL_3, 1, true, CLIENT::D3D10, &undefined),
                  "")
            << GetGenerationName(family);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
    }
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
        uint32_t undefined = 0;
        EXPECT_EQ(CheckRandomKernel(
                      check, program, SHADER_TYPE::HULL, 1, 1, [] { return std::make_unique<CKernelModel>(); },
                      g_cRandomGroupLanes, &undefined),
                  "")
            << GetGenerationName(family);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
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

/// Seed 412048's geometry shader, which runs the program as a subroutine that calls itself, compiles at the highest level
/// on LoomA. Its program once took the general allocator 26 rounds; as the generator makes it now it fits in the first, so
/// this test no longer reaches the round limit, which the general allocator's own tests hold to its count of rounds.
TEST(RandomProgramsOnTheModel, ARecursiveGeometryProgramCompilesAtTheHighestLevel)
{
    constexpr uint32_t g_cSeed = 412048;
    const std::string program = MakeRandomProgram(g_cSeed, true, {false, SHADER_TYPE::GEOMETRY});
    uint32_t undefined = 0;
    EXPECT_EQ(
        CheckCompile(program, SHADER_TYPE::GEOMETRY, LOOM_A, OPTIMIZER_LEVEL::LEVEL_3, g_cSeed, true, CLIENT::D3D10, &undefined),
        "");
    EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
}

/// Seed 1834948's geometry shader runs its program as a subroutine that calls itself; at the lowest level on LoomA its kernel
/// is so long that some calls lie past the reach of their 16-bit jump fields, and go through long jumps instead.
TEST(RandomProgramsOnTheModel, ARecursiveGeometryProgramWhoseCallsLiePastTheirReachComputesWhatItsILComputes)
{
    constexpr uint32_t g_cSeed = 1834948;
    const std::string program = MakeRandomProgram(g_cSeed, true, {false, SHADER_TYPE::GEOMETRY});
    uint32_t undefined = 0;
    EXPECT_EQ(
        CheckCompile(program, SHADER_TYPE::GEOMETRY, LOOM_A, OPTIMIZER_LEVEL::LEVEL_0, g_cSeed, true, CLIENT::D3D10, &undefined),
        "");
    EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
}

/// Seed 1834756's hull shader, reduced: its subroutine's three reads of cb0 in a counted loop merge into one read of a block
/// of two registers, written whole whatever lanes run and split later without the mask. The control points run two to a
/// thread, and the second thread's upper half is off: a copy of the block under the mask, which the allocator made for a
/// write in a block that some lanes skip, left that half of the block stale, and the third point added what it held in
/// place of cb0[1].
TEST(RandomProgramsOnTheModel, AConstantBlockReadInASubroutineThatSomeLanesSkipReachesItsSplitWhole)
{
    constexpr uint32_t g_cSeed = 1834756;
    const std::string program =
        "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
        "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
        "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nMOV r13, l(0)\nMOV r14, l(0)\n"
        "MOV r15, l(0)\nMOV r16, l(0)\nMOV r17, l(0)\nMOV r18, l(0)\nMAD_U32 r4, r4, l(31), v0.x\n"
        "CALL label(2)\nIF_CMP_U32.gt r2.x, l(0)\nEND_IF\nMOV o1, r4\nRETURN\nLABEL label(1)\nSWITCH l(1)\n"
        "END_SWITCH\nRETURN\nLABEL label(2)\nRETURN_IF.z r0.x\nCOUNTED_LOOP r16.x, l(0), l(3), l(1)\n"
        "ADD_I32 r4, r4, cb0[r16.x]\nIF_CMP_I32.ge r1.z, l(1)\nIF.nz l(0)\nLOOP\nBREAK_IF.nz r5.z\n"
        "IF_CMP_I32.lt r6.x, l(4)\nCALL label(2)\nEND_IF\nIF_CMP_I32.eq r0.y, l(1)\nBREAK\nEND_IF\nEND_LOOP\n"
        "END_IF\nEND_IF\nEND_COUNTED_LOOP\nRETURN\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        uint32_t undefined = 0;
        EXPECT_EQ(
            CheckCompile(program, SHADER_TYPE::HULL, family, OPTIMIZER_LEVEL::LEVEL_0, g_cSeed, true, CLIENT::D3D10, &undefined),
            "")
            << GetGenerationName(family);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
    }
}

/// Seed 1846894's hull shader, reduced: a loop whose body continues holds a merge of two registers that its closing block
/// makes, written regardless of the mask and in a block that some lanes skip. The allocator separated the merge itself from
/// the value that the loop's head merges with it, and the copy between the two stood between the continue's label and the
/// loop's end, where the continue cannot land: the kernel was refused on the vec4 generations.
TEST(RandomProgramsOnTheModel, AMergeOfAContinuedLoopsClosingBlockLeavesTheContinueItsLoopEnd)
{
    constexpr uint32_t g_cSeed = 1846894;
    const std::string program =
        "MOV r0, v0\nMOV r1, l(0, 1, 2, 3)\nMOV r2, l(1)\nI32_TO_F32 r3, v2\nMOV r4, l(1)\nMOV r5, l(0)\n"
        "MOV r6, l(0)\nMOV o0, v3\nMOV r32[0], v3\nMOV r33[0], l(0)\nMOV r32[1], v3\nMOV r33[1], l(1)\n"
        "MOV r32[2], v3\nMOV r33[2], l(2)\nMOV r32[3], v3\nMOV r33[3], l(3)\nCMP_I32.lt p0, v0, v1\n"
        "IF.z r5.x\n(p0) IF_CMP_U32.le r0.x, l(1)\nLOOP\nLOOP\n(p0.x) BREAK_IF.z r5.z\nEND_LOOP\nBREAK\n"
        "END_LOOP\nLOOP\n(p0) DO\n(-p0.yyyy) CALL_IF.nz p0.x label(1)\n(-p0.yyyy) UNTIL.nz r5.z\nEND_LOOP\n"
        "(p0) END_IF\nIF_CMP_F32.ne |r3.x|, l(0.0)\nEND_IF\n(-p0.yyyy) END_IF\nIF.z r1.x\nEND_IF\n"
        "LABEL label(1)\nLOOP\nIF.z r1.x\nLOOP\nCONTINUE_IF.nz r1.z\nLOOP\n(p0.x) BREAK_IF.nz r5.z\n"
        "(-p0.yyyy) MAX_U32 r1.x, cb0[2].x, r15.x\n(p0.x) END_LOOP\nEND_LOOP\nEND_IF\nEND_LOOP\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        uint32_t undefined = 0;
        EXPECT_EQ(
            CheckCompile(program, SHADER_TYPE::HULL, family, OPTIMIZER_LEVEL::LEVEL_0, g_cSeed, true, CLIENT::D3D10, &undefined),
            "")
            << GetGenerationName(family);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
    }
}

} // namespace
} // namespace TARN::Test
