/*
 * Finds the values whose bits can be had again from a load of immediates. A value starts unseen,
 * qualifies with its first constant load or with a copy of a qualifying value, and is refused for
 * good by a definition that may give other bits. Run visits the blocks from last to first, and
 * Finish repeats the walk until no qualifying value is refused any more. Reads of several
 * registers are judged last, when the definitions are settled, because they need loads that fit
 * side by side.
 */
#include "regalloc/spilling/rematerialization_analysis.h"

#include "regalloc/general/interference_builder.h"

namespace TARN
{

// Accepts a load that gives the same bits wherever it is repeated: it reads nothing but
// immediates, and neither flags nor old destination contents take part. Absent source slots are
// passed over.
bool CRematerializationAnalysis::IsConstantDefinition(const CIRInstruction& instruction)
{
    if (!instruction.IsConstantLoad() || instruction.Opcode() == IR_OPCODE::MOV_IMM_LANES || instruction.IsRemoved() ||
        instruction.GetFlagSourceCount() != 0 || instruction.GetFlagDestinationCount() != 0 ||
        CAllocationProgram::KeepsDestinationValue(instruction) || instruction.HasTiedOperands() || instruction.HasSideEffects())
        return false;
    for (const SIROperand& source : instruction.SourceSlots())
    {
        if (source.IsPresent() && !source.IsImmediate())
            return false;
    }
    return true;
}

bool CRematerializationAnalysis::ComputeTheSame(const CIRInstruction& one, const CIRInstruction& other)
{
    if (&one == &other)
        return true;
    if (one.Kind() != other.Kind() || one.Opcode() != other.Opcode() || one.Width() != other.Width() ||
        one.GetSourceSlotCount() != other.GetSourceSlotCount() ||
        one.GetDestinationSlotCount() != other.GetDestinationSlotCount() || !one.HasSameAttributes(other))
        return false;
    for (uint32_t index = 0; index < one.GetSourceSlotCount(); ++index)
    {
        if (!(one.Source(index) == other.Source(index)))
            return false;
    }
    // The destinations may lie anywhere; their form has to agree.
    for (uint32_t index = 0; index < one.GetDestinationSlotCount(); ++index)
    {
        // The copy takes the other's register, so that the remaining fields decide: the same
        // immediate loaded into values 12 and 30 passes.
        SIROperand mine = one.Destination(index);
        mine.SetRegister(other.Destination(index).Register());
        if (!(mine == other.Destination(index)))
            return false;
    }
    return true;
}

// `changed` reports only the fall of a value that qualified. An unseen value has not lent its load
// to a copy, so refusing it leaves earlier decisions as they are.
void CRematerializationAnalysis::Refuse(uint32_t value, bool& changed)
{
    if (value >= m_states.Size())
        return;
    changed = changed || m_states[value] == STATE::REMATERIALIZABLE;
    m_states[value] = STATE::NOT_REMATERIALIZABLE;
}

// Keeps the first definition and checks later ones against it. Value 20 loaded with 1 in two
// places still qualifies; loaded with 1 and then with 2 it is refused, and no later load brings it
// back.
void CRematerializationAnalysis::Define(uint32_t value, const SDefinition& definition, bool& changed)
{
    if (value >= m_states.Size())
        return;
    switch (m_states[value])
    {
    case STATE::UNSEEN:
        m_states[value] = STATE::REMATERIALIZABLE;
        m_definitions[value] = definition;
        break;
    case STATE::REMATERIALIZABLE: {
        const SDefinition& known = m_definitions[value];
        // Another load of the same bits serves as well, as long as the register is the same one of its destination.
        if (known.slot != definition.slot || known.part != definition.part || !ComputeTheSame(*known.load, *definition.load))
            Refuse(value, changed);
        break;
    }
    case STATE::NOT_REMATERIALIZABLE: break;
    }
}

// Counts a destination that keeps part of its old value as a read, since the result depends on
// what was there.
template <class Visit>
void CRematerializationAnalysis::ForEachOperandRead(const CIRInstruction& instruction, Visit visit)
{
    const bool isTied = CAllocationProgram::KeepsDestinationValue(instruction);
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
        if (role.isSource || isTied)
            visit(operand);
    });
}

