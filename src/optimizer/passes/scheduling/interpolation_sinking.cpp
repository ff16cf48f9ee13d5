#include "optimizer/passes/scheduling/interpolation_sinking.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/rounding_brackets.h"

#include <optional>

namespace TARN
{
namespace
{

/// The entry block only changes the denormal mode before it falls through to its one successor.
bool EndsWithModeChange(const CBasicBlock& block)
{
    const CIRInstruction* last = block.GetLastInstruction();
    return last && IsAnyOf(last->Opcode(), IR_OPCODE::CLEAR_DENORM_MODE, IR_OPCODE::SET_DENORM_MODE);
}

} // namespace

bool IsSinkableEvaluation(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::ALU && instruction.Opcode() == IR_OPCODE::PLANE &&
           instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent();
}

ErrorCode CInterpolationSinkingPass::CollectTargetBlocks(const CBasicBlock& block, CArray<CBasicBlock*>& targets) const
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (!IsSinkableEvaluation(instruction))
            continue;
        CBasicBlock* target = nullptr;
        bool isOneBlock = true;
        for (const CIRInstruction& user : Chains().BeginUses(instruction.Destination(0).Register()))
        {
            if (!user.Block())
            {
                isOneBlock = false;
                break;
            }
            if (!target)
                target = user.Block();
            else if (user.Block()->Id() != target->Id())
            {
                isOneBlock = false;
                break;
            }
        }
        if (target && isOneBlock && !targets.Contains(target))
            TARN_TRY_ALLOC(targets.Append(target));
    }
    return ErrorCode::Ok();
}

bool CInterpolationSinkingPass::MaySinkInto(const CIRInstruction& evaluation, const CBasicBlock& block, bool isRelaxed) const
{
    for (const CIRInstruction& user : Chains().BeginUses(evaluation.Destination(0).Register()))
    {
        if (!user.Block() || user.Block()->Id() != block.Id() || IsPhiOpcode(user.Opcode()))
            return false;
        const bool reachedByEveryLane = user.Block()->ControlStamp() == g_cStampUniform;
        if (!(isRelaxed && reachedByEveryLane) && user.IsSinkBarrierUser())
            return false;
    }
    return true;
}

ErrorCode CInterpolationSinkingPass::SinkIntoBlock(CBasicBlock& block, bool isRelaxed, CArray<CIRInstruction*>& moved,
                                                   FLOAT_ROUNDING startRounding)
{
    // An evaluation rounds as the default mode says: a reader between the writes of another rounding mode gets it before
    // the write that opens that bracket, and where the bracket opens before this block, the evaluation stays.
    FLOAT_ROUNDING rounding = startRounding;
    std::optional<CIRPosition> bracket;
    // The set keeps its room from block to block, so that emptying it costs nothing.
    TARN_TRY_ALLOC(m_settled.Resize(Chains().GetRegisterCount()));
    m_settled.Clear();
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        const FLOAT_ROUNDING before = rounding;
        if (m_followsRounding)
            rounding = GetRoundingAfter(*position, rounding);
        if (rounding == FLOAT_ROUNDING::NEAREST_EVEN)
            bracket.reset();
        else if (before == FLOAT_ROUNDING::NEAREST_EVEN)
            bracket = position;
        std::optional<CIRPosition> placement = position;
        if (before != FLOAT_ROUNDING::NEAREST_EVEN)
            placement = bracket;
        // Once a reader has to read an evaluation where it stands, the evaluation stays for the whole block: moved later, it
        // would come after that reader.
        bool isHeld = false;
        for (const SIROperand& source : position->CountedSources())
        {
            if (!source.IsPresent() || source.IsImmediate())
                continue;
            const uint32_t number = source.Register();
            if (m_settled.Contains(number))
                continue;
            CIRInstruction* evaluation = Chains().GetDefinition(number);
            if (!evaluation || !IsSinkableEvaluation(*evaluation) || !evaluation->Block())
                continue;
            if (isHeld || moved.Contains(evaluation) || !MaySinkInto(*evaluation, block, isRelaxed))
            {
                TARN_TRY_ALLOC(m_settled.Insert(number));
                continue;
            }
            CBasicBlock& home = *evaluation->Block();
            const CIRPosition cell = FindInstructionPosition(home, *evaluation);
            // Not where its block says it is, or read under a rounding whose start is not known: it stays, and so do the
            // other evaluations that this reader reads.
            if (cell == home.end() || !placement)
            {
                isHeld = true;
                TARN_TRY_ALLOC(m_settled.Insert(number));
                continue;
            }
            TARN_TRY_ALLOC(moved.Append(evaluation) && m_settled.Insert(number));
            // Whatever the evaluation reads stays ahead of it.
            for (const SIROperand& read : evaluation->CountedSources())
            {
                if (read.IsPresent() && !read.IsImmediate())
                    TARN_TRY_ALLOC(m_settled.Insert(read.Register()));
            }
            if (&home == &block && cell.Next() == *placement)
                continue;
            // The cell moves whole: the instruction keeps its chains and all its data.
            block.Instructions().Splice(*placement, home.Instructions(), cell, cell.Next());
            evaluation->SetBlock(&block);
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CInterpolationSinkingPass::SinkFunction(CFunctionRecord& function, bool isRelaxed)
{
    CFlowGraph* graph = function.GetFlowGraph();
    if (!graph || !graph->GetEntry())
        return ErrorCode::Ok();
    // A block that the clean-up need not walk again has taken in no instruction since its last walk, which told each of its
    // instructions its block.
    for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
    {
        CBasicBlock* block = graph->GetBlock(index);
        if (!block)
            continue;
        if (block->MayHoldDeadCode())
            block->RestampInstructions();
        else
            TARN_REQUIRE(!g_cChecksSkippedWalks || block->IsStampedBlockOfAll());
    }
    CBasicBlock& entry = *graph->GetEntry();
    CArray<CBasicBlock*> targets;
    TARN_TRY(CollectTargetBlocks(entry, targets));
    // The pipeline runs the pass only for programs with plane evaluations, so the mode change is all the entry holds.
    if (targets.IsEmpty() && entry.GetSuccessorCount() == 1 && EndsWithModeChange(entry))
        TARN_TRY(CollectTargetBlocks(*entry.GetSuccessor(0), targets));
    CArray<CIRInstruction*> moved;
    const FLOAT_ROUNDING startRounding = GetBlockStartRounding(*graph);
    m_followsRounding = MayHoldRoundingModeWrites(graph->Pool());
    for (CBasicBlock* target : targets)
        TARN_TRY(SinkIntoBlock(*target, isRelaxed, moved, startRounding));
    return ErrorCode::Ok();
}

ErrorCode CInterpolationSinkingPass::Run(bool isRelaxed)
{
    return ForEachFunction([&](CFunctionRecord& function) { return SinkFunction(function, isRelaxed); });
}

} // namespace TARN
