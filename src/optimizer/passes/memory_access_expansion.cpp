/*
 * Each live summable atomic that is not yet expanded goes from Run through ExpandBlock to
 * ExpandAtomic, which leaves it alone unless its address and binding are uniform. The def-use
 * chains are the shared state: IsUniformSource looks up producers in them, so an atomic is taken
 * out before its kind rewrites it, and it is recorded again together with the new instructions
 * before the walk moves on. Clean-up of dead code runs once at the end, and only when at least one
 * atomic was changed.
 */
#include "optimizer/passes/memory_access_expansion.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
#include "regalloc/register_map.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The atomics that one lane can perform for all: a sum of the lanes' operands goes in one message.
bool IsSummableAtomic(const CIRInstruction& instruction)
{
    // Testing the kind first also makes the downcast in ExpandBlock valid.
    return instruction.Kind() == IR_KIND::COMPUTE_RESOURCE &&
           IsAnyOf(instruction.Opcode(), COMPUTE_ATOMIC_ADD, COMPUTE_ATOMIC_INC, COMPUTE_ATOMIC_SUB, COMPUTE_ATOMIC_ADD_ADDR32,
                   COMPUTE_ATOMIC_INC_ADDR32, COMPUTE_ATOMIC_SUB_ADDR32, COMPUTE_ATOMIC_ADD_ADDR64, COMPUTE_ATOMIC_INC_ADDR64,
                   COMPUTE_ATOMIC_SUB_ADDR64);
}

} // namespace

// The answer and `producer` are independent: an immediate gives true with a null producer, and a
// scalar read gives true whether or not the chains know a definition. Callers have to test the
// pointer before using it.
bool CMemoryAccessExpansionPass::IsUniformSource(const CIRInstruction& instruction, uint32_t source,
                                                 CIRInstruction*& producer) const
{
    producer = nullptr;
    const SIROperand& operand = instruction.Source(source);
    if (operand.IsImmediate())
        return true;
    // An absent source counts as not uniform, so the caller leaves the atomic as it is.
    if (!operand.IsPresent())
        return false;
    producer = Chains().GetDefinition(operand.Register());
    // A scalar operand hands one value to all lanes, whatever the producer's stamp says, so the
    // stamp is not consulted.
    if (operand.IsScalar())
        return true;
    return producer && !producer->IsRemoved() && producer->Stamp() == g_cStampUniform;
}

ErrorCode CMemoryAccessExpansionPass::ExpandAtomic(CBasicBlock& block, CIRPosition position,
                                                   CIRComputeResourceInstruction& atomic)
{
    // Every lane must reach the same place: the address, and the binding where it is chosen at run time.
    const SResourceSources sources = atomic.LocateSources();
    CIRInstruction* addressProducer = nullptr;
    CIRInstruction* bindingProducer = nullptr;
    if (!IsUniformSource(atomic, sources.address, addressProducer) ||
        !IsUniformSource(atomic, sources.bindingIndex, bindingProducer))
        return ErrorCode::Ok();

    // The chains must drop the operands as they stand now, because the kind may replace them in
    // the next step.
    TARN_TRY(atomic.RemoveFromDefUse(Chains()));
    SAtomicExpansion expansion;
    const ErrorCode expanded = atomic.ExpandAtomicOperation(Platform(), RegisterMap(), expansion);
    // Success without a prefix sum means that the kind declined. The atomic then goes back into
    // the chains, no change is counted, and the kind's own status is returned.
    if (!expanded.Succeeded() || !expansion.prefixSum)
    {
        TARN_TRY(atomic.RecordDefsAndUses(Chains()));
        return expanded;
    }
    CountChange();
    // The producers keep their place and their one value for every lane.
    for (CIRInstruction* producer : {addressProducer, bindingProducer})
    {
        // Only a full register read depends on the producer giving every lane the same value, so a
        // scalar read leaves its producer unflagged.
        if (producer && !atomic.Source(producer == addressProducer ? sources.address : sources.bindingIndex).IsScalar())
        {
            producer->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
            producer->SetFlag(INSTRUCTION_FLAG::PINNED);
        }
    }

    // The sum, then the lane mask of an upper half, in front; the recombination of the result behind.
    struct SPlacement
    {
        CIRInstructionRef* made;
        bool isAfter;
    };
    // Both front entries are inserted before the same position, so the array order is the final
    // order: sum, lane mask, atomic, recombination. An empty entry is skipped.
    const std::array<SPlacement, 3> placements = {
        {{&expansion.prefixSum, false}, {&expansion.laneMask, false}, {&expansion.recombine, true}}};
    std::array<CIRInstruction*, 3> inserted = {};
    for (uint32_t index = 0; index < placements.size(); ++index)
    {
        CIRInstructionRef& made = *placements[index].made;
        if (!made)
            continue;
        // Taken before the move empties `made`, since the instruction is still needed for the
        // chains and for a possible undo.
        CIRInstruction& instruction = *made;
        const ErrorCode placed = placements[index].isAfter ? block.InsertInstructionAfter(position, std::move(made))
                                                           : block.InsertInstructionBefore(position, std::move(made));
        if (!placed.Succeeded())
        {
            // What went in goes again; what did not is released with the expansion.
            for (CIRInstruction* earlier : inserted)
            {
                if (earlier)
                    earlier->MarkRemoved();
            }
            return ErrorCode::OutOfMemory();
        }
        // Noted only after a successful insertion, so the undo loop touches nothing that the block
        // refused.
        inserted[index] = &instruction;
        TARN_TRY(instruction.RecordDefsAndUses(Chains()));
    }
    return atomic.RecordDefsAndUses(Chains());
}

ErrorCode CMemoryAccessExpansionPass::ExpandBlock(CBasicBlock& block)
{
    // The position stays on the atomic during the expansion, so a recombination placed behind it
    // is visited next.
    for (CIRPosition position = block.begin(); position != block.end(); position = position.Next())
    {
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved() || !IsSummableAtomic(instruction))
            continue;
        auto& atomic = static_cast<CIRComputeResourceInstruction&>(instruction);
        if (!atomic.IsExpanded())
            TARN_TRY(ExpandAtomic(block, position, atomic));
    }
    return ErrorCode::Ok();
}

ErrorCode CMemoryAccessExpansionPass::Run()
{

    const ErrorCode status = ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return TARN_FAIL("a function without a flow graph");
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(ExpandBlock(*block));
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    // Without a change the clean-up is skipped and the program stays as it was.
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
