#include "optimizer/passes/scheduling/register_headroom.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/schedule_check.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A sample into r`result` at the coordinates r`coordinates`, before the block's last instruction.
ErrorCode Sample(SValueProgram& program, uint32_t result, uint32_t coordinates)
{
    CRefPtr<CIRSamplerInstruction> sample;
    TARN_TRY(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                      program.target.GetPlatform(), {.opcode = SAMPLE, .coordinateCount = 2}));
    for (SIROperand& source : sample->SourceSlots())
        source.SetRegisterCount(0);
    sample->SetDestinationRegister(0, result);
    // Its payload gets registers of its own.
    sample->SetDestinationRegister(1, result + 100);
    sample->Source(0) = SIROperand::MakeSource(coordinates);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), sample);
}

/// Keeps the order seen by the observer, and checks it.
class CRecordingObserver final : public CScheduleObserver
{
public:
    CRecordingObserver() { SetScheduleObserver(this); }
    ~CRecordingObserver() { SetScheduleObserver(nullptr); }

    void SeeNewOrder(const CBasicBlock& block, std::span<const CIRInstruction* const> oldOrder) override
    {
        ++blocks;
        broken += TARN::Test::FindBrokenDependence(oldOrder, block);
    }

    uint32_t blocks = 0;
    std::string broken;
};

struct SScheduleCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t headroom;
    std::string scheduled; ///< worked out by hand
    /// The block scheduled.
    uint32_t block = 0;
};

/// Three values made first and each squared after, all stored.
ErrorCode ThreeValuesThenTheirSquares(SValueProgram& program)
{
    for (uint32_t index = 0; index < 3; ++index)
        TARN_TRY(AddF32(program, 1 + index, 30, 30));
    for (uint32_t index = 0; index < 3; ++index)
        TARN_TRY(AddF32(program, 4 + index, 1 + index, 1 + index));
    TARN_TRY(AddF32(program, 7, 4, 5));
    TARN_TRY(AddF32(program, 8, 7, 6));
    return StoreRegisters(program, "r8 r8 r8");
}

constexpr const char* g_cThreeValuesThenTheirSquares =
    "B0: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; "
    "ADD_F32 (8) r5 = r2 r2 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r8 = r7 r6 ; "
    "STORE_RAW (8) = r8 r8 r8 ; END_THREAD (8) =";

/// Three sums, then a sample of coordinates from before the block, then a store; `storeFirst` puts a store in front.
CBlockBuild SumsAndASample(bool storeFirst)
{
    return [storeFirst](SValueProgram& program) {
        if (storeFirst)
            TARN_TRY(StoreRegisters(program, "r20 r21 r30"));
        TARN_TRY(AddF32(program, 1, 20, 21));
        TARN_TRY(AddF32(program, 2, 1, 21));
        TARN_TRY(AddF32(program, 3, 2, 1));
        TARN_TRY(Sample(program, 10, 30));
        TARN_TRY(AddF32(program, 11, 10, 3));
        return StoreRegisters(program, "r11 r11 r11");
    };
}

/// Five values made in the block in front of an if, when `isDefinedBefore` holds, and in the arm three values made and
/// squared, as above; the arm's stores read the five values.
CBlockBuild ValuesLiveIntoTheArm(bool isDefinedBefore)
{
    return [isDefinedBefore](SValueProgram& program) {
        for (uint32_t index = 0; isDefinedBefore && index < 5; ++index)
            TARN_TRY(AddF32(program, 40 + index, 30, 30));
        const auto add = [&](uint32_t result, uint32_t a, uint32_t b) {
            return program.BeforeStore(1).Alu(ADD_F32, IRRegister(result), IRRegister(a), IRRegister(b));
        };
        for (uint32_t index = 0; index < 3; ++index)
            TARN_TRY(add(1 + index, 30, 30));
        for (uint32_t index = 0; index < 3; ++index)
            TARN_TRY(add(4 + index, 1 + index, 1 + index));
        TARN_TRY(add(7, 4, 5));
        return add(8, 7, 6);
    };
}