// Unseen values count as possible, because the blocks are visited backwards and a read may come
// before the load it depends on.
bool CRematerializationAnalysis::MayReadMixedLoads(const CIRInstruction& instruction) const
{
    // A register once refused stays refused, so that its reads need no second look.
    bool mayMix = false;
    ForEachOperandRead(instruction, [&](const SIROperand& operand) {
        mayMix = mayMix || (operand.RegisterCount() > 1 && operand.Register() < m_states.Size() &&
                            m_states[operand.Register()] != STATE::NOT_REMATERIALIZABLE);
    });
    return mayMix;
}

ErrorCode CRematerializationAnalysis::AnalyzeBlock(const CBasicBlock& block, bool& changed,
                                                   CArray<const CIRInstruction*>* wideReads)
{
    for (const CIRInstruction& instruction : block.Instructions())
        TARN_TRY(AnalyzeInstruction(instruction, changed, wideReads));
    return ErrorCode::Ok();
}

ErrorCode CRematerializationAnalysis::AnalyzeInstruction(const CIRInstruction& instruction, bool& changed,
                                                         CArray<const CIRInstruction*>* wideReads)
{
    if (instruction.IsRemoved())
        return ErrorCode::Ok();
    if (wideReads && MayReadMixedLoads(instruction))
        TARN_TRY_ALLOC(wideReads->Append(&instruction));
    if (IsConstantDefinition(instruction))
    {
        for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
        {
            const SIROperand& destination = instruction.Destination(slot);
            // A load of two registers into value 8 defines 8 as part 0 and 9 as part 1.
            for (uint32_t part = 0; destination.IsPresent() && part < destination.RegisterCount(); ++part)
                Define(destination.Register() + part, {&instruction, slot, part}, changed);
        }
        return ErrorCode::Ok();
    }
    if (instruction.Opcode() == IR_OPCODE::COPY && CInterferenceBuilder::IsCopy(instruction))
    {
        // The copy's bits are its source's: it qualifies with the source's load, register by register.
        const SIROperand& destination = instruction.Destination(0);
        const SIROperand& source = instruction.Source(0);
        for (uint32_t part = 0; part < destination.RegisterCount(); ++part)
        {
            const uint32_t from = source.Register() + part;
            // The destination records the load itself, not the source value. A source that does
            // not qualify at this point, even one not yet seen, gets the destination refused.
            if (IsRematerializable(from))
                Define(destination.Register() + part, m_definitions[from], changed);
            else
                Refuse(destination.Register() + part, changed);
        }
        return ErrorCode::Ok();
    }
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        for (uint32_t part = 0; destination.IsPresent() && part < destination.RegisterCount(); ++part)
            Refuse(destination.Register() + part, changed);
    }
    return ErrorCode::Ok();
}

// Splits the registers into runs of successive parts of one load. If 8 and 9 are parts 0 and 1 of
// one load and 10 is part 0 of another, the runs are offset 0 with count 2 and offset 2 with count
// 1. When a register does not qualify, `isRebuilt` stays false and `runs` may be incomplete.
ErrorCode CRematerializationAnalysis::FindLoadRuns(uint32_t first, uint32_t count, CArray<SLoadRun>& runs, bool& isRebuilt) const
{
    runs.Clear();
    isRebuilt = false;
    for (uint32_t offset = 0; offset < count; ++offset)
    {
        if (!IsRematerializable(first + offset))
            return ErrorCode::Ok();
        const SDefinition& definition = m_definitions[first + offset];
        if (!runs.IsEmpty())
        {
            SLoadRun& last = runs[runs.Size() - 1];
            const SDefinition& start = last.definition;
            if (start.load == definition.load && start.slot == definition.slot && start.part + last.count == definition.part)
            {
                ++last.count;
                continue;
            }
        }
        TARN_TRY_ALLOC(runs.Append(SLoadRun{offset, 1, definition}));
    }
    // Beside each other, each load has to give the whole of its destination, or one load's copy would overwrite another's.
    isRebuilt = true;
    for (const SLoadRun& run : runs)
    {
        // A run that stands alone may be a piece of a wider destination, such as parts 1 and 2 of
        // a load of four.
        if (runs.Size() > 1 &&
            (run.definition.part != 0 || run.count != run.definition.load->Destination(run.definition.slot).RegisterCount()))
            isRebuilt = false;
    }
    return ErrorCode::Ok();
}

