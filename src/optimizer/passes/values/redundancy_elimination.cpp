#include "optimizer/passes/values/redundancy_elimination.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "ir/opcode_table.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/rounding_brackets.h"
#include "tarn/il_register_type.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The first destination that holds a result rather than a payload, a flag counting as a result; none without one.
std::optional<uint32_t> FindFirstResult(const CIRInstruction& instruction)
{
    for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
    {
        if (instruction.Destination(slot).IsPresent() &&
            (slot >= instruction.GetDestinationCount() || !instruction.IsDedicatedDestination(slot)))
            return slot;
    }
    return {};
}

bool HasReadFlagResult(const CIRInstruction& instruction, const CDefUseChains& chains)
{
    for (const SIROperand& flag : instruction.DestinationSlots().subspan(instruction.GetDestinationCount()))
    {
        if (flag.IsPresent() && chains.HasMoreUsesThan(flag.Register(), 0))
            return true;
    }
    return false;
}

/// A copy of one whole value into a register of the same size, which its readers may read in its place.
bool CopiesOneValueWhole(const CIRInstruction& copy)
{
    if (copy.GetDestinationSlotCount() != 1 || copy.GetSourceSlotCount() != 1 || copy.IsPredicated() ||
        copy.HasPartialDestinationWrite())
        return false;
    const SIROperand& source = copy.Source(0);
    const SIROperand& destination = copy.Destination(0);
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated() && !source.HasModifier() &&
           !source.HasNarrowView() && source.Element() == 0 && !source.HasSelector() && destination.IsPresent() &&
           !destination.HasNarrowView() && !destination.WritesSubElement() && !destination.HasSelector() &&
           !destination.IsSaturated() && destination.Element() == 0 && destination.RegisterCount() == source.RegisterCount() &&
           destination.Register() != source.Register();
}

/// A read of memory that the shader may write: a view, shared or private memory, a generic address. Read-only resources
/// are the only memory that no write reaches.
bool ReadsWritableMemory(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::VEC4_MEMORY_ACCESS) &&
           instruction.GetResourceKind() != IL_REGISTER_TYPE::RESOURCE;
}

/// Whether the instruction may change memory: any access to a view, memory or a surface other than a plain read, as a
/// write or an atomic, which may return what it found.
bool MayWriteMemory(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE, IR_KIND::VEC4_MEMORY_ACCESS,
                   IR_KIND::VEC4_MEMORY_WRITE, IR_KIND::COMPUTE_RESOURCE, IR_KIND::BLOCK_MESSAGE, IR_KIND::SURFACE_MESSAGE) &&
           !instruction.IsPlainInstruction();
}

/// A block on the way from a later computation up to an earlier one across which a value may not be reused: one that
/// calls, or that calls a keyed routine.
bool BlocksReuse(const CBasicBlock& block)
{
    const CIRInstruction* first = block.GetFirstInstruction();
    const CIRInstruction* last = block.GetLastInstruction();
    return block.Contents().holdsCall || (first && first->Opcode() == CALL_ROUTINE) ||
           (last && IsAnyOf(last->Opcode(), CALL, CALL_ROUTINE));
}

/// The only reader of a register, when it is a split of that register's value.
CIRInstruction* FindOnlySplit(const CDefUseChains& chains, uint32_t number)
{
    if (!chains.HasUseCount(number, 1))
        return nullptr;
    CIRInstruction* reader = chains.GetUse(number, 0);
    return reader && reader->Kind() == IR_KIND::SPLIT && !reader->IsRemoved() && reader->GetSourceCount() == 1 &&
                   reader->Source(0).IsRegister(number)
               ? reader
               : nullptr;
}

