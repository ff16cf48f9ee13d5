#include "optimizer/passes/values/partial_write_chains.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A writer has at most one kept source, the first tied one.
constexpr uint32_t g_cKeptSource = 0;

uint32_t KeptSlot(const CIRInstruction& instruction)
{
    return instruction.GetExtraOperandIndex(g_cKeptSource);
}

/// A writer of some channels of its one destination that keeps the others from one source, unconditionally.
bool IsChainWriter(const CIRInstruction& instruction)
{
    return instruction.GetDestinationCount() == 1 && instruction.GetFlagDestinationCount() == 0 &&
           instruction.GetTiedSourceCount() == 1 && !instruction.IsPredicated() && instruction.Destination(0).IsPresent() &&
           !instruction.Destination(0).WritesAllChannels();
}

/// The partial writer that defines what the operand reads, with the operand reading all of its destination.
const CIRInstruction* FindChainWriter(const CDefUseChains& chains, const SIROperand& operand, const CIRInstruction& reader)
{
    if (!operand.IsPresent() || operand.IsImmediate())
        return nullptr;
    const CIRInstruction* writer = chains.GetDefinition(operand.Register());
    if (!writer || writer == &reader || !IsChainWriter(*writer))
        return nullptr;
    const SIROperand& written = writer->Destination(0);
    return written.Register() == operand.Register() && written.RegisterCount() == operand.RegisterCount() ? writer : nullptr;
}

bool IsSubsetOf(uint32_t channels, uint32_t mask)
{
    return (channels & ~mask) == 0;
}

/// All four selectors of the swizzle pick one channel.
bool IsReplicatedRead(const SIROperand& source)
{
    const uint8_t swizzle = source.Swizzle();
    const uint8_t channel = swizzle & 3;
    return swizzle == (channel | channel << 2 | channel << 4 | channel << 6);
}

ErrorCode ReadAnotherRegister(CDefUseChains& chains, CIRInstruction& instruction, uint32_t slot, uint32_t number)
{
    instruction.RemoveSourceUse(slot, chains);
    instruction.Source(slot).SetRegister(number);
    return chains.AddUse(number, instruction);
}

void DropKeptSource(CDefUseChains& chains, CIRInstruction& instruction)
{
    const uint32_t slot = KeptSlot(instruction);
    instruction.RemoveSourceUse(slot, chains);
    SIROperand& kept = instruction.Source(slot);
    kept.SetRegister(0);
    kept.SetRegisterCount(0);
    kept.SetWriteMask(0);
}

} // namespace