ErrorCode CRematerializationAnalysis::RefuseMixedReads(std::span<const CIRInstruction* const> wideReads,
                                                       std::span<const uint32_t> ends)
{
    // Not followed by another walk: the refused registers still hold their load's bits, so copies
    // that recorded that load stay right.
    bool changed = false;
    CArray<SLoadRun> runs;
    // The blocks in program order, which the first round visited from the last.
    for (size_t visit = ends.size(); visit-- > 0;)
    {
        // `ends` holds running totals, one for each block visited: with {2, 5}, the first pass
        // takes reads 2 to 4 and the second takes 0 and 1.
        for (size_t index = visit > 0 ? ends[visit - 1] : 0; index < ends[visit]; ++index)
        {
            const CIRInstruction& instruction = *wideReads[index];
            ErrorCode status = ErrorCode::Ok();
            ForEachOperandRead(instruction, [&](const SIROperand& operand) {
                if (!status.Succeeded() || !IsRematerializable(operand.Register()))
                    return;
                bool isRebuilt = false;
                status = FindLoadRuns(operand.Register(), operand.RegisterCount(), runs, isRebuilt);
                for (uint32_t part = 0; status.Succeeded() && !isRebuilt && part < operand.RegisterCount(); ++part)
                    Refuse(operand.Register() + part, changed);
            });
            TARN_TRY(status);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CRematerializationAnalysis::Begin(uint32_t valueCount)
{
    m_foundNone = true;
    m_isUsable = true;
    m_changedInFirstRound = false;
    m_wideReads.Clear();
    m_wideReadEnds.Clear();
    return ErrorCode::Allocated(m_states.Assign(valueCount, STATE::UNSEEN) && m_definitions.Assign(valueCount, SDefinition{}));
}

ErrorCode CRematerializationAnalysis::Finish(const CAllocationProgram& program, const CBitVector& isFlagValue)
{
    // A copy takes the load of its source as it stands, so a source refused later has to be followed again: the walk repeats
    // over the whole program, whose routines may copy what their callers load, until nothing is refused any more.
    // The reads that may mix loads were gathered by the first round, so that refusing them does not take another walk over
    // the whole program.
    for (bool changed = m_changedInFirstRound; changed;)
    {
        // The repeats come to an end because a refused value never qualifies again, so each one
        // that reports a change has used up at least one qualifying value.
        changed = false;
        for (size_t block = program.Blocks().size(); block-- > 0;)
            TARN_TRY(AnalyzeBlock(*program.Blocks()[block].block, changed, nullptr));
    }
    TARN_TRY(RefuseMixedReads(m_wideReads.Span(), m_wideReadEnds.Span()));
    m_wideReads.FreeStorage();
    m_wideReadEnds.FreeStorage();
    for (uint32_t value = 0; value < m_states.Size(); ++value)
    {
        // Flag values keep their state but do not count as something found.
        if (IsRematerializable(value) && !isFlagValue.Test(value))
            m_foundNone = false;
    }
    return ErrorCode::Ok();
}

// The order of the steps matters: Begin sizes the tables that the visits fill, and Finish needs
// the first round complete for each block.
ErrorCode CRematerializationAnalysis::Run(const CAllocationProgram& program, uint32_t valueCount, const CBitVector& isFlagValue)
{
    TARN_TRY(Begin(valueCount));
    for (size_t block = program.Blocks().size(); block-- > 0;)
    {
        for (const CIRInstruction& instruction : program.Blocks()[block].block->Instructions())
            TARN_TRY(VisitFirstRound(instruction));
        TARN_TRY(EndFirstRoundBlock());
    }
    return Finish(program, isFlagValue);
}

} // namespace TARN
