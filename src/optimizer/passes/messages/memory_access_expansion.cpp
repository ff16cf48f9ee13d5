#include "optimizer/passes/messages/memory_access_expansion.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

#include <span>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The atomics that one lane can perform for all: a sum of the lanes' operands goes in one message.
bool IsSummableAtomic(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::COMPUTE_RESOURCE &&
           IsAnyOf(instruction.Opcode(), COMPUTE_ATOMIC_ADD, COMPUTE_ATOMIC_INC, COMPUTE_ATOMIC_SUB, COMPUTE_ATOMIC_ADD_ADDR32,
                   COMPUTE_ATOMIC_INC_ADDR32, COMPUTE_ATOMIC_SUB_ADDR32, COMPUTE_ATOMIC_ADD_ADDR64, COMPUTE_ATOMIC_INC_ADDR64,
                   COMPUTE_ATOMIC_SUB_ADDR64);
}

/// A move of an immediate that is the same in every lane.
bool IsAddressProducer(const CIRInstruction& instruction)
{
    if (instruction.Kind() != IR_KIND::ALU || instruction.IsPredicated() || instruction.Stamp() == g_cStampVarying)
        return false;
    return IsAnyOf(instruction.Opcode(), MOV_IMM, MOV_IMM_PAIR) ||
           (instruction.Opcode() == MOV && instruction.GetSourceCount() != 0 && instruction.Source(0).IsImmediate());
}

/// Inserts the new instructions before and after `position`, recording them in the chains. On a failure the ones that went
/// in are marked removed and the status is returned.
ErrorCode InsertAround(CBasicBlock& block, CIRPosition position, std::span<const CIRInstructionRef> before,
                       const CIRInstructionRef& after, CDefUseChains& chains)
{
    std::vector<CIRInstruction*> inserted;
    const auto place = [&](const CIRInstructionRef& made, bool isAfter) -> ErrorCode {
        if (!made)
            return ErrorCode::Ok();
        CIRInstruction& instruction = *made;
        const ErrorCode placed =
            isAfter ? block.InsertInstructionAfter(position, made) : block.InsertInstructionBefore(position, made);
        if (!placed.Succeeded())
        {
            for (CIRInstruction* earlier : inserted)
                earlier->MarkRemoved();
            return placed;
        }
        inserted.push_back(&instruction);
        return instruction.RecordDefsAndUses(chains);
    };
    for (const CIRInstructionRef& made : before)
        TARN_TRY(place(made, false));
    return place(after, true);
}

} // namespace

bool CMemoryAccessExpansionPass::IsUniformSource(const CIRInstruction& instruction, uint32_t source,
                                                 CIRInstruction*& producer) const
{
    producer = nullptr;
    const SIROperand& operand = instruction.Source(source);
    if (operand.IsImmediate())
        return true;
    if (!operand.IsPresent())
        return false;
    producer = Chains().GetDefinition(operand.Register());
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

    TARN_TRY(atomic.RemoveFromDefUse(Chains()));
    SAtomicExpansion expansion;
    const ErrorCode expanded = atomic.ExpandAtomicOperation(Platform(), RegisterMap(), expansion);
    if (!expanded.Succeeded() || !expansion.prefixSum)
    {
        TARN_TRY(atomic.RecordDefsAndUses(Chains()));
        return expanded;
    }
    CountChange();
    // The producers keep their place and their one value for every lane.
    for (CIRInstruction* producer : {addressProducer, bindingProducer})
    {
        if (producer && !atomic.Source(producer == addressProducer ? sources.address : sources.bindingIndex).IsScalar())
        {
            producer->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
            producer->SetFlag(INSTRUCTION_FLAG::PINNED);
        }
    }

    // The sum, then the lane mask of an upper half, in front; the recombination of the result behind. A refused insertion
    // leaves the compile out of memory.
    const CIRInstructionRef before[] = {expansion.prefixSum, expansion.laneMask};
    TARN_TRY(InsertAround(block, position, before, expansion.recombine, Chains()));
    return atomic.RecordDefsAndUses(Chains());
}

