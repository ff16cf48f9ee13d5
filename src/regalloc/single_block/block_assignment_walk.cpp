#include "regalloc/single_block/block_assignment_walk.h"

#include "regalloc/general/interference_builder.h"

namespace TARN
{
namespace
{

constexpr int32_t g_cUnset = -1;

[[nodiscard]] bool AppendValues(const SIROperand& operand, CArray<uint32_t>& values)
{
    if (!operand.IsPresent() || operand.IsImmediate())
        return true;
    for (uint32_t k = 0; k < operand.RegisterCount(); ++k)
    {
        if (!values.Append(operand.Register() + k))
            return false;
    }
    return true;
}

/// The destinations of such an instruction keep their registers until its sources have theirs.
bool IsSpecial(const CIRInstruction& instruction, const PLATFORM_STR& platform)
{
    return instruction.HasFixedRegisterSource() || instruction.HasRegisterAccessReport() ||
           instruction.NeedsSeparateOperands(platform) || instruction.HasPartialChannelOverlap();
}

/// A copy of a value onto itself, which the walk passes by.
bool IsRedundantMove(const CIRInstruction& instruction)
{
    return CInterferenceBuilder::IsCopy(instruction) && instruction.Source(0).Register() == instruction.Destination(0).Register();
}

} // namespace

ErrorCode CBlockAssignmentWalk::PlaceBoundValues()
{
    for (uint32_t value = m_settings.boundCount; value-- > 0;)
        TARN_TRY(m_file.PinValues(value, value, 1));
    return ErrorCode::Ok();
}

ErrorCode CBlockAssignmentWalk::PlaceTopRanges()
{
    const uint32_t firstId = m_table.TopRange(0);
    const CRegisterRangeEntry* first = m_table.GetRange(firstId);
    if (!first)
        return ErrorCode::Ok();
    // The second takes the highest registers, the first those just below it.
    uint32_t secondCount = 0;
    if (const CRegisterRangeEntry* second = m_table.GetRange(m_table.TopRange(1)))
    {
        secondCount = second->count;
        TARN_REQUIRE(secondCount > 0 && secondCount <= m_file.GetRegisterCount());
        TARN_TRY(m_file.PinValues(second->first, m_file.GetRegisterCount() - secondCount, secondCount));
    }
    TARN_REQUIRE(first->count > 0 && first->count + secondCount <= m_file.GetRegisterCount());
    return m_file.PinValues(first->first, m_file.GetRegisterCount() - secondCount - first->count, first->count);
}

ErrorCode CBlockAssignmentWalk::Collect(const CIRInstruction& instruction, SValueSets& sets)
{
    for (uint32_t index = instruction.GetDestinationSlotCount(); index-- > 0;)
    {
        const bool isExtra = index >= instruction.GetDestinationCount();
        TARN_TRY_ALLOC(AppendValues(instruction.Destination(index), isExtra ? sets.extraDefinitions : sets.definitions));
    }
    for (uint32_t index = instruction.GetSourceSlotCount(); index-- > 0;)
    {
        const bool isExtra = index >= instruction.GetCountedSourceCount();
        TARN_TRY_ALLOC(AppendValues(instruction.Source(index), isExtra ? sets.extraUses : sets.uses));
    }
    return ErrorCode::Ok();
}

ErrorCode CBlockAssignmentWalk::AssignBlock(const CBasicBlock& block, SBlockWalkOutcome& outcome)
{
    outcome = {};
    m_rotation = 0;
    TARN_TRY(PlaceBoundValues());
    TARN_TRY(PlaceTopRanges());
    int32_t position = 0;
    for ([[maybe_unused]] const CIRInstruction& instruction : block.Instructions())
        ++position;
    SValueSets sets;
    for (CIRPosition at = block.end(); at != block.begin() && outcome.isDone; --position)
    {
        const CIRInstruction& instruction = *--at;
        if (IsRedundantMove(instruction))
            continue;
        sets.definitions.Clear();
        sets.extraDefinitions.Clear();
        sets.uses.Clear();
        sets.extraUses.Clear();
        TARN_TRY(Collect(instruction, sets));
        const bool isSpecial = IsSpecial(instruction, block.Platform());
        bool isOk = true;
        TARN_TRY(AssignDefinitions(sets.definitions, sets.uses, false, !isSpecial, position, outcome, isOk));
        if (isOk)
            TARN_TRY(AssignDefinitions(sets.extraDefinitions, sets.extraUses, true, !isSpecial, position, outcome, isOk));
        if (isOk)
            TARN_TRY(AssignUses(sets.uses, sets.definitions, false, outcome, isOk));
        if (isOk)
            TARN_TRY(AssignUses(sets.extraUses, sets.extraDefinitions, true, outcome, isOk));
        if (isOk && isSpecial)
        {
            ReleaseDefinitions(sets.definitions, sets.uses, false, position);
            ReleaseDefinitions(sets.extraDefinitions, sets.extraUses, true, position);
        }
        outcome.isDone = outcome.isDone && isOk;
    }
    return ErrorCode::Ok();
}

ErrorCode CBlockAssignmentWalk::FindRegisters(uint32_t value, bool isExtra, SBlockWalkOutcome& outcome, bool& isOk)
{
    const CRegisterRangeEntry* range = m_table.RangeOfValue(value);
    TARN_REQUIRE(range);
    const uint32_t first = range->first;
    const uint32_t count = range->count;
    SRegisterChoice choice;
    if (isExtra)
    {
        TARN_TRY(m_file.AssignSecondary(first, count, choice));
        while (!choice.isFound)
        {
            bool hasVictim = false;
            TARN_TRY(EvictForRange(value, true, choice, hasVictim));
            if (!hasVictim)
                break;
            outcome.hasEvictedSecondary = true;
        }
    }
    else
    {
        bool usesBank = m_settings.usesBanks;
        TARN_TRY(m_file.AssignRange(first, count, m_settings.granularity, m_rotation, usesBank, choice));
        if (!choice.isFound && usesBank)
            TARN_TRY(m_file.AssignRange(first, count, m_settings.granularity, m_rotation, false, choice));
        if (!choice.isFound)
        {
            if (m_settings.usesBanks || (!m_file.IsTight() && m_file.AllowsSecondary()))
            {
                isOk = false;
                return ErrorCode::Ok();
            }
            if (!m_settings.isFinalAttempt)
            {
                isOk = false;
                outcome.doesNotFit = true;
                return ErrorCode::Ok();
            }
            while (!choice.isFound)
            {
                bool hasVictim = false;
                TARN_TRY(EvictForRange(value, false, choice, hasVictim));
                if (!hasVictim)
                    break;
                outcome.hasEvicted = true;
                outcome.doesNotFit = true;
            }
        }
    }
    // With nothing left to evict the attempt ends: the range has no registers.
    isOk = choice.isFound;
    if (isOk)
        m_rotation = m_settings.rotatesSearch ? (choice.first + count) % m_file.GetRegisterCount() : 0;
    return ErrorCode::Ok();
}

ErrorCode CBlockAssignmentWalk::AssignDefinitions(const CArray<uint32_t>& definitions, const CArray<uint32_t>& uses, bool isExtra,
                                                  bool releases, int32_t position, SBlockWalkOutcome& outcome, bool& isOk)
{
    for (uint32_t index = definitions.Size(); index-- > 0 && isOk;)
    {
        const uint32_t value = definitions[index];
        const bool hasRegister = m_file.RegisterOfValue(value) != m_file.GetRegisterCount();
        if (m_spilled.Test(value))
        {
            outcome.doesNotFit = outcome.doesNotFit || !isExtra;
        }
        else if (!hasRegister)
        {
            TARN_TRY(FindRegisters(value, isExtra, outcome, isOk));
            if (!isOk)
                return ErrorCode::Ok();
        }
    }
    // The instruction writes all its destinations: one whose value dies here gives its register back only once the
    // others have theirs, or two results of one instruction would land in one register.
    if (releases)
        ReleaseDefinitions(definitions, uses, isExtra, position);
    return ErrorCode::Ok();
}

ErrorCode CBlockAssignmentWalk::AssignUses(const CArray<uint32_t>& uses, const CArray<uint32_t>& definitions, bool isExtra,
                                           SBlockWalkOutcome& outcome, bool& isOk)
{
    for (uint32_t index = uses.Size(); index-- > 0 && isOk;)
    {
        const uint32_t value = uses[index];
        if (definitions.Contains(value))
            continue;
        const CRegisterRangeEntry* range = m_table.RangeOfValue(value);
        TARN_REQUIRE(range);
        if (m_spilled.Test(range->first))
        {
            outcome.doesNotFit = outcome.doesNotFit || !isExtra;
            continue;
        }
        if (m_file.IsRangeAssigned(range->first, range->count))
            continue;
        TARN_TRY(FindRegisters(value, isExtra, outcome, isOk));
    }
    return ErrorCode::Ok();
}

void CBlockAssignmentWalk::ReleaseDefinitions(const CArray<uint32_t>& definitions, const CArray<uint32_t>& uses, bool isExtra,
                                              int32_t position)
{
    for (const uint32_t value : definitions)
    {
        if (uses.Contains(value) || m_table.GetFirstPosition(value) != position)
            continue;
        if (isExtra)
            m_file.ReleaseSecondary(value, 1);
        else
            m_file.ReleaseValues(value, 1, false);
    }
}

bool CBlockAssignmentWalk::PickEvictionVictim(bool isRegular, uint32_t& victim) const
{
    bool isFound = false;
    uint32_t longest = 0;
    for (uint32_t value = m_table.GetRegisterCount(); value-- > m_settings.boundCount;)
    {
        const uint32_t rangeId = m_table.RangeIndexOfValue(value);
        const CRegisterRangeEntry* range = m_table.GetRange(rangeId);
        if (!range || (range->tag == RANGE_TAG::ORDINARY) != isRegular || m_pinned.Test(value) || m_spilled.Test(value))
            continue;
        // A top range has to be in its registers where its message reads it.
        if (rangeId == m_table.TopRange(0) || rangeId == m_table.TopRange(1))
            continue;
        if (m_file.RegisterOfValue(value) == m_file.GetRegisterCount())
            continue;
        const int32_t start = m_table.GetFirstPosition(value);
        const int32_t end = m_table.GetLastPosition(value);
        if (start == g_cUnset && end == g_cUnset)
            continue;
        const auto length = static_cast<uint32_t>(end - start);
        if (!isFound || length > longest)
        {
            isFound = true;
            longest = length;
            victim = value;
        }
    }
    return isFound;
}

ErrorCode CBlockAssignmentWalk::EvictForRange(uint32_t value, bool isExtra, SRegisterChoice& choice, bool& hasVictim)
{
    const CRegisterRangeEntry* range = m_table.RangeOfValue(value);
    uint32_t victim = 0;
    hasVictim = PickEvictionVictim(!isExtra, victim);
    if (!hasVictim)
        return ErrorCode::Ok();
    const CRegisterRangeEntry* victimRange = m_table.RangeOfValue(victim);
    const uint32_t first = victimRange->first;
    const uint32_t count = victimRange->count;
    if (isExtra)
        m_file.ReleaseSecondary(first, count);
    else
        m_file.ReleaseValues(first, count, true);
    for (uint32_t k = 0; k < count; ++k)
    {
        m_table.SetInterval(first + k, g_cUnset, g_cUnset);
        TARN_TRY_ALLOC(m_spilled.Set(first + k));
    }
    if (isExtra)
        return m_file.AssignSecondary(range->first, range->count, choice);
    return m_file.AssignRange(range->first, range->count, 1, m_rotation, false, choice);
}

} // namespace TARN