constexpr const char* g_cArmReadingFiveValues = "if L1 r9 ; store r8 r40 r41 ; store r42 r43 r44 ; L1: ; endif ; end";
constexpr const char* g_cFiveValuesBeforeTheIf =
    "B0: ADD_F32 (8) r40 = r30 r30 ; ADD_F32 (8) r41 = r30 r30 ; ADD_F32 (8) r42 = r30 r30 ; ADD_F32 (8) r43 = r30 r30 ; "
    "ADD_F32 (8) r44 = r30 r30 ; IF (8) = #0x1 #0x1 f9\n";
constexpr const char* g_cArmInItsOrder =
    "B1: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; "
    "ADD_F32 (8) r5 = r2 r2 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r8 = r7 r6 ; "
    "ADD_I32 (8) = r8 r40 r41 ; ADD_I32 (8) = r42 r43 r44\n";
constexpr const char* g_cArmWithEachValueUsedAtOnce =
    "B1: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r5 = r2 r2 ; "
    "ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r8 = r7 r6 ; "
    "ADD_I32 (8) = r8 r40 r41 ; ADD_I32 (8) = r42 r43 r44\n";
constexpr const char* g_cAfterTheIf = "B2: LABEL (0) = #0x1 ; END_IF (8) = none ; END_THREAD (8) =";

const SScheduleCase g_cScheduleCases[] = {
    // Below the target pressure the order stays where nothing waits for a latency.
    {"BelowTheTargetTheOrderStays", "end", ThreeValuesThenTheirSquares, 100, g_cThreeValuesThenTheirSquares},
    // At the target (1 of a headroom of 2) each square follows its value, and the sum of two squares comes as soon as it
    // frees a register: two registers live at most instead of three.
    {"AtTheTargetEachValueIsUsedAtOnce", "end", ThreeValuesThenTheirSquares, 2,
     "B0: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r5 = r2 r2 ; "
     "ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r8 = r7 r6 ; "
     "STORE_RAW (8) = r8 r8 r8 ; END_THREAD (8) ="},
    // The same order reaches a headroom of 1, and two registers are not below one and a half of it: the block keeps its
    // order.
    {"OverTheHeadroomTheOrderStays", "end", ThreeValuesThenTheirSquares, 1, g_cThreeValuesThenTheirSquares},
    // The sample waits for nothing in the block: it goes first, so that its latency is hidden by the sums.
    {"ASampleGoesFirst", "end", SumsAndASample(false), 100,
     "B0: SAMPLE (8) r10:x4 r110:x3 = r30 none none ; ADD_F32 (8) r1 = r20 r21 ; ADD_F32 (8) r2 = r1 r21 ; "
     "ADD_F32 (8) r3 = r2 r1 ; ADD_F32 (8) r11 = r10 r3 ; STORE_RAW (8) = r11 r11 r11 ; END_THREAD (8) ="},
    // Behind a store it stays behind it. The store goes first (side effects score above plain sums); after it the first
    // sum has waited a step and the sample none, so the sum is the one candidate of the waiting-time filter.
    {"ASampleStaysBehindAStore", "end", SumsAndASample(true), 100,
     "B0: STORE_RAW (8) = r20 r21 r30 ; ADD_F32 (8) r1 = r20 r21 ; SAMPLE (8) r10:x4 r110:x3 = r30 none none ; "
     "ADD_F32 (8) r2 = r1 r21 ; ADD_F32 (8) r3 = r2 r1 ; ADD_F32 (8) r11 = r10 r3 ; STORE_RAW (8) = r11 r11 r11 ; "
     "END_THREAD (8) ="},
    // The five values that the arm's stores read come in live: 5 registers, the target of a headroom of 8. From the start
    // the scheduler is at the target and takes each square after its value, as above, and the sum as soon as it frees a
    // register. The highest pressure, 7 (the five with the first square and the second value, then its square), is below
    // the headroom: the order is taken.
    {"ValuesLiveIntoTheBlockPutItAtTheTarget", g_cArmReadingFiveValues, ValuesLiveIntoTheArm(true), 8,
     std::string(g_cFiveValuesBeforeTheIf) + g_cArmWithEachValueUsedAtOnce + g_cAfterTheIf, 1},
    // The same arm without the five definitions weighs nothing on entry: below the target its order stays.
    {"WithoutValuesLiveIntoTheBlockTheOrderStays", g_cArmReadingFiveValues, ValuesLiveIntoTheArm(false), 8,
     std::string("B0: IF (8) = #0x1 #0x1 f9\n") + g_cArmInItsOrder + g_cAfterTheIf, 1},
    // With a headroom of 7 (target 4) the scheduler chooses as with 8, and its highest pressure, 7, reaches the headroom.
    // Measured by live ranges, the present order peaks at 8 (the five values, which live to the stores, r30 until the
    // third value, and three values or squares at once): 7 is below it and below 10.5, and the order is taken.
    {"ValuesLiveIntoTheBlockRaiseThePresentOrdersPeak", g_cArmReadingFiveValues, ValuesLiveIntoTheArm(true), 7,
     std::string(g_cFiveValuesBeforeTheIf) + g_cArmWithEachValueUsedAtOnce + g_cAfterTheIf, 1},
};

