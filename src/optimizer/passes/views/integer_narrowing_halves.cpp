// The half-use step: 64-bit computations of which only one half leaves through splits are computed in that half.
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/views/integer_narrowing.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Each half of these results depends only on the same half of the sources, so FollowHalfUse passes
// the needed half on unchanged.
bool IsBitwise(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, COPY, NOT_I64, MOV_I64, AND_I64, OR_I64, XOR_I64, PHI);
}

/// Sums and differences carry upwards only: their low halves come from the low halves of their sources.
bool IsLowHalfArithmetic(IR_OPCODE opcode)
{
    // For 0x00000001FFFFFFFF plus 1, the low halves alone give 0, which is the low half of
    // 0x0000000200000000. The high half cannot be had this way, as it needs the carry.
    return IsAnyOf(opcode, ADD_I64, ADD_U64, SUB_U64);
}

// Each operand must stand for a plain 64-bit value that can be cut into halves. Saturation is
// excluded because it depends on the full result, and modifiers and views because they may not act
// on each half alone. Immediates pass.
bool HasWholeOperands(const CIRInstruction& instruction)
{
    if (instruction.HasTiedOperands() || HasExtraOperands(instruction) || instruction.GetDestinationCount() == 0 ||
        !instruction.Destination(0).IsPresent() || instruction.Destination(0).IsSaturated())
        return false;
    for (const SIROperand& source : instruction.Sources())
    {
        if (source.IsPresent() && (source.IsScalar() || source.IsReplicated() || source.HasModifier() || source.Element() != 0 ||
                                   source.HasNarrowView() || source.HasSelector()))
            return false;
    }
    return true;
}

} // namespace

// Follows a high half forward through phis and lists the joins it ends in. Any other kind of
// reader makes it unacceptable and stops the walk, in which case the list is incomplete, so
// callers look at the flag as well.
ErrorCode CIntegerNarrowingPass::CollectHighHalfJoins(uint32_t number, bool& isAcceptable, CArray<CIRInstruction*>& joins)
{
    isAcceptable = true;
    m_scratch.Clear();
    CArray<uint32_t> waiting;
    TARN_TRY_ALLOC(m_scratch.Insert(number) && waiting.Append(number));
    // The list grows while it is walked, so it is indexed and its size read anew each time. The
    // scratch set lets a phi result in only once, which ends the walk on loops.
    for (uint32_t next = 0; next < waiting.Size(); ++next)
    {
        for (CIRInstruction& user : Chains().BeginUses(waiting[next]))
        {
            const uint32_t result = user.GetDestinationCount() ? user.Destination(0).Register() : 0;
            if (user.Opcode() == PHI)
            {
                if (!m_scratch.Contains(result))
                    TARN_TRY_ALLOC(m_scratch.Insert(result) && waiting.Append(result));
            }
            else if (user.Opcode() == PAIR_JOIN && !(user.Source(0).IsPresent() && m_scratch.Contains(user.Source(0).Register())))
            {
                // The join's low form reads only its low source: the high half may go to joins only as their high half.
                if (!joins.Contains(&user))
                    TARN_TRY_ALLOC(joins.Append(&user));
            }
            else
            {
                isAcceptable = false;
                return ErrorCode::Ok();
            }
        }
    }
    return ErrorCode::Ok();
}

// Follows the result forward through copies and phis to the splits that take it apart. Any other
// reader, or a split whose high half is used, makes the answer false. A result without readers
// counts as used only in its low half.
ErrorCode CIntegerNarrowingPass::IsOnlyLowHalfUsed(const CIRInstruction& instruction, bool& isOnlyLow)
{
    isOnlyLow = true;
    m_scratch.Clear();
    CArray<uint32_t> waiting;
    TARN_TRY_ALLOC(waiting.Append(instruction.Destination(0).Register()));
    for (uint32_t next = 0; next < waiting.Size() && isOnlyLow; ++next)
    {
        for (const CIRInstruction& user : Chains().BeginUses(waiting[next]))
        {
            const uint32_t result = user.GetDestinationCount() ? user.Destination(0).Register() : 0;
            if (user.Opcode() == PAIR_SPLIT)
            {
                // Destination 1 of a split is the high half. It may be absent, or present without
                // any use.
                isOnlyLow =
                    isOnlyLow && (!user.Destination(1).IsPresent() || Chains().CountUses(user.Destination(1).Register()) == 0);
            }
            else if (IsAnyOf(user.Opcode(), COPY, PHI))
            {
                if (!m_scratch.Contains(result))
                    TARN_TRY_ALLOC(m_scratch.Insert(result) && waiting.Append(result));
            }
            else
            {
                isOnlyLow = false;
            }
        }
    }
    m_scratch.Clear();
    return ErrorCode::Ok();
}

