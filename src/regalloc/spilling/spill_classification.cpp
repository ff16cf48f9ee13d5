/*
 * Sorts the values of one block into those that must stay in registers, those that a plain copy
 * takes over from themselves and those of a wide layout, and measures the block's register
 * balance. The instructions are visited from last to first, so the sets describe what is read
 * below the current point. Each visit first judges the instruction's definitions against those
 * sets, then moves the sets up over the instruction: stretches are flushed, destinations leave and
 * sources enter. Main and flag registers keep separate sets, while one flushed vector and one
 * balance serve both. The results go straight into the caller's vectors, and only the balance is
 * handed over at the end.
 */
#include "regalloc/spilling/spill_classification.h"

#include "ir/lanes/lane_group.h"
#include "regalloc/allocation_program.h"
#include "support/containers/sparse_index_set.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Values read since the last place where a value that was not live before became live, and the values of earlier such
/// stretches, for one class of registers.
struct SClassSets
{
    // Values with a read below the current point and no definition in between. A flush leaves this
    // set alone, so the pending values are always among the live ones.
    CSparseIndexSet live;
    CSparseIndexSet pending;

    [[nodiscard]] bool Resize(uint32_t universe) { return live.Resize(universe) && pending.Resize(universe); }
};

class CClassifier
{
public:
    CClassifier(CRegisterRangeTable& table, SSpillClassification& result) : m_table(table), m_result(result) {}

    [[nodiscard]] ErrorCode Initialize(uint32_t valueCount)
    {
        TARN_TRY_ALLOC(m_result.pinned->Resize(valueCount) && m_result.copyTargets->Resize(valueCount) &&
                       m_result.wideValues->Resize(valueCount) && m_main.Resize(valueCount) && m_extra.Resize(valueCount) &&
                       m_flushed.Resize(valueCount));
        // The pinned vector is left out of the clearing: it may arrive with bits of the caller's,
        // and the walk only adds to them.
        m_result.copyTargets->ClearAll();
        m_result.wideValues->ClearAll();
        return ErrorCode::Ok();
    }

    [[nodiscard]] ErrorCode Visit(const CIRInstruction& instruction)
    {
        TARN_TRY(PinTransfers(instruction));
        // An identity copy gives its value no new definition, so it neither pins the value nor
        // opens a stretch. It still passes through the set updates below, where the value leaves
        // and enters again.
        const bool isRedundant = IsRedundantMove(instruction);
        // This has to run before the flush and the removals below, because it asks how the values
        // are read after this instruction.
        if (!isRedundant && !IsAnyOf(instruction.Opcode(), IR_OPCODE::UNDEF, IR_OPCODE::UNDEF_FLAG))
            TARN_TRY(PinShortDefinitions(instruction));
        if (!isRedundant)
        {
            Flush(instruction.CountedSources(), m_main);
            Flush(instruction.FlagSources(), m_extra);
        }
        // Destinations leave before sources enter. For v = v + 1 the value is removed and inserted
        // again, so it stays live above; the other order would lose it. The slots list the counted
        // destinations first and the flags after them, which is how the index picks the class.
        const std::span<const SIROperand> destinations = instruction.DestinationSlots();
        for (uint32_t index = 0; index < destinations.size(); ++index)
        {
            SClassSets& sets = index < instruction.GetDestinationCount() ? m_main : m_extra;
            ForEachOperandValue(destinations[index], [&](uint32_t value) {
                sets.pending.Remove(value);
                sets.live.Remove(value);
                --m_balance;
            });
        }
        const std::span<const SIROperand> sources = instruction.SourceSlots();
        for (uint32_t index = 0; index < sources.size(); ++index)
            TARN_TRY(AddUse(sources[index], index < instruction.GetCountedSourceCount() ? m_main : m_extra));
        // A predicated or partial write keeps the other lanes of what its destinations held: it reads them too.
        if (CAllocationProgram::KeepsDestinationValue(instruction))
        {
            // These uses also cancel the decrements above: a predicated write of two registers
            // takes two from the balance and gives two back.
            for (uint32_t index = 0; index < destinations.size(); ++index)
                TARN_TRY(AddUse(destinations[index], index < instruction.GetDestinationCount() ? m_main : m_extra));
        }
        return MarkWideValues(instruction);
    }

