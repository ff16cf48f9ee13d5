// The passes that the pipeline runs itself, seen at work on one small program with a branch.
#include "ir/message_instruction.h"
#include "ir/opcode_groups.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// r10 = r2 < 0 ? r2 + 1 : r3 * 2.
ErrorCode BuildBranch(const CIRBuilder& ir)
{
    TARN_TRY(ir.Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(1), IRRegister(2), IRImmediate(0u)));
    TARN_TRY(ir.Predicate(IRFlag(1)).If(1, 2));
    TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)));
    TARN_TRY(ir.Else(2));
    TARN_TRY(ir.Label(1));
    TARN_TRY(ir.Alu(MUL_F32, IRRegister(10), IRRegister(3), IRImmediate(2.0f)));
    TARN_TRY(ir.Label(2));
    TARN_TRY(ir.EndIf(3));
    return ir.Label(3);
}

/// The branch, its result written as the colour of render target 0.
ErrorCode BuildBranchyProgram(CIRInstructionList& instructions, const PLATFORM_STR& platform)
{
    const CIRBuilder ir(instructions, platform);
    TARN_TRY(BuildBranch(ir));
    return ir.WriteRenderTarget(RT_WRITE_SIMD8, 0, false, {IRRegister(10), IRRegister(10), IRRegister(10), IRRegister(10)});
}

struct SProgramShape
{
    uint32_t phis = 0;
    /// Phi sources that a copy at the end of the matching predecessor writes.
    uint32_t copiedSources = 0;
    uint32_t sources = 0;
};

SProgramShape DescribeProgram(const COptimizer& optimizer)
{
    std::map<uint32_t, std::pair<const CIRInstruction*, const CBasicBlock*>> writers;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
                {
                    if (instruction.DestinationSlots()[slot].IsPresent())
                        writers[instruction.DestinationSlots()[slot].Register()] = {&instruction, block.Get()};
                }
            }
        }
    }
    SProgramShape shape;
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            for (const CIRInstruction& phi : block->Instructions())
            {
                if (!IsPhiOpcode(phi.Opcode()))
                    continue;
                ++shape.phis;
                for (uint32_t slot = 0; slot < phi.GetSourceSlotCount(); ++slot)
                {
                    ++shape.sources;
                    const auto writer = writers.find(phi.SourceSlots()[slot].Register());
                    if (writer != writers.end() && IsCopyOpcode(writer->second.first->Opcode()) &&
                        writer->second.second == block->GetPredecessor(slot))
                        ++shape.copiedSources;
                }
            }
        }
    }
    return shape;
}

/// Looks at the program before the peephole pass and the pressure scheduling run.
class CShapeWatcher final : public CPipelineWatcher
{
public:
    explicit CShapeWatcher(const COptimizer*& optimizer) : m_optimizer(optimizer) {}

    void WatchStep(PIPELINE_STEP step) override
    {
        if (step == PIPELINE_STEP::PEEPHOLE || step == PIPELINE_STEP::PRESSURE_SCHEDULING)
            shapes.emplace_back(step, DescribeProgram(*m_optimizer));
    }

    std::vector<std::pair<PIPELINE_STEP, SProgramShape>> shapes;

private:
    const COptimizer*& m_optimizer;
};

struct SBranchyCompile
{
    SBranchyCompile() : translator(target, 8, false) { translator.build = BuildBranchyProgram; }

    ErrorCode Create()
    {
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        observed = optimizer.Get();
        return ErrorCode::Ok();
    }

    CTestTarget target;
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    const COptimizer* observed = nullptr;
};

// The drivers give the flag file two registers or more.
const SPipelineArguments g_cPixelSimd8 = {.budget = 128, .allocatorParameter = 2, .stage = SHADER_TYPE::PIXEL, .simdWidth = 8};