// Looks only at the readers of the result. The mark is set while the producers are still being
// walked, before the computation as a whole has been accepted.
ErrorCode CIntegerNarrowingPass::MarkIfOnlyLowHalfUsed(const CIRInstruction& instruction)
{
    bool isOnlyLow = false;
    TARN_TRY(IsOnlyLowHalfUsed(instruction, isOnlyLow));
    if (isOnlyLow)
        TARN_TRY_ALLOC(m_sharedRegisters.Set(instruction.Destination(0).Register()));
    return ErrorCode::Ok();
}

/// One instruction of a computation being examined, with what its reader needs of it.
struct CIntegerNarrowingPass::SHalfUseEntry
{
    CIRInstruction* instruction = nullptr;
    bool isHigh = false;     ///< the high half of its value is the one needed
    bool hasShifted = false; ///< a right shift lies between it and the split
};

// Works all or nothing for one split: its high half is checked first, then everything that feeds
// it, and only a walk accepted to its end enters its registers among the candidates.
ErrorCode CIntegerNarrowingPass::CollectHalfUseCandidates(CIRInstruction& split, SNarrowCandidates& candidates,
                                                          CSparseIndexSet& rejected)
{
    bool isOk = true;
    TARN_TRY(CheckHighHalfJoins(split, candidates, rejected, isOk));
    if (!isOk)
        return ErrorCode::Ok();
    CIRInstruction* top = split.Source(0).IsPresent() ? Chains().GetDefinition(split.Source(0).Register()) : nullptr;
    if (!top || !HasWholeOperands(*top) || !split.Destination(0).IsPresent())
        return ErrorCode::Ok();

    CArray<SHalfUseEntry> accepted;
    bool isAccepted = false;
    TARN_TRY(WalkHalfUseProducers(split, *top, candidates, rejected, accepted, isAccepted));
    if (!isAccepted)
        return ErrorCode::Ok();
    // The split itself is the first entry, under its low result. PruneHalfUseCandidates depends on
    // this, because it expects every reader of a candidate to be one as well.
    for (const SHalfUseEntry& entry : accepted)
    {
        const uint32_t number = entry.instruction->Destination(0).Register();
        TARN_TRY_ALLOC(candidates.registers.Insert(number) &&
                       candidates.highHalf.Resize(std::max(candidates.highHalf.Size(), number + 1)));
        // A clear bit means the low half, so only high entries are written.
        if (entry.isHigh)
            candidates.highHalf.Assign(number, true);
    }
    return ErrorCode::Ok();
}

// A high half that is used is tolerated only if it ends in joins already accepted in their low
// form, since those no longer read it. This is why the splits are visited from the bottom up: the
// joins further down must have been decided before.
ErrorCode CIntegerNarrowingPass::CheckHighHalfJoins(const CIRInstruction& split, const SNarrowCandidates& candidates,
                                                    CSparseIndexSet& rejected, bool& isOk)
{
    const auto isAcceptedJoin = [&](const CIRInstruction& join) {
        const uint32_t number = join.Destination(0).Register();
        return candidates.registers.Contains(number) && !candidates.highHalf.Test(number) && !rejected.Contains(number);
    };
    const SIROperand& high = split.Destination(1);
    if (high.IsPresent() && Chains().CountUses(high.Register()) != 0)
    {
        CArray<CIRInstruction*> joins;
        TARN_TRY(CollectHighHalfJoins(high.Register(), isOk, joins));
        // Checked whether or not a phi lies on the way: a join that keeps reading the high half needs it.
        for (const CIRInstruction* join : joins)
        {
            if (isOk && !isAcceptedJoin(*join))
            {
                isOk = false;
                // The join goes on reading its high source, so it is barred from being taken as a
                // candidate by a later walk.
                TARN_TRY_ALLOC(rejected.Insert(join->Destination(0).Register()));
            }
        }
    }
    return ErrorCode::Ok();
}

