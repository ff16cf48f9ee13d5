/*
 * Prices the spilling of each register range by walking every block from its last instruction to
 * its first. Per register class, the walk keeps the values that are live and the values read by
 * the current run of instructions. A definition adds the block's weight at once, while reads are
 * charged when their run closes. These per-value totals gather over all blocks and are folded into
 * the range weights at the end. The order is fixed: Begin sizes and zeroes the totals and finds
 * the called functions, then the blocks are visited, then AddRangeWeights reads the result.
 */
#include "regalloc/spilling/spill_costs.h"

#include "regalloc/general/interference_builder.h"
#include "regalloc/spilling/rematerialization_analysis.h"

#include <cmath>

namespace TARN
{

// A block outside any loop weighs 1, and one at loop depth 2 weighs 100.
float CSpillCosts::BlockWeight(const CBasicBlock& block)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(block.Depths().loop))));
}

// Slots from `regularCount` on are flag operands. A regular operand of three registers at 40
// visits 40, 41 and 42, while a flag operand at 40 visits 40 alone.
template <class Visit>
void CSpillCosts::ForEachCountedValue(std::span<const SIROperand> slots, uint32_t regularCount, Visit visit) const
{
    for (uint32_t index = 0; index < slots.size(); ++index)
    {
        const SIROperand& operand = slots[index];
        if (!operand.IsPresent() || operand.IsImmediate())
            continue;
        const bool isFlagClass = index >= regularCount;
        const uint32_t count = isFlagClass ? std::min(operand.RegisterCount(), 1u) : operand.RegisterCount();
        for (uint32_t part = 0; part < count; ++part)
        {
            // The weight arrays and sets hold `m_valueCount` entries, so a register number beyond
            // them must not reach `visit`.
            if (operand.Register() + part < m_valueCount)
                visit(operand.Register() + part, isFlagClass);
        }
    }
}

// This is the one place that sets `m_hasUses`. A value that a definition took out of the group
// before the run closed is neither charged nor marked here.
void CSpillCosts::CloseGroup(CSparseIndexSet& group, float weight)
{
    for (const uint32_t value : group)
    {
        m_useWeight[value] += weight;
        m_hasUses.Assign(value, true);
    }
    group.Clear();
}

template <class Visit>
void CSpillCosts::ForEachRead(const CIRInstruction& instruction, Visit visit) const
{
    ForEachCountedValue(instruction.SourceSlots(), instruction.GetCountedSourceCount(), visit);
    // A predicated or partial write reads what its destination held in the lanes or parts that it keeps.
    if (!CAllocationProgram::KeepsDestinationValue(instruction))
        return;
    const std::span<const SIROperand> destinations = instruction.DestinationSlots();
    for (uint32_t index = 0; index < destinations.size(); ++index)
    {
        // The one-slot subspan restarts its index at 0, so the class has to be passed anew: a
        // regular count of 1 makes the slot regular, 0 makes it a flag.
        if (m_program.ReadsOldValue(instruction, index))
            ForEachCountedValue(destinations.subspan(index, 1), index < instruction.GetDestinationCount() ? 1 : 0, visit);
    }
}

bool CSpillCosts::ReadsOutsideGroup(const CIRInstruction& instruction, bool isFlagClass) const
{
    const CSparseIndexSet& group = isFlagClass ? m_flags.group : m_main.group;
    bool isOutside = false;
    ForEachRead(instruction,
                [&](uint32_t value, bool isFlag) { isOutside = isOutside || (isFlag == isFlagClass && !group.Contains(value)); });
    return isOutside;
}