bool HaveSameShape(const CIRInstruction& one, const CIRInstruction& other)
{
    if (one.Opcode() != other.Opcode() || one.Width() != other.Width() || !(one.Source(0) == other.Source(0)) ||
        one.GetDestinationSlotCount() != other.GetDestinationSlotCount())
        return false;
    for (uint32_t slot = 0; slot < one.GetDestinationSlotCount(); ++slot)
    {
        if (one.Destination(slot).IsPresent() != other.Destination(slot).IsPresent() ||
            one.Destination(slot).RegisterCount() != other.Destination(slot).RegisterCount())
            return false;
    }
    return true;
}

} // namespace

bool CRedundancyEliminationPass::IsAvailable(const CBasicBlock& block, uint32_t number, const CIRInstruction& instruction) const
{
    const CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition || !definition->Block())
        return false;
    const CBasicBlock& home = *definition->Block();
    if (&home == &block)
        return true;
    // Flag results that are read tie the instruction to its block; so does a move that may not leave it, since what it reads
    // differs elsewhere: the first enabled lane, for one, is that of the lanes that run where it stands, and a loop or
    // branch between the two leaves other lanes enabled.
    if (m_isMovesOnly || HasReadFlagResult(instruction, Chains()) ||
        HasOpcodeTrait(instruction.Opcode(), IR_KIND::DATA_MOVEMENT, SIROpcodeRow::STAYS_IN_PLACE) ||
        !m_dominance.Dominates(home, block))
        return false;
    return IsWayClear(block, home) && !home.Contents().holdsCall;
}

bool CRedundancyEliminationPass::IsWayClear(const CBasicBlock& from, const CBasicBlock& home) const
{
    // The block itself as it stands now, then those above it as the walk left them.
    if (BlocksReuse(from))
        return false;
    const CBasicBlock* above = from.Links().immediateDominator;
    if (above == &home)
        return true;
    if (above && above->Id() < m_barriers.Size() && m_barriers[above->Id()].isKnown)
    {
        const CBasicBlock* nearest = m_barriers[above->Id()].nearest;
        return !nearest || nearest == &home || !m_dominance.Dominates(home, *nearest);
    }
    for (const CBasicBlock* on = above; on != &home; on = on->Links().immediateDominator)
    {
        if (!on || BlocksReuse(*on))
            return false;
    }
    return true;
}

void CRedundancyEliminationPass::RecordBarrier(const CFlowGraph& graph, const CBasicBlock& block)
{
    const uint32_t id = block.Id();
    if (id >= m_barriers.Size() || graph.GetBlock(id) != &block)
        return;
    SReuseBarrier& barrier = m_barriers[id];
    if (BlocksReuse(block))
    {
        barrier = {.isKnown = true, .nearest = &block};
        return;
    }
    const CBasicBlock* above = block.Links().immediateDominator;
    if (!above || above == &block)
        barrier = {.isKnown = true, .nearest = nullptr};
    else if (above->Id() < m_barriers.Size() && graph.GetBlock(above->Id()) == above)
        barrier = m_barriers[above->Id()];
}

bool CRedundancyEliminationPass::MayServeFrom(const CBasicBlock& block, uint32_t number) const
{
    const CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition || !definition->Block())
        return false;
    const CBasicBlock& home = *definition->Block();
    return &home == &block || (!m_isMovesOnly && m_dominance.Dominates(home, block));
}

ErrorCode CRedundancyEliminationPass::SValueTable::Prepare(uint32_t computations)
{
    uint32_t bucketCount = 2;
    shift = 31;
    while (bucketCount < computations / 2 && bucketCount < (1u << 30))
    {
        bucketCount *= 2;
        --shift;
    }
    entries.Clear();
    return ErrorCode::Allocated(buckets.Assign(bucketCount, NO_ENTRY) && entries.Reserve(computations));
}

