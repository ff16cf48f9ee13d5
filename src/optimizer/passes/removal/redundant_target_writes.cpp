#include "optimizer/passes/removal/redundant_target_writes.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/optimizer.h"

#include <cassert>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsDualHighWrite(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, RT_WRITE_DUAL_HIGH, RT_WRITE_DUAL_HIGH_DEPTH, RT_WRITE_DUAL_HIGH_MASK, RT_WRITE_DUAL_HIGH_DEPTH_MASK,
                   RT_WRITE_DUAL_HIGH_STENCIL, RT_WRITE_DUAL_HIGH_DEPTH_STENCIL, RT_WRITE_DUAL_HIGH_MASK_STENCIL,
                   RT_WRITE_DUAL_HIGH_DEPTH_MASK_STENCIL);
}

bool IsDualLowWrite(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, RT_WRITE_DUAL_LOW, RT_WRITE_DUAL_LOW_DEPTH, RT_WRITE_DUAL_LOW_MASK, RT_WRITE_DUAL_LOW_DEPTH_MASK,
                   RT_WRITE_DUAL_LOW_STENCIL, RT_WRITE_DUAL_LOW_DEPTH_STENCIL, RT_WRITE_DUAL_LOW_MASK_STENCIL,
                   RT_WRITE_DUAL_LOW_DEPTH_MASK_STENCIL);
}

CIRRenderTargetWriteInstruction* AsRenderTargetWrite(CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE && !instruction.IsRemoved()
               ? static_cast<CIRRenderTargetWriteInstruction*>(&instruction)
               : nullptr;
}

/// The number of the sources that the payload is made of: all but the header pair.
uint32_t CountPayloadSources(const CIRRenderTargetWriteInstruction& write)
{
    const uint32_t sources = write.GetSourceCount();
    return write.HasMessageHeader() && sources >= 2 ? sources - 2 : sources;
}

} // namespace

bool CRedundantTargetWritePass::CarriesComputedData(const CIRRenderTargetWriteInstruction& write) const
{
    // Every source of the payload counts, the leading source alpha and sample mask as much as the colours.
    const auto isComputed = [this](const SIROperand& source, IR_OPCODE undefined) {
        if (!source.IsPresent() || source.IsImmediate())
            return source.IsImmediate();
        const CIRInstruction* producer = Chains().GetDefinition(source.Register());
        return !producer || producer->Opcode() != undefined;
    };
    for (uint32_t source = 0; source < CountPayloadSources(write); ++source)
    {
        if (isComputed(write.Source(source), UNDEF))
            return true;
    }
    for (const SIROperand& flag : write.FlagSources())
    {
        if (isComputed(flag, UNDEF_FLAG))
            return true;
    }
    return false;
}

ErrorCode CRedundantTargetWritePass::RemoveRedundantWrites(CBasicBlock& block)
{
    // The last write kept for each group of pixels, since which nothing but undefined values came.
    CIRRenderTargetWriteInstruction* kept[2] = {};
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        CIRRenderTargetWriteInstruction* write = AsRenderTargetWrite(*position);
        if (!write)
        {
            if (position->Opcode() != UNDEF)
                kept[0] = kept[1] = nullptr;
            ++position;
            continue;
        }
        CIRRenderTargetWriteInstruction*& entry = kept[write->IsUpperSlotGroup() ? 1 : 0];
        const bool isRedundant = CountPayloadSources(*write) != 0 && !write->IsEarlyOut() && !CarriesComputedData(*write);
        // A flag that the write carries needs a write before it to take it.
        if (!isRedundant || (!entry && (write->EndsThread() || write->IsLastRenderTarget())))
        {
            entry = write;
            ++position;
            continue;
        }
        // Only the flags that the removed write has are handed on.
        if (write->EndsThread())
            entry->SetEndOfThread();
        if (write->IsLastRenderTarget())
        {
            entry->SetLastRenderTarget();
            // The high half of a dual-source write follows its low half, which is the last render target's too.
            if (IsDualHighWrite(entry->Opcode()))
            {
                for (CIRPosition before = position; before != block.begin();)
                {
                    --before;
                    if (!IsDualLowWrite(before->Opcode()))
                        continue;
                    if (CIRRenderTargetWriteInstruction* low = AsRenderTargetWrite(*before))
                        low->SetLastRenderTarget();
                    break;
                }
            }
        }
        CountChange();
        position = block.RemoveInstruction(position);
    }
    return ErrorCode::Ok();
}

bool CRedundantTargetWritePass::HoldsTargetWrite()
{
    bool holds = false;
    static_cast<void>(ForEachFunction([&holds](CFunctionRecord& function) {
        if (const CFlowGraph* graph = function.GetFlowGraph())
        {
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            {
                for (CIRInstruction& instruction : block->Instructions())
                    holds = holds || AsRenderTargetWrite(instruction) != nullptr;
            }
        }
        return ErrorCode::Ok();
    }));
    return holds;
}

ErrorCode CRedundantTargetWritePass::Run()
{
    // A render-target write raised the feature when it entered its block, or when the feature pass walked the program, and
    // nothing clears the feature but a rerun of that pass: without it no block holds a write. While a pipeline observer is
    // installed every block is walked, so that a test can compare the two.
    if (!Optimizer().GetProgramFeatures().Has(PROGRAM_FEATURE::HAS_SAMPLER_OR_TARGET_WRITE) && !GetPipelineObserver())
    {
        assert(!HoldsTargetWrite());
        return ErrorCode::Ok();
    }
    return ForEachFunctionGraph([this](const CFlowGraph& graph) {
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            TARN_TRY(RemoveRedundantWrites(*block));
        return ErrorCode::Ok();
    });
}

} // namespace TARN