ErrorCode CSpillCosts::ComputeBlock(uint32_t block, bool isTop, const CInterferenceBuilder& liveness,
                                    CRangeInterferenceTable& table)
{
    const CAllocationProgram::SBlock& record = m_program.Blocks()[block];
    const bool isTopExit = isTop && record.isFunctionExit;
    const float weight = BlockWeight(*record.block);
    m_main.Clear();
    m_flags.Clear();
    bool isOk = true;
    // What a top function leaves live at its end is no one's to read.
    if (!isTopExit)
    {
        // Live-out values are entered by their root, so values that share a root count once in the
        // pressure, and the root's flag bit picks the class.
        for (const uint32_t value : liveness.LiveOut(block))
        {
            if (value >= m_valueCount)
                continue;
            const uint32_t root = table.FindRoot(value);
            // A failed insertion is remembered in `isOk` and reported after the walk, since the
            // insertions further down happen inside callbacks that cannot return from this
            // function.
            isOk = isOk && (m_isFlagValue.Test(root) ? m_flags : m_main).live.Insert(root);
        }
    }
    const CIRInstructionList& instructions = record.block->Instructions();
    for (CIRPosition position = instructions.end(); position != instructions.begin();)
    {
        const CIRInstruction& instruction = *--position;
        if (instruction.IsRemoved())
            continue;
        const std::span<const SIROperand> destinations = instruction.DestinationSlots();
        // Definitions leave the sets before the reads enter them. For an instruction that reads
        // and writes x, x must be live above it; in the other order the removal would drop it.
        // Removal from the group also comes before any closing, so reads below the definition add
        // no use weight for x in this run.
        ForEachCountedValue(destinations, instruction.GetDestinationCount(), [&](uint32_t value, bool isFlag) {
            SClassSets& sets = isFlag ? m_flags : m_main;
            sets.group.Remove(value);
            sets.live.Remove(value);
        });
        // A marker writes no register, and a copy onto itself makes nothing that a spill would store.
        const bool isCounted =
            !IsAnyOf(instruction.Opcode(), IR_OPCODE::UNDEF, IR_OPCODE::UNDEF_FLAG) && !instruction.IsIdentityCopy(nullptr);
        if (isCounted)
        {
            // A definition counts in as many of the first regular destinations as there are regular destinations
            // without a dedicated register, and in every flag destination.
            uint32_t counted = 0;
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                counted += !instruction.QueryDestination(index);
            ForEachCountedValue(destinations.first(counted), counted,
                                [&](uint32_t value, bool) { m_definitionWeight[value] += weight; });
            // A regular count of 0 makes every slot of this tail a flag operand, so each adds the
            // weight to its first register alone.
            ForEachCountedValue(destinations.subspan(instruction.GetDestinationCount()), 0,
                                [&](uint32_t value, bool) { m_definitionWeight[value] += weight; });
            // The test must precede the insertion of this instruction's reads, which belong to the
            // next run if this one closes. Going upwards over reads of {a, b}, {a} and {c}, the
            // second stays in the run; the third closes it, charging a and b once each, and c
            // opens a new run.
            if (!m_main.group.IsEmpty() && ReadsOutsideGroup(instruction, false))
                CloseGroup(m_main.group, weight);
            if (!m_flags.group.IsEmpty() && ReadsOutsideGroup(instruction, true))
                CloseGroup(m_flags.group, weight);
        }
        // Instructions that are not counted above still add their reads here, though they never
        // close a run.
        ForEachRead(instruction, [&](uint32_t value, bool isFlag) {
            SClassSets& sets = isFlag ? m_flags : m_main;
            isOk = isOk && sets.group.Insert(value) && sets.live.Insert(value);
        });
        // With the definitions removed and the reads added, the set now holds what is live just
        // before the instruction. Flags are left out of the pressure.
        m_maxPressure = std::max(m_maxPressure, m_main.live.Size());
    }
    TARN_TRY_ALLOC(isOk);
    // Runs do not cross block boundaries, so whatever is still open is charged at this block's
    // weight.
    CloseGroup(m_main.group, weight);
    CloseGroup(m_flags.group, weight);
    // What the entry finds live comes from outside the function, as if defined there.
    if (record.isFunctionEntry)
    {
        // After the walk the live sets describe the top of the block, which here is the function's
        // entry.
        for (const uint32_t value : m_main.live)
        {
            m_definitionWeight[value] += weight;
            if (m_isKernel && isTop)
                m_isKernelInput.Assign(value, true);
        }
        for (const uint32_t value : m_flags.live)
            m_definitionWeight[value] += weight;
    }
    return ErrorCode::Ok();
}