ErrorCode CRedundancyEliminationPass::FindEquivalent(const CBasicBlock& block, CIRInstruction& instruction,
                                                     FLOAT_ROUNDING rounding, SValueTable& values, CIRInstruction*& equivalent)
{
    equivalent = nullptr;
    const std::optional<uint32_t> result = FindFirstResult(instruction);
    if (!result)
        return ErrorCode::Ok();
    const uint32_t hash = instruction.ComputeValueHash();
    // One opcode can serve several roundings, which the brackets around it choose.
    const bool isRoundingKnown = rounding != FLOAT_ROUNDING::UNKNOWN;
    // The blocks come in the preorder of the dominator tree, so a value that cannot serve this block for its place lies in a
    // subtree that the walk has left, and can serve no later block either: it leaves the chain. Without this the lists of
    // values that recur, such as moves of one immediate, would grow with the program and make it quadratic. The earliest
    // value that serves is the one taken.
    uint32_t& bucket = values.BucketOf(hash);
    uint32_t last = SValueTable::NO_ENTRY;
    for (uint32_t index = bucket; index != SValueTable::NO_ENTRY;)
    {
        const SComputedValue& candidate = values.entries[index];
        const uint32_t next = candidate.next;
        if (candidate.hash == hash && !MayServeFrom(block, candidate.number))
        {
            (last == SValueTable::NO_ENTRY ? bucket : values.entries[last].next) = next;
            index = next;
            continue;
        }
        if (!equivalent && candidate.hash == hash && isRoundingKnown && candidate.rounding == rounding &&
            instruction.IsEquivalentInstruction(candidate.number, m_needsExactType, true, Chains()) &&
            IsAvailable(block, candidate.number, instruction))
            equivalent = Chains().GetDefinition(candidate.number);
        last = index;
        index = next;
    }
    if (equivalent)
        return ErrorCode::Ok();
    // At the end of the chain, which the walk has reached.
    const uint32_t added = values.entries.Size();
    TARN_TRY_ALLOC(values.entries.Append({instruction.Destination(*result).Register(), rounding, hash, SValueTable::NO_ENTRY}));
    (last == SValueTable::NO_ENTRY ? bucket : values.entries[last].next) = added;
    return ErrorCode::Ok();
}

ErrorCode CRedundancyEliminationPass::Replace(CIRInstruction& instruction, const CIRInstruction& equivalent)
{
    const CIRInstruction* readerOfMine = &instruction;
    const CIRInstruction* readerOfTheirs = &equivalent;
    // A split of a sampler or memory response is reused with the response.
    if (IsAnyOf(instruction.Kind(), IR_KIND::SAMPLER, IR_KIND::MEMORY_ACCESS) && instruction.GetDestinationCount() > 0 &&
        instruction.Destination(0).IsPresent())
    {
        CIRInstruction* mine = FindOnlySplit(Chains(), instruction.Destination(0).Register());
        const CIRInstruction* theirs = FindOnlySplit(Chains(), equivalent.Destination(0).Register());
        if (mine && theirs && HaveSameShape(*mine, *theirs) && mine->HasSameAttributes(*theirs))
        {
            readerOfMine = mine;
            readerOfTheirs = theirs;
        }
    }
    for (uint32_t slot = 0; slot < readerOfMine->GetDestinationSlotCount(); ++slot)
    {
        const SIROperand& mine = readerOfMine->Destination(slot);
        if (!mine.IsPresent() || (slot < readerOfMine->GetDestinationCount() && readerOfMine->IsDedicatedDestination(slot)))
            continue;
        if (!Chains().HasMoreUsesThan(mine.Register(), 0))
            continue;
        TARN_TRY(ReplaceAllUses(mine.Register(), readerOfTheirs->Destination(slot).Register()));
        CountChange();
    }
    if (readerOfMine != &instruction)
    {
        auto& split = const_cast<CIRInstruction&>(*readerOfMine);
        TARN_TRY(split.RemoveFromDefUse(Chains()));
        split.MarkRemoved();
    }
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    instruction.MarkRemoved();
    return ErrorCode::Ok();
}