    uint32_t Balance() const { return static_cast<uint32_t>(std::max<int64_t>(m_balance, 0)); }

private:
    /// A copy of a value onto itself.
    static bool IsRedundantMove(const CIRInstruction& instruction) { return instruction.IsIdentityCopy(nullptr); }

    // A value read by two operands enters each set once but counts twice in the balance. After a
    // failed insertion the rest are skipped, and the error ends the walk.
    [[nodiscard]] ErrorCode AddUse(const SIROperand& operand, SClassSets& sets)
    {
        bool isOk = true;
        ForEachOperandValue(operand, [&](uint32_t value) {
            isOk = isOk && sets.live.Insert(value) && sets.pending.Insert(value);
            ++m_balance;
        });
        return ErrorCode::Allocated(isOk);
    }

    /// Pins every value of the range that holds the operand's first value.
    [[nodiscard]] ErrorCode PinRange(const SIROperand& operand)
    {
        if (!operand.IsPresent() || operand.IsImmediate())
            return ErrorCode::Ok();
        // The whole range is pinned even if the operand names part of it: an operand on value 12,
        // in a range of four from 10, pins 10 to 13. Without a range only the operand's own
        // registers are pinned.
        const CRegisterRangeEntry* range = m_table.RangeOfValue(operand.Register());
        const uint32_t first = range ? range->first : operand.Register();
        const uint32_t count = range ? range->count : operand.RegisterCount();
        for (uint32_t k = 0; k < count; ++k)
            TARN_TRY_ALLOC(m_result.pinned->Set(first + k));
        return ErrorCode::Ok();
    }

    /// The operands of spill and transfer code stay in registers: the first rule that applies.
    [[nodiscard]] ErrorCode PinTransfers(const CIRInstruction& instruction)
    {
        if (instruction.IsScratchWrite())
        {
            for (const SIROperand& source : instruction.CountedSources())
                TARN_TRY(PinRange(source));
        }
        else if (instruction.IsScratchRead())
        {
            for (const SIROperand& destination : instruction.Destinations())
                TARN_TRY(PinRange(destination));
        }
        else if (instruction.HasImplicitSource())
        {
            // The source appended after all the others; the sources that carry what partly written destinations held
            // are ordinary reads.
            TARN_TRY(PinRange(instruction.CountedSources().back()));
        }
        else if (instruction.IsFlagToRegisterMove() && instruction.GetFlagSourceCount() > 0)
        {
            TARN_TRY(PinRange(instruction.FlagSource(0)));
        }
        else if (instruction.IsRegisterToFlagMove() && instruction.GetFlagDestinationCount() > 0)
        {
            TARN_TRY(PinRange(instruction.FlagDestination(0)));
        }
        return ErrorCode::Ok();
    }

    /// A value is worth spilling only when some other value ends between its definition and its reads.
    bool IsShortLived(const SClassSets& sets, uint32_t value) const
    {
        // The first test catches a value with no read below. The second catches one whose reads
        // all lie in the current stretch; being pending is not enough, since a value flushed
        // further down may have been read again since.
        return !sets.live.Contains(value) || (sets.pending.Contains(value) && !m_flushed.Test(value));
    }

    [[nodiscard]] ErrorCode PinShortDefinitions(const CIRInstruction& instruction)
    {
        for (uint32_t index = instruction.GetDestinationCount(); index-- > 0;)
        {
            const SIROperand& destination = instruction.Destination(index);
            if (!destination.IsPresent())
                continue;
            for (uint32_t k = destination.RegisterCount(); k-- > 0;)
            {
                const uint32_t value = destination.Register() + k;
                // A destination that this query picks out skips the test of its lifetime: however
                // long it lives, each of its registers becomes either a copy target or pinned.
                if (!instruction.QueryDestination(index))
                {
                    if (IsShortLived(m_main, value))
                        TARN_TRY_ALLOC(m_result.pinned->Set(value));
                    continue;
                }
                if (IsCopyOfItself(instruction, index, k, value))
                    TARN_TRY_ALLOC(m_result.copyTargets->Set(value));
                else
                    TARN_TRY_ALLOC(m_result.pinned->Set(value));
            }
        }
        for (const SIROperand& destination : instruction.DestinationSlots().subspan(instruction.GetDestinationCount()))
        {
            bool isOk = true;
            ForEachOperandValue(destination, [&](uint32_t value) {
                if (IsShortLived(m_extra, value))
                    isOk = isOk && m_result.pinned->Set(value);
            });
            TARN_TRY_ALLOC(isOk);
        }
        return ErrorCode::Ok();
    }