// Each block starts from its own live-out set, so nothing but the totals passes from one block to
// the next.
ErrorCode CSpillCosts::Compute(const CInterferenceBuilder& liveness, CRangeInterferenceTable& table)
{
    TARN_TRY(Begin());
    for (uint32_t block = static_cast<uint32_t>(m_program.Blocks().size()); block-- > 0;)
        TARN_TRY(VisitBlock(block, liveness, table));
    return ErrorCode::Ok();
}

ErrorCode CSpillCosts::Begin()
{
    TARN_TRY_ALLOC(m_useWeight.Assign(m_valueCount, 0.0f) && m_definitionWeight.Assign(m_valueCount, 0.0f) &&
                   m_hasUses.Resize(m_valueCount) && m_isKernelInput.Resize(m_valueCount) && m_main.Resize(m_valueCount) &&
                   m_flags.Resize(m_valueCount) && m_isCalled.Resize(m_program.GetFunctionCount()));
    // Clearing explicitly lets the same object compute again without bits from an earlier run.
    m_hasUses.ClearAll();
    m_isKernelInput.ClearAll();
    m_isCalled.ClearAll();
    m_maxPressure = 0;
    // A function that no call enters is a top function. A call only ever enters a subroutine, so in a program of one
    // function that is the main one, and the walk that looks for calls is spared.
    const std::span<const CAllocationProgram::SBlock> callingBlocks =
        m_program.GetFunctionCount() > 1 ? m_program.Blocks() : std::span<const CAllocationProgram::SBlock>();
    for (const CAllocationProgram::SBlock& record : callingBlocks)
    {
        for (const CIRInstruction& instruction : record.block->Instructions())
        {
            // A call that has been removed does not make its callee a called function.
            const uint32_t callee = instruction.IsRemoved() ? CAllocationProgram::NOT_FOUND : m_program.FindCallee(instruction);
            if (callee != CAllocationProgram::NOT_FOUND)
                m_isCalled.Assign(callee, true);
        }
    }
    return ErrorCode::Ok();
}

// Whether the block's function is a top one comes from the bits that Begin collects, so Begin must
// have finished first.
ErrorCode CSpillCosts::VisitBlock(uint32_t block, const CInterferenceBuilder& liveness, CRangeInterferenceTable& table)
{
    return ComputeBlock(block, !m_isCalled.Test(m_program.Blocks()[block].function), liveness, table);
}

// Weights are added to what the range already carries, so a second call on the same table would
// count the costs twice.
void CSpillCosts::AddRangeWeights(CRangeInterferenceTable& table, const CRematerializationAnalysis* rematerialization,
                                  CBitVector& unspillable, CBitVector& splitCandidates) const
{
    for (uint32_t id = table.GetRangeCount(); id-- > 0;)
    {
        CRegisterRangeEntry* range = table.GetRange(id);
        if (!range)
            continue;
        const uint32_t end = std::min(range->first + range->count, m_valueCount);
        for (uint32_t value = range->first; value < end; ++value)
        {
            // The marks are set per register, even for one that can be computed again, so a single
            // range may hold marked and unmarked registers.
            if (!m_hasUses.Test(value))
            {
                unspillable.Assign(value, true);
                splitCandidates.Assign(value, false);
            }
            if (m_isKernelInput.Test(value))
                unspillable.Assign(value, true);
            // A register defined once in a loop of depth 1 and read by one run outside loops adds
            // 2 * 10 + 2 * 1 = 22. One that can be computed again adds nothing, which leaves its
            // range cheaper.
            if (!(rematerialization && rematerialization->IsRematerializable(value)))
                range->weight += 2.0f * m_definitionWeight[value] + 2.0f * m_useWeight[value];
        }
    }
}

} // namespace TARN