// Walks from the value being split up through its producers, first in, first out, noting for each
// which half is needed. Leaving early does not touch isAccepted, so the caller must pass it in as
// false.
ErrorCode CIntegerNarrowingPass::WalkHalfUseProducers(CIRInstruction& split, CIRInstruction& top,
                                                      const SNarrowCandidates& candidates, CSparseIndexSet& rejected,
                                                      CArray<SHalfUseEntry>& accepted, bool& isAccepted)
{
    CArray<SHalfUseEntry> queue;
    CBitVector visited;
    CBitVector highMode;
    const uint32_t registers = std::max(GetRegisterCount(), candidates.registers.Universe());
    TARN_TRY_ALLOC(visited.Resize(registers) && highMode.Resize(registers));
    // The split is accepted from the start, and the walk begins at the top with the low half
    // needed and no shift passed.
    TARN_TRY_ALLOC(accepted.Append({&split}) && queue.Append({&top}));
    visited.Assign(split.Destination(0).Register(), true);
    bool isOk = true;
    for (uint32_t next = 0; next < queue.Size() && isOk; ++next)
    {
        const SHalfUseEntry entry = queue[next];
        CIRInstruction& producer = *entry.instruction;
        const uint32_t number = producer.Destination(0).Register();
        if (number >= registers || rejected.Contains(number) || !HasWholeOperands(producer))
            return ErrorCode::Ok();
        if (entry.isHigh)
            highMode.Assign(number, true);
        TARN_TRY_ALLOC(accepted.Append(entry));
        bool follows = true;
        bool sourcesHigh = entry.isHigh;
        bool hasShifted = entry.hasShifted;
        TARN_TRY(FollowHalfUse(producer, entry, follows, sourcesHigh, hasShifted, isOk));
        // The same instruction, met again, must be needed for the same half.
        const bool isCandidate = candidates.registers.Contains(number);
        // One register can hold only one half of the result. If one path needs the low half of a
        // value and another the high half, the walk fails.
        if (isCandidate && candidates.highHalf.Test(number) != entry.isHigh)
            isOk = false;
        if (!isCandidate && visited.Test(number) && highMode.Test(number) != entry.isHigh)
            isOk = false;
        // Sources are queued at the first meeting only, which ends the walk on loops. Those of an
        // existing candidate were walked when it was accepted.
        if (isOk && follows && !visited.Test(number) && !isCandidate)
        {
            for (const SIROperand& source : producer.Sources())
            {
                if (!source.IsPresent())
                    continue;
                CIRInstruction* definition = Chains().GetDefinition(source.Register());
                if (!definition || !definition->GetDestinationCount())
                {
                    isOk = false;
                    break;
                }
                TARN_TRY_ALLOC(queue.Append({definition, sourcesHigh, hasShifted}));
            }
        }
        // Only the producer at which the walk failed is barred. Those accepted before it stay open
        // to other splits.
        if (!isOk)
            TARN_TRY_ALLOC(rejected.Insert(number));
        visited.Assign(number, true);
    }
    isAccepted = isOk;
    return ErrorCode::Ok();
}

// Decides whether one producer can be computed in the needed half, and what its sources must then
// supply. The caller presets follows, sourcesHigh and hasShifted, so only differences are written
// here.
ErrorCode CIntegerNarrowingPass::FollowHalfUse(CIRInstruction& producer, const SHalfUseEntry& entry, bool& follows,
                                               bool& sourcesHigh, bool& hasShifted, bool& isOk)
{
    const IR_OPCODE opcode = producer.Opcode();
    if (IsPairBuilder(opcode))
    {
        // The walk ends here: the sources of a pair builder are not followed, and pruning does not
        // ask them to be candidates.
        follows = false;
    }
    else if (IsBitwise(opcode) || (IsLowHalfArithmetic(opcode) && !entry.isHigh))
    {
        isOk = true;
        if (IsLowHalfArithmetic(opcode))
            TARN_TRY(MarkIfOnlyLowHalfUsed(producer));
    }
    else if (IsAnyOf(opcode, SHL_I64, SHR_I64))
    {
        const SIROperand& count = producer.Source(1);
        // The count must be known, only the low half may be wanted, and no right shift may lie
        // nearer to the split. A left shift then needs just the low half of its source, because
        // bits move upwards only.
        isOk = count.IsImmediate() && !entry.hasShifted && !entry.isHigh;
        if (isOk)
            TARN_TRY(MarkIfOnlyLowHalfUsed(producer));
        if (isOk && opcode == SHR_I64)
        {
            hasShifted = true;
            if (GetShiftCount(producer) >= 32)
            {
                // From 32 on, the low half of the result comes wholly from the high half of the
                // source: a shift by 40 is the high half shifted by 8.
                sourcesHigh = true;
            }
            else
            {
                // Below 32 the low half takes bits of the high half, unless the readers take only a byte that lies
                // within the low half.
                m_scratch.Clear();
                // A shift by 8 puts bits 8 to 39 in the low half, of which 32 to 39 belong to the
                // high half of the source. If only the low byte is read, bits 8 to 15 suffice. The
                // multiples of 8 below 32 end with 24, which reads bits 24 to 31 and so stays
                // inside; a shift by 28 would reach bit 35.
                isOk = GetShiftCount(producer) % 8 == 0 && producer.UsesReadOnlyLowByte(0, Chains(), m_scratch);
                m_scratch.Clear();
            }
        }
    }
    else
    {
        isOk = false;
    }
    return ErrorCode::Ok();
}