TEST(PipelinePasses, TakeABranchyProgramThroughEveryNeededStepToTheGeneralAllocator)
{
    SBranchyCompile compile;
    ASSERT_TRUE(compile.Create().Succeeded());
    SOptimizerResult result;
    SPipelineReport report;
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return compile.optimizer->Run(g_cPixelSimd8, result, &report); }));
    // Every step ran its own pass.
    std::vector<PIPELINE_STEP> ran;
    for (const SStepRecord& record : report.steps)
    {
        EXPECT_NE(record.outcome, STEP_OUTCOME::FAILED) << GetPipelineStepName(record.step);
        if (record.outcome == STEP_OUTCOME::RAN)
            ran.push_back(record.step);
    }
    for (const PIPELINE_STEP step :
         {PIPELINE_STEP::SSA_CONSTRUCTION, PIPELINE_STEP::PHI_PRUNING, PIPELINE_STEP::FEATURE_FLAGS,
          PIPELINE_STEP::DIVERGENCE_STAMPS, PIPELINE_STEP::PHI_LOWERING, PIPELINE_STEP::GENERAL_ALLOCATION})
        EXPECT_NE(std::find(ran.begin(), ran.end(), step), ran.end()) << GetPipelineStepName(step);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), PIPELINE_STEP::MERGE_PROMOTION_VERDICT);
    // The phi at the join and the copies that feed it got one register, and the phi went: what reaches the join on either
    // way in is in the register that the render target write reads.
    EXPECT_EQ(DescribeProgram(*compile.optimizer).phis, 0u);
    // The copies that leaving single assignment put at the ends of the arms write their whole destinations: they joined
    // the values that they copy and went.
    uint32_t copies = 0;
    for (const CRefPtr<CBasicBlock>& block : compile.optimizer->GetFirstFunctionRecord()->GetFlowGraph()->Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
            copies += IsCopyOpcode(instruction.Opcode());
    }
    EXPECT_EQ(copies, 0u);
    EXPECT_FALSE(result.isOverBudget);
    EXPECT_EQ(result.registersUsed, g_cPixelSimd8.budget);
}

TEST(PipelinePasses, CopyThePhiSourcesOnlyWhenLeavingSingleAssignment)
{
    SBranchyCompile compile;
    ASSERT_TRUE(compile.Create().Succeeded());
    // The peephole pass sees the program before it leaves single-assignment form, and the pressure scheduling after.
    compile.optimizer->Options().Set(OPTION::RUN_PEEPHOLE, 1);
    compile.optimizer->Options().Set(OPTION::SCHEDULE_FOR_PRESSURE, 1);
    CShapeWatcher watcher(compile.observed);
    compile.optimizer->SetWatcher(&watcher);
    SOptimizerResult result;
    ASSERT_TRUE(compile.optimizer->Run(g_cPixelSimd8, result).Succeeded());
    ASSERT_FALSE(watcher.shapes.empty());
    const auto& [firstStep, before] = watcher.shapes.front();
    EXPECT_EQ(firstStep, PIPELINE_STEP::PEEPHOLE);
    EXPECT_EQ(before.phis, 1u);
    EXPECT_EQ(before.copiedSources, 0u);
    const auto& [lastStep, after] = watcher.shapes.back();
    // The last pass watched comes after the phis' sources were copied, before allocation.
    EXPECT_EQ(lastStep, PIPELINE_STEP::PRESSURE_SCHEDULING) << GetPipelineStepName(lastStep);
    EXPECT_EQ(after.phis, 1u);
    EXPECT_EQ(after.copiedSources, after.sources) << "every source is copied at the end of its predecessor";
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// Sends of every block are grouped, each block by itself: writes with the same tag in one block go as a group, and a
/// group whose members write one register twice stays apart.
TEST(SendGroups, EveryBlockOfEveryFunctionIsMarked)
{
    CTestTarget target;
    CTestTranslator translator(target, 8, false);
    translator.build = [](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        const CIRBuilder ir(instructions, platform);
        const std::initializer_list<CIRSource> colour = {IRRegister(10), IRRegister(11), IRRegister(12), IRRegister(13)};
        TARN_TRY(ir.WriteRenderTarget(RT_WRITE_SIMD8, 0, false, colour));
        TARN_TRY(ir.WriteRenderTarget(RT_WRITE_SIMD8, 1, false, colour));
        TARN_TRY(ir.Label(1));
        TARN_TRY(ir.WriteRenderTarget(RT_WRITE_SIMD8, 2, false, colour));
        return ir.WriteRenderTarget(RT_WRITE_SIMD8, 3, false, colour);
    };
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    const CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    ASSERT_EQ(graph.GetBlockCount(), 2u);

    std::vector<CIRMessageInstruction*> writes;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
                writes.push_back(instruction.AsMessage());
        }
    }
    ASSERT_EQ(writes.size(), 4u);
    // Each write has a payload of its own, but for the second block's, which share one.
    constexpr uint32_t payloads[] = {20, 30, 40, 40};
    for (uint32_t index = 0; index < writes.size(); ++index)
    {
        writes[index]->SetGroupTag(5);
        for (SIROperand& destination : writes[index]->Destinations())
            destination.SetRegister(payloads[index]);
    }

    ASSERT_TRUE(optimizer->MarkSendGroups().Succeeded());
    EXPECT_TRUE(writes[0]->GetSendControlFlag());
    EXPECT_TRUE(writes[1]->GetSendControlFlag());
    EXPECT_FALSE(writes[2]->GetSendControlFlag());
    EXPECT_FALSE(writes[3]->GetSendControlFlag());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The steppings with the thread-end call workaround put a call between the main program and the functions after it; a
