#include "optimizer/passes/dead_channels.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A compute load's channels and the destinations that hold them, one each in the order of the channels.
constexpr uint32_t g_cLoadChannels = 4;

bool IsAtomicWithResult(IR_OPCODE opcode)
{
    return (opcode >= COMPUTE_ATOMIC_ADD_ADDR32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32) ||
           (opcode >= COMPUTE_ATOMIC_ADD_ADDR64 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64) ||
           (opcode >= COMPUTE_ATOMIC_MIN_ADDR32_F32 && opcode <= COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32);
}

} // namespace

void CDeadChannelPass::DropDestination(CIRInstruction& instruction, uint32_t slot)
{
    SIROperand& destination = instruction.Destination(slot);
    m_removedResultRegisters += destination.RegisterCount();
    if (Chains().IsTracking() && Chains().GetDefinition(destination.Register()) == &instruction)
        Chains().ClearDefinition(destination.Register());
    destination.SetRegisterCount(0);
}

void CDeadChannelPass::TrimLoadChannels(CIRInstruction& load)
{
    auto& access = static_cast<CIRComputeResourceInstruction&>(load);
    const uint32_t mask = access.GetChannelMask();
    uint32_t kept = mask;
    for (uint32_t channel = 0, slot = 0; channel < g_cLoadChannels && slot < load.GetDestinationCount(); ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        const SIROperand& destination = load.Destination(slot++);
        if (destination.IsPresent() && Chains().CountUses(destination.Register()) == 0)
            kept &= ~(1u << channel);
    }
    // A load that reads nothing is the clean-up's to remove.
    if (kept == mask || kept == 0)
        return;
    // The destinations of the channels kept move down to their places in the narrower mask.
    uint32_t to = 0;
    for (uint32_t channel = 0, from = 0; channel < g_cLoadChannels && from < load.GetDestinationCount(); ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        if (kept >> channel & 1)
        {
            if (to != from)
                load.Destination(to) = load.Destination(from);
            ++to;
        }
        else
        {
            DropDestination(load, from);
        }
        ++from;
    }
    for (uint32_t slot = to; slot < static_cast<uint32_t>(std::popcount(mask)) && slot < load.GetDestinationCount(); ++slot)
        load.Destination(slot).SetRegisterCount(0);
    access.SetChannelMask(kept);
}

void CDeadChannelPass::DropUnreadProducts(CIRInstruction& multiply)
{
    // The high and the low half; a third destination, where there is one, is the lowering's own.
    constexpr uint32_t g_cProductHalves = 2;
    for (uint32_t slot = 0; slot < g_cProductHalves && slot < multiply.GetDestinationCount(); ++slot)
    {
        const SIROperand& half = multiply.Destination(slot);
        if (!half.IsPresent() || Chains().CountUses(half.Register()) != 0)
            continue;
        DropDestination(multiply, slot);
        if (slot >= multiply.GetTiedSourceCount() || multiply.IsExtraSourceAbsent(slot))
            continue;
        const uint32_t tied = multiply.GetExtraOperandIndex(slot);
        m_removedPayloadRegisters += multiply.Source(tied).RegisterCount();
        multiply.RemoveSourceUse(tied, Chains());
        multiply.Source(tied).SetRegisterCount(0);
    }
}

void CDeadChannelPass::DropUnneededScratch(CIRInstruction& multiplyAdd)
{
    // With a factor that fits the multiplier the product goes straight into a result that has no selector.
    constexpr uint32_t g_cScratch = 1;
    const SIROperand& factor = multiplyAdd.Source(1);
    if (multiplyAdd.GetDestinationCount() <= g_cScratch || !multiplyAdd.Destination(g_cScratch).IsPresent() ||
        multiplyAdd.Destination(0).HasSelector() || !factor.IsImmediate() || factor.Immediate() > UINT16_MAX)
        return;
    DropDestination(multiplyAdd, g_cScratch);
}

void CDeadChannelPass::DropUnreadAtomicResult(CIRInstruction& atomic)
{
    if (atomic.GetDestinationCount() != 2)
        return;
    const SIROperand& result = atomic.Destination(0);
    if (result.IsPresent() && Chains().CountUses(result.Register()) == 0)
        DropDestination(atomic, 0);
}

ErrorCode CDeadChannelPass::TrimBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.end(); position != block.begin();)
    {
        --position;
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved() || instruction.Kind() == IR_KIND::SPLIT)
            continue;
        const IR_OPCODE opcode = instruction.Opcode();
        if (opcode == COMPUTE_LOAD && instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
            TrimLoadChannels(instruction);
        else if (IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32))
            DropUnreadProducts(instruction);
        else if (IsAnyOf(opcode, MAD_I32, MAD_U32))
            DropUnneededScratch(instruction);
        else if (IsAtomicWithResult(opcode))
            DropUnreadAtomicResult(instruction);
    }
    return ErrorCode::Ok();
}

ErrorCode CDeadChannelPass::Run(uint32_t /*mode*/)
{
    // The vec4 path's write masks are left as they are.
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    const ErrorCode status = ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(TrimBlock(*block));
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    for (uint32_t count = 0; count < m_removedResultRegisters + m_removedPayloadRegisters; ++count)
        CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
