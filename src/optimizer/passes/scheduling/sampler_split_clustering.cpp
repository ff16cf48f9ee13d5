#include "optimizer/passes/scheduling/sampler_split_clustering.h"

#include "ir/basic_block.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

/// Neither a side effect nor a pin keeps the instruction where it is.
bool MayMove(const CIRInstruction& instruction)
{
    return !instruction.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && !instruction.HasFlag(INSTRUCTION_FLAG::PINNED);
}

} // namespace

bool CSamplerSplitClusteringPass::IsSamplerResultSplit(const CIRInstruction& instruction) const
{
    if (instruction.Opcode() != IR_OPCODE::SPLIT || !MayMove(instruction) || instruction.GetSourceCount() == 0 ||
        !instruction.Source(0).IsPresent() || instruction.Source(0).IsImmediate())
        return false;
    const CIRInstruction* definition = Chains().GetDefinition(instruction.Source(0).Register());
    return definition && definition->IsSamplerMessage();
}

bool CSamplerSplitClusteringPass::IsBeforeAnchor(const CBasicBlock& block, const CIRInstruction& instruction, CIRPosition anchor)
{
    for (CIRPosition position = block.begin(); position != block.end() && position != anchor; ++position)
    {
        if (&*position == &instruction)
            return true;
    }
    return false;
}

void CSamplerSplitClusteringPass::MoveToAnchor(CBasicBlock& block, CIRInstruction* instruction, CIRPosition& anchor, bool& moved)
{
    for (CIRInstruction& member : block.Instructions())
        member.PassScratch(g_cWalkMark) = 0;
    MoveWithSources(block, instruction, anchor, moved);
}

void CSamplerSplitClusteringPass::MoveWithSources(CBasicBlock& block, CIRInstruction* instruction, CIRPosition& anchor,
                                                  bool& moved)
{
    // Phis belong to the block's entry, and what another block computes stays there.
    if (!instruction || IsPhiOpcode(instruction->Opcode()) || instruction->Block() != &block)
        return;
    // Once walked, an instruction and every source it reaches stand before the anchor, and nothing moves back past it:
    // walking it again would change nothing. Skipping it keeps a walk through values shared along many paths linear, and
    // ends one that comes back to where it started (an update that reads its own result).
    if (instruction->PassScratch(g_cWalkMark) != 0)
        return;
    instruction->PassScratch(g_cWalkMark) = 1;
    for (const SIROperand& source : instruction->SourceSlots())
    {
        if (source.IsPresent() && !source.IsImmediate())
            MoveWithSources(block, Chains().GetDefinition(source.Register()), anchor, moved);
    }
    if (anchor != block.end() && &*anchor == instruction)
    {
        ++anchor;
        return;
    }
    if (IsBeforeAnchor(block, *instruction, anchor))
        return;
    const CIRPosition position = FindInstructionPosition(block, *instruction);
    if (position == block.end())
        return;
    // One cell moves within the list: the instruction keeps its block, its chains and all its data.
    block.Instructions().Splice(anchor, block.Instructions(), position, position.Next());
    moved = true;
}

void CSamplerSplitClusteringPass::ClusterBlock(CBasicBlock& block, bool& moved)
{
    CIRPosition anchor = block.end();
    uint32_t grouped = 0;
    uint32_t distance = 0;
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        ++distance;
        if (IsSamplerResultSplit(*position))
        {
            // The count runs in fours from the block's start, whatever the distance did to the groups.
            if (grouped >= g_cGroupSize)
            {
                anchor = block.end();
                grouped = 0;
            }
            ++grouped;
            if (anchor == block.end() || distance >= g_cMaxDistance)
            {
                anchor = next;
                distance = 0;
            }
            else
                MoveToAnchor(block, &*position, anchor, moved);
        }
        position = next;
    }
}

void CSamplerSplitClusteringPass::Run(bool& moved)
{
    moved = false;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        (void)graph.ForEachBlockByIdBackward([&](CBasicBlock& block) {
            ClusterBlock(block, moved);
            return ErrorCode::Ok();
        });
    }
}

} // namespace TARN