/// program of one function gets none, and no stepping without the workaround does.
TEST(ProgramLowering, SetsTheFunctionsAfterTheMainProgramApartWhereTheSteppingNeedsIt)
{
    for (const bool isWorkedAround : {false, true})
    {
        for (const uint32_t functions : {1u, 2u})
        {
            SCOPED_TRACE(testing::Message() << (isWorkedAround ? "with" : "without") << " the workaround, " << functions
                                            << " functions");
            CIRBench bench(RENDER_CORE_FAMILY::LOOM_A);
            bench.target.Set(WORKAROUND::DUMMY_CALL_AT_THREAD_END, isWorkedAround);
            CTestTranslator translator(bench.target, 8, false);
            // Nothing to lower in the functions themselves, which keeps their registers out of it.
            translator.text = "L1:";
            CRefPtr<CSimdRegisterMap> map;
            CRefPtr<COptimizer> optimizer;
            ASSERT_TRUE(CreateTestOptimizer(bench.target, translator, map, optimizer).Succeeded());
            // A second record of the same program stands for a function after the main one.
            if (functions == 2)
            {
                const CRefPtr<CFunctionRecord> main = optimizer->FunctionRecords()[0];
                ASSERT_TRUE(optimizer->FunctionRecords().Append(main));
            }
            CNativeKernel& kernel = bench.NewKernel();
            ASSERT_TRUE(optimizer->EmitNative(kernel).Succeeded());
            const std::string listing = PrintKernel(kernel);
            const bool isSetApart = listing.find("call (2) null:d null:d jump=2 {nomask}") != std::string::npos;
            EXPECT_EQ(isSetApart, isWorkedAround && functions == 2) << listing;
        }
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The block ends that lowering records in the current part.
std::vector<uint32_t> LowerBlockEnds(COptimizer& optimizer, CIRBench& bench, CNativeKernel& kernel)
{
    bench.buffer = CChunkBuffer();
    kernel.Reset();
    kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    EXPECT_SUCCEEDS(optimizer.EmitNative(kernel));
    const std::span<const uint32_t> ends = kernel.GetBlockEnds()->Ends();
    return {ends.begin(), ends.end()};
}

/// A program lowered into a part records the ends of its own blocks alone, also when it follows an earlier lowering into
/// the same part, as a second compile of one width does: ends left from before would cut the new code where it has no
/// blocks, and the scheduler would move instructions across them.
TEST(ProgramLowering, RecordsTheBlockEndsOfTheProgramAloneInItsPart)
{
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_A);
    CTestTranslator translator(bench.target, 8, false);
    // The branch and a block after it, all of them lowered on a plain kernel.
    translator.build = [](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        const CIRBuilder ir(instructions, platform);
        TARN_TRY(BuildBranch(ir));
        return ir.Alu(ADD_F32, IRRegister(11), IRRegister(10), IRImmediate(1.0f));
    };
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(bench.target, translator, map, optimizer).Succeeded());

    const std::vector<uint32_t> fresh = LowerBlockEnds(*optimizer, bench, bench.NewKernel());
    const uint32_t words = bench.kernel->GetCodeSize() / g_cNativeWordSize;
    // One end for each block that has code, rising to the last word.
    ASSERT_GE(fresh.size(), 3u);
    EXPECT_TRUE(std::ranges::is_sorted(fresh) && std::ranges::adjacent_find(fresh) == fresh.end());
    EXPECT_EQ(fresh.back(), words - 1);

    CNativeKernel& kernel = bench.NewKernel();
    static_cast<void>(LowerBlockEnds(*optimizer, bench, kernel));
    EXPECT_EQ(LowerBlockEnds(*optimizer, bench, kernel), fresh);
}

} // namespace
} // namespace TARN