class PressureScheduling : public testing::TestWithParam<SScheduleCase>
{
};

TEST_P(PressureScheduling, ReordersTheBlock)
{
    const SScheduleCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(ComputeLiveness(program).Succeeded());
    CRecordingObserver observer;
    ASSERT_TRUE(RunPass<CRegisterHeadroomPass>(
                    *program.optimizer,
                    [&](CRegisterHeadroomPass& pass) {
                        return pass.ScheduleBlock(program.Block(test.block), CRegisterHeadroomPass::PLAIN_BLOCK_OPTIONS, false);
                    },
                    test.headroom, 8, 2)
                    .Succeeded());
    EXPECT_EQ(program.Print(), test.scheduled);
    EXPECT_EQ(observer.broken, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, PressureScheduling, testing::ValuesIn(g_cScheduleCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(PressureSchedulingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SScheduleCase& test : g_cScheduleCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program;
            TARN_TRY(program.Build(test.text, test.build));
            TARN_TRY(ComputeLiveness(program));
            return RunPass<CRegisterHeadroomPass>(
                *program.optimizer,
                [&](CRegisterHeadroomPass& pass) {
                    return pass.ScheduleBlock(program.Block(test.block), CRegisterHeadroomPass::PLAIN_BLOCK_OPTIONS, false);
                },
                test.headroom, 8, 2);
        });
    }
}

TEST(PressureScheduling, TheTargetIsAShareOfTheHeadroomIn32Bits)
{
    EXPECT_EQ(CRegisterHeadroomPass::ComputeTargetPressure(100, 8), 65u);
    EXPECT_EQ(CRegisterHeadroomPass::ComputeTargetPressure(100, 16), 75u);
    // A headroom that wrapped below zero takes the product modulo 2 to the 32.
    constexpr uint32_t g_cWrapped = 0xFFFFFFF0u;
    EXPECT_EQ(CRegisterHeadroomPass::ComputeTargetPressure(g_cWrapped, 8), static_cast<uint32_t>(g_cWrapped * 65u) / 100u);
}

/// `values` values, their squares and the sum of the squares, then a chain of `extra` sums, both stored: 3 `values` +
/// `extra` + 1 instructions, every one of them read.
CBlockBuild ValuesThenSquares(uint32_t values, uint32_t extra)
{
    return [values, extra](SValueProgram& program) {
        for (uint32_t index = 0; index < values; ++index)
            TARN_TRY(AddF32(program, 1 + index, 300, 300));
        for (uint32_t index = 0; index < values; ++index)
            TARN_TRY(AddF32(program, 100 + index, 1 + index, 1 + index));
        TARN_TRY(AddF32(program, 400, 100, 101));
        for (uint32_t index = 2; index < values; ++index)
            TARN_TRY(AddF32(program, 399 + index, 398 + index, 100 + index));
        for (uint32_t index = 0; index < extra; ++index)
            TARN_TRY(AddF32(program, 200 + index, index == 0 ? 300 : 199 + index, 300));
        return StoreRegisters(program,
                              ("r" + std::to_string(398 + values) + " r" + std::to_string(199 + extra) + " r300").c_str());
    };
}