ErrorCode CPartialWriteChainPass::DropUndefinedKeptSource(CIRInstruction& instruction, bool& dropped)
{
    dropped = false;
    if (instruction.GetTiedSourceCount() != 1 || instruction.IsPredicated())
        return ErrorCode::Ok();
    const SIROperand& kept = instruction.TiedSource(g_cKeptSource);
    if (!kept.IsPresent())
        return ErrorCode::Ok();
    const CIRInstruction* definition = Chains().GetDefinition(kept.Register());
    if (!definition || definition->Opcode() != UNDEF)
        return ErrorCode::Ok();
    DropKeptSource(Chains(), instruction);
    CountChange();
    dropped = true;
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::BypassWriters(CIRInstruction& instruction, bool& changed)
{
    changed = false;
    // A reader of kept channels only reads the register that they come from.
    if (instruction.GetDestinationCount() == 1)
    {
        for (uint32_t slot = instruction.GetSourceCount(); slot-- > 0;)
        {
            const CIRInstruction* writer = FindChainWriter(Chains(), instruction.Source(slot), instruction);
            if (!writer || !writer->TiedSource(g_cKeptSource).IsPresent())
                continue;
            const SIROperand& kept = writer->TiedSource(g_cKeptSource);
            const uint8_t read = instruction.ComputeSourceChannelMask(slot);
            if (read == 0 || !IsSubsetOf(read, kept.WriteMask()))
                continue;
            TARN_TRY(ReadAnotherRegister(Chains(), instruction, slot, kept.Register()));
            CountChange();
            changed = true;
        }
    }
    if (instruction.GetTiedSourceCount() != 1 || instruction.IsPredicated())
        return ErrorCode::Ok();
    bool dropped = false;
    TARN_TRY(DropUndefinedKeptSource(instruction, dropped));
    if (dropped)
        return ErrorCode::Ok();

    // A writer in between that leaves every kept channel alone is skipped.
    const SIROperand& kept = instruction.TiedSource(g_cKeptSource);
    const CIRInstruction* writer = FindChainWriter(Chains(), kept, instruction);
    if (!writer)
        return ErrorCode::Ok();
    const SIROperand& further = writer->TiedSource(g_cKeptSource);
    if (further.IsPresent() && further.RegisterCount() != kept.RegisterCount())
        return ErrorCode::Ok();
    const uint32_t passed = further.IsPresent() ? further.WriteMask() : ~writer->Destination(0).WriteMask() & g_cAllChannels;
    if (!IsSubsetOf(kept.WriteMask(), passed))
        return ErrorCode::Ok();
    CountChange();
    if (!further.IsPresent())
    {
        // The channels kept come from nowhere: they are undefined.
        DropKeptSource(Chains(), instruction);
        return ErrorCode::Ok();
    }
    if (further.Register() == kept.Register())
        return ErrorCode::Ok();
    TARN_TRY(ReadAnotherRegister(Chains(), instruction, KeptSlot(instruction), further.Register()));
    changed = true;
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::BypassInBlock(CBasicBlock& block)
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::VEC4_ALU)
            continue;
        for (bool changed = true; changed;)
            TARN_TRY(BypassWriters(instruction, changed));
    }
    block.PurgeRemovedInstructions();
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::AdvanceReaders(CIRInstruction& writer)
{
    const SIROperand& kept = writer.TiedSource(g_cKeptSource);
    const uint32_t old = kept.Register();
    const uint32_t fresh = writer.Destination(0).Register();
    const uint8_t keptChannels = kept.WriteMask();
    const uint32_t count = kept.RegisterCount();
    for (uint32_t index = Chains().CountUses(old); index-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(old, index);
        TARN_REQUIRE(reader);
        // Only readers that the new value reaches: later in the writer's block, or in a block that it dominates, and not
        // visited yet. A phi reads on the edge from a predecessor, which the writer need not reach.
        if (reader == &writer || reader->IsRemoved() || !reader->Block() || !writer.Block() || IsPhiOpcode(reader->Opcode()) ||
            !CFlowGraph::Dominates(*writer.Block(), *reader->Block()) || reader->GetDestinationCount() != 1 ||
            !reader->Destination(0).IsPresent())
            continue;
        const uint32_t written = reader->Destination(0).Register();
        if (written < m_written.Size() && m_written[written] != 0)
            continue;
        for (uint32_t slot = 0; slot < reader->GetSourceCount(); ++slot)
        {
            const SIROperand& read = reader->Source(slot);
            if (!read.IsRegister(old) || read.RegisterCount() != count ||
                !IsSubsetOf(reader->ComputeSourceChannelMask(slot), keptChannels))
                continue;
            TARN_TRY(ReadAnotherRegister(Chains(), *reader, slot, fresh));
            CountChange();
        }
        for (uint32_t tied = 0; tied < reader->GetTiedSourceCount(); ++tied)
        {
            const uint32_t slot = reader->GetExtraOperandIndex(tied);
            const SIROperand& read = reader->Source(slot);
            if (!read.IsRegister(old) || read.RegisterCount() != count || !IsSubsetOf(read.WriteMask(), keptChannels))
                continue;
            TARN_TRY(ReadAnotherRegister(Chains(), *reader, slot, fresh));
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::WidenProducer(CIRInstruction& reader)
{
    SIROperand& read = reader.Source(0);
    if (reader.GetSourceCount() == 0 || !read.IsPresent() || read.IsImmediate() || !IsReplicatedRead(read) ||
        !Chains().HasUseCount(read.Register(), 1))
        return ErrorCode::Ok();
    CIRInstruction* producer = Chains().GetDefinition(read.Register());
    // Only a plain vec4 computation whose every channel computes the same value once all its sources are replicated.
    if (!producer || producer->Opcode() == DECLARE_PAYLOAD || producer->Kind() != IR_KIND::VEC4_ALU ||
        producer->GetDestinationCount() != 1 || producer->GetFlagDestinationCount() != 0 || producer->GetFlagSourceCount() != 0 ||
        producer->IsPredicated() || producer->HasImplicitSource())
        return ErrorCode::Ok();
    SIROperand& written = producer->Destination(0);
    if (!written.IsRegister(read.Register()) || written.HasNarrowView() || written.HasSelector())
        return ErrorCode::Ok();
    for (uint32_t tied = 0; tied < producer->GetTiedSourceCount(); ++tied)
    {
        if (producer->TiedSource(tied).IsPresent())
            return ErrorCode::Ok();
    }
    for (const SIROperand& source : producer->Sources())
    {
        if (source.IsPresent() && !source.IsImmediate() && !IsReplicatedRead(source))
            return ErrorCode::Ok();
    }
    if (!(written.WriteMask() >> (read.Swizzle() & 3) & 1))
        return ErrorCode::Ok();
    written.SetWriteMask(g_cAllChannels);
    read.SetSwizzle(g_cIdentitySwizzle);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::AdvanceInBlock(CBasicBlock& block)
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        const auto mark = [&](const SIROperand& destination) {
            if (destination.IsPresent())
                return m_written.Set(destination.Register(), 1);
            return true;
        };
        for (uint32_t slot = 0; slot < instruction.GetDestinationCount(); ++slot)
            TARN_TRY_ALLOC(mark(instruction.Destination(slot)));
        for (uint32_t slot = 0; slot < instruction.GetFlagDestinationCount(); ++slot)
            TARN_TRY_ALLOC(mark(instruction.FlagDestination(slot)));

        if (!instruction.IsPredicated() && instruction.GetTiedSourceCount() == 1 && instruction.GetDestinationCount() == 1 &&
            instruction.Destination(0).IsPresent() &&
            instruction.TiedSource(g_cKeptSource).RegisterCount() == instruction.Destination(0).RegisterCount())
        {
            bool dropped = false;
            TARN_TRY(DropUndefinedKeptSource(instruction, dropped));
            if (!dropped)
                TARN_TRY(AdvanceReaders(instruction));
        }
        if (IsAnyOf(instruction.Opcode(), LOAD_CONSTANT_DUAL_INDEXED, LOAD_CONSTANT_DUAL_INDEXED_ADDR64))
            TARN_TRY(WidenProducer(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CPartialWriteChainPass::Run(uint32_t mode)
{
    return ForEachFunctionGraphBackward([&](const CFlowGraph& graph) {
        m_written.Clear();
        // From the entry on, so that a block is walked before the blocks it dominates.
        return graph.ForEachBlockInReverseDominatorOrder(
            [&](CBasicBlock& block) { return mode == 0 ? BypassInBlock(block) : AdvanceInBlock(block); },
            CFlowGraph::MISSING_BLOCK::FAILS);
    });
}

} // namespace TARN