    /// A dedicated destination register of a plain copy that takes over the same value from a source register.
    static bool IsCopyOfItself(const CIRInstruction& instruction, uint32_t destination, uint32_t part, uint32_t value)
    {
        if (!instruction.IsPlainCopy())
            return false;
        // The tie names the source register that this part takes its bits from. With a source at
        // 20 and a tie of offset 1, only value 21 is a copy of itself.
        const SOperandTie tie = instruction.ClassifyOperandAccess(destination, part);
        if (!tie || tie.source >= instruction.GetSourceSlotCount())
            return false;
        const SIROperand& source = instruction.Source(tie.source);
        return source.IsPresent() && !source.IsImmediate() && tie.offset < source.RegisterCount() &&
               value == source.Register() + tie.offset;
    }

    /// A read of a value that is not live yet opens a new stretch: what was read so far is flushed.
    void Flush(std::span<const SIROperand> sources, SClassSets& sets)
    {
        if (sets.pending.IsEmpty())
            return;
        bool opens = false;
        for (const SIROperand& source : sources)
            ForEachOperandValue(source, [&](uint32_t value) { opens = opens || !sets.live.Contains(value); });
        if (!opens)
            return;
        // Take a = 1; b = f(x); c = a + b; store c. At the sum, a and b are new, so c is flushed,
        // but c was already judged and pinned. At b, still pending, b is pinned; then x is new and
        // flushes a and b. At a, the value is live but no longer pending, so it may be spilled: x
        // ended in between.
        for (const uint32_t value : sets.pending)
            m_flushed.Assign(value, true);
        sets.pending.Clear();
    }

    [[nodiscard]] ErrorCode MarkWideValues(const CIRInstruction& instruction)
    {
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            const SIROperand& destination = instruction.Destination(index);
            if (!destination.IsPresent())
                continue;
            for (uint32_t k = 0; k < destination.RegisterCount(); ++k)
            {
                // The layout is asked for register by register, so one destination may have only
                // some of its registers marked. A packed destination of 16 lanes is wide whatever
                // its group; at 8 lanes the group alone decides.
                const LANE_GROUP group = instruction.GetExecutionGroupCode(index, k);
                const bool isWide =
                    IsAnyOf(group, PackedHalfLanes(0), PackedHalfLanes(1)) || (instruction.Width() > 8 && destination.IsPacked());
                if (isWide)
                    TARN_TRY_ALLOC(m_result.wideValues->Set(destination.Register() + k));
            }
        }
        return ErrorCode::Ok();
    }

    CRegisterRangeTable& m_table;
    SSpillClassification& m_result;
    SClassSets m_main;
    SClassSets m_extra;
    // Indexed by value number for both classes. No bit is cleared during the walk, not even at a
    // definition, so a value that once outlived a stretch keeps that mark.
    CBitVector m_flushed;
    // Signed, because the walk may meet writes before the reads that outweigh them. It is clamped
    // only when asked for: two writes followed by three reads give 1, not 3.
    int64_t m_balance = 0;
};

} // namespace

ErrorCode ClassifySpillCandidates(const CBasicBlock& block, CRegisterRangeTable& table, uint32_t valueCount,
                                  SSpillClassification& classification)
{
    TARN_REQUIRE(classification.pinned && classification.copyTargets && classification.wideValues);
    // The sets start empty, so nothing counts as live past the block's end. A value needed only
    // after it would look as if it were never read, which is why the program has to be a single
    // block.
    CClassifier classifier(table, classification);
    TARN_TRY(classifier.Initialize(valueCount));
    // The position is stepped back before it is read, as the end lies behind the last instruction.
    // An empty block visits nothing and gets a demand of 0.
    for (CIRPosition at = block.end(); at != block.begin();)
        TARN_TRY(classifier.Visit(*--at));
    classification.demand = classifier.Balance();
    return ErrorCode::Ok();
}

} // namespace TARN