TEST(PressureScheduling, OnlyBlocksOfMoreThan150InstructionsOutsideLoopsAreScheduled)
{
    for (const auto& [extra, isScheduled] : {std::pair{2u, false}, std::pair{3u, true}})
    {
        SValueProgram program;
        ASSERT_TRUE(program.Build("end", ValuesThenSquares(49, extra)).Succeeded());
        ASSERT_EQ(program.Block(0).Instructions().Size(), 148 + extra);
        ASSERT_TRUE(ComputeLiveness(program).Succeeded());
        ASSERT_EQ(program.Block(0).Instructions().Size(), 148 + extra);
        const std::string before = program.Print();
        CRecordingObserver observer;
        bool changed = false;
        ASSERT_TRUE(RunPass<CRegisterHeadroomPass>(
                        *program.optimizer, [&](CRegisterHeadroomPass& pass) { return pass.Run(changed); }, 40, 8, 2)
                        .Succeeded());
        EXPECT_EQ(changed, isScheduled);
        EXPECT_EQ(program.Print() != before, isScheduled);
        EXPECT_EQ(observer.blocks, isScheduled ? 1u : 0u);
        EXPECT_EQ(observer.broken, "");
        // The pass counts no change, even where it reordered.
        EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
    }
}

TEST(PressureScheduling, OnlyBlocksOfMoreThan10InstructionsInInnermostLoopsAreScheduled)
{
    // The loop's body block holds its label, the body and the loop's exit test: 10 and 11 instructions.
    const char* const bodies[] = {
        "r1 = r30 r30 ; r2 = r30 r30 ; r3 = r30 r30 ; r4 = r1 r1 ; r5 = r2 r2 ; r6 = r3 r3 ; r7 = r4 r5 ; store r7 r6 r30",
        "r1 = r30 r30 ; r2 = r30 r30 ; r3 = r30 r30 ; r4 = r1 r1 ; r5 = r2 r2 ; r6 = r3 r3 ; r7 = r4 r5 ; r8 = r7 r6 ; "
        "store r8 r30 r30",
    };
    for (const bool isLong : {false, true})
    {
        SCOPED_TRACE(isLong ? "11 instructions" : "10 instructions");
        SValueProgram program;
        const std::string text =
            std::string("r9 = ; loop ; L1: ; ") + bodies[isLong] + " ; break_if L2 r9 ; endloop L1 ; L2: ; end";
        ASSERT_TRUE(program.Build(text.c_str(), nullptr).Succeeded());
        ASSERT_TRUE(program.Graph().RunStructuralAnalysis().Succeeded());
        ASSERT_NE(program.Graph().StructuralAnalysis().GetRoot(), nullptr);
        ASSERT_TRUE(ComputeLiveness(program).Succeeded());
        uint32_t longest = 0;
        for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
            longest = std::max(longest, block->Instructions().Size());
        ASSERT_EQ(longest, isLong ? 11u : 10u);
        const std::string before = program.Print();
        CRecordingObserver observer;
        bool changed = false;
        ASSERT_TRUE(RunPass<CRegisterHeadroomPass>(
                        *program.optimizer, [&](CRegisterHeadroomPass& pass) { return pass.Run(changed); }, 2, 8, 2)
                        .Succeeded());
        EXPECT_EQ(changed, isLong) << before << "\n" << program.Print();
        EXPECT_EQ(observer.blocks, isLong ? 1u : 0u);
        EXPECT_EQ(observer.broken, "");
    }
}

TEST(ScheduleGraph, OneInstructionIsOneRootOfDepthOne)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build("end", nullptr).Succeeded());
    CScheduleGraph graph(program.Block(0), program.optimizer->ExtraOperandRegisters(), nullptr, nullptr, 8, 2);
    ASSERT_TRUE(graph.BuildNodes(CRegisterHeadroomPass::PLAIN_BLOCK_OPTIONS).Succeeded());
    ASSERT_TRUE(graph.BuildEdges().Succeeded());
    ASSERT_EQ(graph.NodeCount(), 1u);
    EXPECT_EQ(graph.EdgeCount(), 0u);
    ASSERT_EQ(graph.Roots().Size(), 1u);
    EXPECT_EQ(graph.Node(0).depth, 1u);
    // The same edge asked for twice is there once.
    ASSERT_TRUE(graph.AddEdge(0, 0, SCHEDULE_EDGE_KIND::REGISTER_ORDER).Succeeded());
    ASSERT_TRUE(graph.AddEdge(0, 0, SCHEDULE_EDGE_KIND::REGISTER_ORDER).Succeeded());
    EXPECT_EQ(graph.EdgeCount(), 1u);
}