// Rejects every candidate with a neighbour that keeps its 64-bit form, since the two would no
// longer agree on what the register holds.
ErrorCode CIntegerNarrowingPass::PruneHalfUseCandidates(SNarrowCandidates& candidates, CSparseIndexSet& rejected)
{
    const auto isKept = [&](uint32_t number) { return candidates.registers.Contains(number) && !rejected.Contains(number); };
    // A rejection can undo the ground for candidates passed earlier in the same round, so the
    // rounds go on until one rejects nothing.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const uint32_t number : candidates.registers)
        {
            CIRInstruction* definition = Chains().GetDefinition(number);
            if (rejected.Contains(number) || !definition)
                continue;
            bool isOk = true;
            if (definition->Opcode() == PAIR_SPLIT)
            {
                const SIROperand& high = definition->Destination(1);
                if (high.IsPresent() && Chains().CountUses(high.Register()) != 0)
                {
                    CArray<CIRInstruction*> joins;
                    TARN_TRY(CollectHighHalfJoins(high.Register(), isOk, joins));
                    for (const CIRInstruction* join : joins)
                    {
                        const uint32_t joined = join->Destination(0).Register();
                        // The join must be kept and computed in its low half, the form in which it
                        // does not read this value.
                        isOk = isOk && isKept(joined) && !candidates.highHalf.Test(joined);
                    }
                }
            }
            else
            {
                for (const CIRInstruction& user : Chains().BeginUses(number))
                {
                    // A split is found here through its low result, destination 0, under which it
                    // was entered.
                    isOk = isOk && user.GetDestinationCount() && user.Destination(0).IsPresent() &&
                           isKept(user.Destination(0).Register());
                }
            }
            if (isOk && !IsPairBuilder(definition->Opcode()))
            {
                for (const SIROperand& source : definition->Sources())
                {
                    const CIRInstruction* producer = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
                    // Immediates need no producer. A register must come from a definition that is
                    // itself kept, or it would still deliver 64 bits.
                    isOk = isOk && (!source.IsPresent() ||
                                    (producer && producer->GetDestinationCount() && isKept(producer->Destination(0).Register())));
                }
            }
            if (!isOk)
            {
                TARN_TRY_ALLOC(rejected.Insert(number));
                changed = true;
            }
        }
    }
    // Removed only after the rounds, because the loops above iterate over this set; until then
    // isKept leaves the rejected ones out.
    for (const uint32_t number : rejected)
        candidates.registers.Remove(number);
    return ErrorCode::Ok();
}

// Collects over all graphs before it prunes, because a later split can bar a producer that an
// earlier walk had accepted. Only what survives the pruning is rewritten.
ErrorCode CIntegerNarrowingPass::NarrowHalfUsedValues()
{
    const uint32_t registers = GetRegisterCount();
    SNarrowCandidates candidates;
    CSparseIndexSet rejected;
    TARN_TRY_ALLOC(candidates.registers.Resize(registers) && candidates.highHalf.Resize(registers) &&
                   candidates.zero.Resize(registers) && rejected.Resize(registers));
    NumberInstructions();
    // From the bottom up: the splits further down a chain are examined before those whose high halves feed it.
    const auto collect = [&](CBasicBlock& block) -> ErrorCode {
        // The end position holds no instruction, so the position is moved back before it is read.
        for (CIRPosition position = block.end(); position != block.begin();)
        {
            position = position.Previous();
            if (position->Opcode() == PAIR_SPLIT && !position->IsRemoved())
                TARN_TRY(CollectHalfUseCandidates(*position, candidates, rejected));
        }
        return ErrorCode::Ok();
    };
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
        TARN_TRY(ForEachBlockFromExit(graph, collect));
    TARN_TRY(PruneHalfUseCandidates(candidates, rejected));
    return RewriteNarrowCandidates(candidates, {});
}

} // namespace TARN