bool CMemoryAccessExpansionPass::CollectAddressProducers(const CIRSimdMemoryInstruction& atomic,
                                                         std::vector<CIRInstruction*>& producers) const
{
    // A run-time binding index may differ from lane to lane. In a pixel shader the lanes would take their shares of the sum
    // in another order than the one in which the pixels' own atomics reach memory.
    if (atomic.GetDynamicIndexFlag() || atomic.GetShaderStage() == SHADER_TYPE::PIXEL)
        return false;
    const uint32_t addresses = atomic.GetAtomicDataIndex();
    // From LoomC on the counters of a view have no form for one lane.
    if (addresses == 0 || (IsAnyOf(atomic.Opcode(), COUNTER_INCREMENT, COUNTER_DECREMENT) &&
                           Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C))
        return false;
    for (uint32_t source = 0; source < addresses; ++source)
    {
        const SIROperand& address = atomic.Source(source);
        if (address.IsImmediate())
            continue;
        CIRInstruction* producer = address.IsPresent() ? Chains().GetDefinition(address.Register()) : nullptr;
        if (!producer || producer->IsRemoved() || !IsAddressProducer(*producer))
            return false;
        producers.push_back(producer);
    }
    return true;
}

ErrorCode CMemoryAccessExpansionPass::ExpandDataPortAtomic(CBasicBlock& block, CIRPosition position,
                                                           CIRSimdMemoryInstruction& atomic)
{
    std::vector<CIRInstruction*> producers;
    const bool isMarkedCounter = atomic.Kind() == IR_KIND::MEMORY_ACCESS &&
                                 IsAnyOf(atomic.Opcode(), COUNTER_INCREMENT_URB, COUNTER_DECREMENT_URB) &&
                                 static_cast<const CIRMemoryAccessInstructionLoomA&>(atomic).GetResourceFlag();
    if (!isMarkedCounter && (Translator().KeepsMessageLayout() || !CollectAddressProducers(atomic, producers)))
        return ErrorCode::Ok();

    TARN_TRY(atomic.RemoveFromDefUse(Chains()));
    SSingleChannelRewrite rewrite;
    const ErrorCode prepared = atomic.PrepareSingleChannelAtomic(Platform(), RegisterMap(), rewrite);
    if (!prepared.Succeeded() || !rewrite.prefixSum)
    {
        TARN_TRY(atomic.RecordDefsAndUses(Chains()));
        return prepared;
    }
    CountChange();
    // The first enabled lane and the addresses it reads, the lane numbers, then the sum, in front; the share of each lane
    // behind.
    const CIRInstructionRef before[] = {rewrite.firstLane,    rewrite.addresses[0], rewrite.addresses[1],
                                        rewrite.addresses[2], rewrite.laneIds,      rewrite.prefixSum};
    const ErrorCode inserted = InsertAround(block, position, before, rewrite.recombine, Chains());
    if (!inserted.Succeeded())
    {
        atomic.UndoSingleChannelAtomic(rewrite);
        return inserted;
    }
    // The lane that sends may be one that is not enabled: its addresses have to be there too.
    for (CIRInstruction* producer : producers)
        producer->SetNoMask();
    return atomic.RecordDefsAndUses(Chains());
}

ErrorCode CMemoryAccessExpansionPass::ExpandBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end(); position = position.Next())
    {
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
            continue;
        if (IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
            TARN_TRY(ExpandDataPortAtomic(block, position, static_cast<CIRSimdMemoryInstruction&>(instruction)));
        else if (IsSummableAtomic(instruction) && !instruction.IsExpanded())
            TARN_TRY(ExpandAtomic(block, position, static_cast<CIRComputeResourceInstruction&>(instruction)));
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
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