TEST(ScheduleGraph, LongLatencyNodesWaitByWidthAndMode)
{
    for (const auto& [width, options, latency] :
         {std::tuple{8u, 0x70u, 10u}, std::tuple{16u, 0x70u, 8u}, std::tuple{8u, 0xF0u, 14u}, std::tuple{16u, 0xF0u, 6u}})
    {
        SValueProgram program;
        ASSERT_TRUE(program.Build("end", [](SValueProgram& built) { return Sample(built, 10, 30); }).Succeeded());
        CScheduleGraph graph(program.Block(0), program.optimizer->ExtraOperandRegisters(), nullptr, nullptr, width, 2);
        ASSERT_TRUE(graph.BuildNodes(options).Succeeded());
        EXPECT_TRUE(graph.IsLongLatency(0));
        EXPECT_EQ(graph.Node(0).latency, latency + CScheduleGraph::BASE_LATENCY);
        EXPECT_EQ(graph.Node(1).latency, CScheduleGraph::BASE_LATENCY);
    }
}

TEST(ScheduleGraph, AReadBeforeTheNextTripsValueStaysBeforeItsWrite)
{
    // r1 leaves the block: the read of the value that entered comes before the write of the value that leaves, and that
    // edge holds the write back like any other.
    SValueProgram program;
    ASSERT_TRUE(program
                    .Build("end",
                           [](SValueProgram& built) {
                               TARN_TRY(AddF32(built, 2, 1, 1));
                               TARN_TRY(AddF32(built, 1, 30, 30));
                               return StoreRegisters(built, "r2 r2 r2");
                           })
                    .Succeeded());
    CSparseBitSet liveOut;
    liveOut.Resize(64);
    liveOut.Set(1);
    CScheduleGraph graph(program.Block(0), program.optimizer->ExtraOperandRegisters(), nullptr, &liveOut, 8, 2);
    ASSERT_TRUE(graph.BuildNodes(CRegisterHeadroomPass::LOOP_BLOCK_OPTIONS).Succeeded());
    ASSERT_TRUE(graph.BuildEdges().Succeeded());
    bool isCarried = false;
    for (uint32_t edge = 0; edge < graph.EdgeCount(); ++edge)
        isCarried =
            isCarried || (graph.Edge(edge).producer == 0 && graph.Edge(edge).consumer == 1 && graph.Edge(edge).isLoopCarried);
    EXPECT_TRUE(isCarried);
    EXPECT_TRUE(graph.Node(1).isLoopCarriedRedefinition);
    EXPECT_TRUE(graph.Node(1).definesLiveOut);
    ASSERT_EQ(graph.Roots().Size(), 1u);
    EXPECT_EQ(graph.Roots()[0], 0u);
}

TEST(ScheduleCheck, FindsAReadPutAboveItsWrite)
{
    SValueProgram program;
    ASSERT_TRUE(program.Build("end", SumsAndASample(false)).Succeeded());
    CBasicBlock& block = program.Block(0);
    std::vector<const CIRInstruction*> order;
    for (const CIRInstruction& instruction : block.Instructions())
        order.push_back(&instruction);
    EXPECT_EQ(TARN::Test::FindBrokenDependence(order, block), "");
    // The second sum goes to the top, above the first, whose result it reads.
    const CIRPosition second = block.begin().Next();
    block.Instructions().Splice(block.begin(), block.Instructions(), second, second.Next());
    EXPECT_NE(TARN::Test::FindBrokenDependence(order, block).find("a read moved above the write it reads"), std::string::npos);
}