ErrorCode CRedundancyEliminationPass::RenameCopy(CBasicBlock& block, CIRInstruction& copy, bool& isRenamed)
{
    using enum INSTRUCTION_FLAG;
    isRenamed = false;
    if (copy.HasFlag(SIDE_EFFECTS) || copy.HasFlag(PINNED) || copy.IsNoMask() || copy.Destination(0).IsNarrowed() ||
        !block.IsUnflaggedRegionBlock() || !CopiesOneValueWhole(copy))
        return ErrorCode::Ok();
    // A value that another function defines is a subroutine's result, which each call of the subroutine writes again: the
    // copy keeps what the call before it gave.
    const CIRInstruction* definition = Chains().GetDefinition(copy.Source(0).Register());
    if (definition && definition->Block() && &definition->Block()->Owner() != &block.Owner())
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(copy.Destination(0).Register(), copy.Source(0).Register()));
    TARN_TRY(copy.RemoveFromDefUse(Chains()));
    copy.MarkRemoved();
    isRenamed = true;
    return ErrorCode::Ok();
}

ErrorCode CRedundancyEliminationPass::EliminateInBlock(CBasicBlock& block, SValueTable& values, FLOAT_ROUNDING rounding)
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (m_followsRounding)
            rounding = GetRoundingAfter(instruction, rounding);
        if (instruction.IsRemoved())
            continue;
        const bool isTypedMove = IsAnyOf(instruction.Opcode(), MOV, VEC4_MOV);
        if (IsCopyOpcode(instruction.Opcode()) || instruction.IsPlainCopy())
        {
            if (m_isMovesOnly && !isTypedMove)
                continue;
            bool isRenamed = false;
            if (!m_isMovesOnly)
                TARN_TRY(RenameCopy(block, instruction, isRenamed));
            if (isRenamed)
                continue;
        }
        if (m_isMovesOnly && !isTypedMove)
            continue;
        if (!instruction.IsPlainInstruction())
            continue;
        // The walk sees no writes: where the program writes memory, a second read of it may give what a write between the
        // two left, on the way or in a loop beside it.
        if (m_writesMemory && ReadsWritableMemory(instruction))
            continue;
        CIRInstruction* equivalent = nullptr;
        TARN_TRY(FindEquivalent(block, instruction, rounding, values, equivalent));
        if (equivalent)
            TARN_TRY(Replace(instruction, *equivalent));
    }
    return ErrorCode::Ok();
}

ErrorCode CRedundancyEliminationPass::EliminateInFunction(const CFlowGraph& graph)
{
    CArray<CBasicBlock*> blocks;
    TARN_TRY(graph.CollectDominatorTreePreorder(blocks));
    TARN_TRY(m_dominance.Compute(graph));
    TARN_TRY_ALLOC(m_barriers.Assign(graph.GetBlockCount(), SReuseBarrier()));
    // The table is sized to the function, so that its chains stay short at any length.
    uint32_t instructionCount = 0;
    for (const CBasicBlock* block : blocks)
        instructionCount += block->Instructions().Size();
    SValueTable values;
    TARN_TRY(values.Prepare(instructionCount));
    const FLOAT_ROUNDING rounding = GetBlockStartRounding(graph);
    m_followsRounding = MayHoldRoundingModeWrites(graph.Pool());
    ErrorCode status = ErrorCode::Ok();
    for (CBasicBlock* block : blocks)
    {
        status = EliminateInBlock(*block, values, rounding);
        if (!status.Succeeded())
            break;
        RecordBarrier(graph, *block);
    }
    m_dominance.Clear();
    m_barriers.Clear();
    return status;
}

ErrorCode CRedundancyEliminationPass::Run()
{
    m_writesMemory = false;
    TARN_TRY(ForEachFunctionGraph([this](const CFlowGraph& graph) {
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
                m_writesMemory = m_writesMemory || (!instruction.IsRemoved() && MayWriteMemory(instruction));
        }
        return ErrorCode::Ok();
    }));
    return ForEachFunctionGraph([this](const CFlowGraph& graph) { return EliminateInFunction(graph); });
}

} // namespace TARN