// A loop that runs up to three times, as an input says, whose body makes values that a sample and the sums at its end read:
// the body is long enough to be scheduled.
constexpr const char* g_cLoopOfSums =
    "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; "
    "dcl_temps 6; mov r0.xyzw, l(0, 0, 0, 0); mov r1.x, l(0); ftoi r1.z, v0.w; and r1.z, r1.z, l(3); loop;"
    "ige r1.y, r1.x, r1.z; breakc.nz r1.y;"
    "mul r2.xyzw, v0.xyzw, r0.wzyx; add r3.xyzw, v0.yzwx, r0.xyzw; mul r4.xyzw, r2.xyzw, r3.wzyx; add r5.xyzw, r2.xyzw, r3.xyzw;"
    "sample_l r2.xyzw, r5.xyxx, t0, s0, l(1.0); mad r0.xyzw, r4.xyzw, l(0.5, 0.25, 0.125, 1.0), r2.xyzw; add r0.xyzw, r0.xyzw, "
    "r5.xyzw;"
    "iadd r1.x, r1.x, l(1); endloop; mov o0.xyzw, r0.xyzw; ret";

TEST(PressureSchedulingOnTheModel, ComputesTheSameWithAndWithoutThePass)
{
    using enum RENDER_CORE_FAMILY;
    uint32_t reordered = 0;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const bool isOn : {true, false})
        {
            for (const uint32_t seed : {1u, 2u, 3u})
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + (isOn ? " with" : " without") + " the pass, seed " +
                             std::to_string(seed));
                CRecordingObserver observer;
                TARN::Test::SKernelCheck check;
                check.family = family;
                check.seed = seed;
                check.shader = TARN::Test::SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(g_cLoopOfSums));
                check.options.emplace_back(OPTION::SCHEDULE_FOR_PRESSURE, isOn ? 1 : 0);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
                EXPECT_EQ(observer.broken, "");
                EXPECT_TRUE(isOn || observer.blocks == 0);
                reordered += observer.blocks;
            }
        }
    }
    // The pass did reorder the loop's body.
    EXPECT_GT(reordered, 0u);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// Blocks of sums, stores and samples over a few registers, so that registers are written again and read across their
/// writes: no order that the scheduler chooses may break one of their dependences.
TEST(PressureScheduling, RandomBlocksKeepEveryDependence)
{
    uint32_t reordered = 0;
    for (uint32_t seed = 1; seed <= 100; ++seed)
    {
        for (const uint32_t headroom : {1u, 3u, 8u, 100u})
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", headroom " + std::to_string(headroom));
            std::mt19937 random(seed);
            const auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
            SValueProgram program;
            ASSERT_TRUE(program
                            .Build("end",
                                   [&](SValueProgram& built) {
                                       for (uint32_t index = 0; index < 30; ++index)
                                       {
                                           const uint32_t choice = pick(10);
                                           if (choice == 0)
                                           {
                                               const std::string sources = "r" + std::to_string(1 + pick(8)) + " r" +
                                                                           std::to_string(1 + pick(8)) + " r30";
                                               TARN_TRY(StoreRegisters(built, sources.c_str()));
                                           }
                                           else if (choice == 1)
                                               TARN_TRY(Sample(built, 10 + pick(3) * 4, 1 + pick(8)));
                                           else
                                               TARN_TRY(AddF32(built, 1 + pick(8), 1 + pick(8), 1 + pick(20)));
                                       }
                                       return StoreRegisters(built, "r1 r2 r3");
                                   })
                            .Succeeded());
            ASSERT_TRUE(ComputeLiveness(program).Succeeded());
            CRecordingObserver observer;
            ASSERT_TRUE(RunPass<CRegisterHeadroomPass>(
                            *program.optimizer,
                            [&](CRegisterHeadroomPass& pass) {
                                return pass.ScheduleBlock(program.Block(0), CRegisterHeadroomPass::LOOP_BLOCK_OPTIONS, true);
                            },
                            headroom, 8, 2)
                            .Succeeded());
            EXPECT_EQ(observer.broken, "");
            reordered += observer.blocks;
        }
    }
    EXPECT_GT(reordered, 100u);
}

} // namespace
} // namespace TARN
