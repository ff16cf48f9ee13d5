/*
 * Merges the value ranges that instructions copy, split, gather or tie together, then rewrites
 * operands and drops copies that have become pointless. CoalesceProgram walks backwards and hands
 * each instruction that the switches admit to CoalesceInstruction, which finds the source register
 * behind each destination part and asks TryJoin to merge the two ranges. The range table is shared
 * state that changes with each merge, so values are looked up through their current roots. The
 * marks for tracked and later-read values hold for one block at a time and have to follow the
 * values through merges. WriteBackBlock is a separate step that needs a finished assignment.
 */
#include "regalloc/copy_coalescer.h"

#include "ir/kind.h"
#include "regalloc/general/interference_builder.h"
#include "support/skipped_walks.h"

#include <algorithm>

namespace TARN
{

// `joinsParts` has no option here and keeps its default of true. The tracking option is worded the
// other way round: setting it turns `tracksMessages` off.
SCoalescingSwitches SCoalescingSwitches::FromOptions(const SOptionTable& options)
{
    return {.joinsMoves = options.IsOn(OPTION::COALESCE_MOVES),
            .joinsBitcasts = options.IsOn(OPTION::COALESCE_RAW_MOVES),
            .joinsSplits = options.IsOn(OPTION::COALESCE_SPLITS),
            .joinsCombines = options.IsOn(OPTION::COALESCE_COMBINES),
            .tracksMessages = !options.IsOn(OPTION::COALESCE_WITHOUT_TRACKING)};
}

// Whole ranges are merged, not single values, so every row of the moved range has to pass the
// tests before anything changes. When lane groups are compared, they must have been filled for the
// table's registers first, as CoalesceProgram does before its walk.
uint32_t CCopyCoalescer::TryJoin(uint32_t moved, uint32_t kept)
{
    if (moved >= m_table.GetRegisterCount() || kept >= m_table.GetRegisterCount())
        return 0;
    // A value merged before stands at the place of its set's root.
    moved = m_table.FindRoot(moved);
    kept = m_table.FindRoot(kept);
    const uint32_t from = m_table.OwnerOf(moved);
    const uint32_t into = m_table.OwnerOf(kept);
    // Two values that already lie in one range cannot be shifted against each other. This is also
    // how the remaining parts of an operand end up here with 0 after its first part has merged the
    // whole range.
    if (from == CRegisterRangeTable::NO_RANGE || into == CRegisterRangeTable::NO_RANGE || from == into)
        return 0;
    const CRegisterRangeEntry& movedRange = *m_table.GetRange(from);
    const CRegisterRangeEntry& keptRange = *m_table.GetRange(into);
    // The two files share no registers; the payload keeps its places; a range that has to lie at the top of the file
    // stays where it is, though others may join it.
    if (movedRange.tag != keptRange.tag || movedRange.first < m_boundCount || keptRange.first < m_boundCount ||
        from == m_table.TopRange(0) || from == m_table.TopRange(1))
        return 0;
    const uint32_t movedOffset = moved - movedRange.first;
    const uint32_t keptOffset = kept - keptRange.first;
    if (movedOffset > keptOffset)
        return 0;
    const uint32_t offset = keptOffset - movedOffset;
    // The moved range has to fit inside the kept one, which is not widened. Moving row 0 of a
    // 2-register range onto row 2 of a 4-register range gives offset 2, and 2 + 2 fits; onto row 3
    // it gives 2 + 3 = 5 and is refused.
    if (movedRange.count + offset > keptRange.count)
        return 0;
    // An odd offset swaps even and odd places, so the moved range's parity is flipped before the
    // comparison. A range without a parity demand agrees with either.
    if (movedRange.parity != RANGE_PARITY::NONE && keptRange.parity != RANGE_PARITY::NONE &&
        (offset % 2 ? FlipParity(movedRange.parity) : movedRange.parity) != keptRange.parity)
        return 0;
    // Only registers that would share a place matter: the others get registers of their own in the joint range.
    for (uint32_t row = 0; row < movedRange.count; ++row)
    {
        const uint32_t movedValue = movedRange.first + row;
        const uint32_t keptValue = keptRange.first + offset + row;
        // Pairs that the current instruction itself copies get the query that disregards that
        // copy; other rows that would share a place get the full interference test.
        const bool interferes = IsOwnPair(movedValue, keptValue) ? m_table.InterferesBesidesTheirCopy(movedValue, keptValue)
                                                                 : m_table.Interferes(movedValue, keptValue);
        if (interferes || !AreLaneGroupsCompatible(movedValue, keptValue))
            return 0;
    }
    // What is known of the moved values passes to the roots that they join, which the merge leaves roots.
    const uint32_t count = movedRange.count;
    for (uint32_t row = 0; row < count; ++row)
    {
        const uint32_t movedValue = m_table.FindRoot(movedRange.first + row);
        const uint32_t keptValue = m_table.FindRoot(keptRange.first + offset + row);
        // Only an unknown group is filled in; two known ones are equal by now, because the check
        // above refused differing ones.
        if (m_comparesLaneGroups && m_laneGroups[keptValue] == 0)
            m_laneGroups[keptValue] = m_laneGroups[movedValue];
        // The marks are kept by root, so without this step a moved value that is tracked or read
        // later would lose its mark once the kept value stands for it.
        if (IsTracked(movedValue) && keptValue < m_tracked.Size())
            MarkInBlock(m_tracked, keptValue);
        if (IsReadLater(movedValue))
            MarkInBlock(m_readLater, keptValue);
    }
    // `movedRange` refers to an entry of the table, so the row count was copied beforehand and the
    // entry is not read after the merge.
    m_table.Merge(from, into, static_cast<uint8_t>(offset));
    ++m_joinCount;
    return count;
}

bool CCopyCoalescer::AreLaneGroupsCompatible(uint32_t first, uint32_t second) const
{
    if (!m_comparesLaneGroups)
        return true;
    const uint8_t firstGroup = m_laneGroups[m_table.FindRoot(first)];
    const uint8_t secondGroup = m_laneGroups[m_table.FindRoot(second)];
    // Group 0 means that no definition named one, and it goes with anything: 0 and 2 may merge, 1
    // and 2 may not.
    return firstGroup == 0 || secondGroup == 0 || firstGroup == secondGroup;
}

namespace
{

/// Calls `take(value, group)` for every register that a destination of the instruction writes with a lane group, in the
/// order in which the later of two writes of one value is the one that holds.
template <typename Take>
void ForEachDefinitionLaneGroup(const CIRInstruction& instruction, Take take)
{
    // Slots and parts run from high to low. If slots 0 and 1 write the same value, slot 0 is
    // visited last and its group is the one that stays.
    for (uint32_t index = instruction.IsRemoved() ? 0 : instruction.GetDestinationCount(); index-- > 0;)
    {
        const SIROperand& destination = instruction.Destination(index);
        for (uint32_t part = destination.IsPresent() ? destination.RegisterCount() : 0; part-- > 0;)
        {
            const auto group = static_cast<uint8_t>(instruction.GetExecutionGroupCode(index, part));
            if (group != 0)
                take(destination.Register() + part, group);
        }
    }
}

} // namespace

ErrorCode CCopyCoalescer::RecordLaneGroups(const CAllocationProgram& program)
{
    TARN_TRY_ALLOC(m_laneGroups.Assign(m_table.GetRegisterCount(), 0));
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            ForEachDefinitionLaneGroup(instruction, [&](uint32_t written, uint8_t group) {
                // Groups are stored under the root and overwritten in program order, so the last
                // definition with a nonzero group among all values of the root decides.
                const uint32_t value = m_table.FindRoot(written);
                if (value < m_laneGroups.Size())
                    m_laneGroups[value] = group;
            });
        }
    }
    return ErrorCode::Ok();
}

void CCopyCoalescer::CLaneGroupFinder::Visit(const CIRInstruction& instruction)
{
    ForEachDefinitionLaneGroup(instruction, [&](uint32_t value, uint8_t group) {
        // The group is stored under the value's own number; TakeLaneGroups maps the numbers to
        // roots later.
        if (value < m_groups.Size())
            m_groups[value] = group;
    });
}

ErrorCode CCopyCoalescer::TakeLaneGroups(const CLaneGroupFinder& found, bool& isTaken)
{
    isTaken = false;
    // A finder sized for another number of registers does not describe this table, so its result
    // is declined and the caller walks the program instead.
    if (found.m_groups.Size() != m_table.GetRegisterCount())
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_laneGroups.Assign(m_table.GetRegisterCount(), 0));
    // The group that the last definition of any value of a root gives is the root's: where those of all its values agree,
    // it is theirs.
    for (uint32_t value = 0; value < found.m_groups.Size(); ++value)
    {
        const uint8_t group = found.m_groups[value];
        if (group == 0)
            continue;
        uint8_t& rootGroup = m_laneGroups[m_table.FindRoot(value)];
        // The finder does not keep the order between different values, so a conflict under one
        // root cannot be settled here. The half-filled array does no harm, since RecordLaneGroups
        // assigns it anew.
        if (rootGroup != 0 && rootGroup != group)
            return ErrorCode::Ok();
        rootGroup = group;
    }
    isTaken = true;
    return ErrorCode::Ok();
}

bool CCopyCoalescer::TakesInstruction(const CIRInstruction& instruction) const
{
    if (instruction.IsRemoved())
        return false;
    if (IsAnyOf(instruction.Opcode(), IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG) || CInterferenceBuilder::IsCopy(instruction))
        return m_switches.joinsMoves;
    // Copies were decided above and do not depend on this switch; it holds back everything else,
    // including bitcasts, splits and combines whose own switches are on.
    if (!m_switches.joinsParts)
        return false;
    if (instruction.Opcode() == IR_OPCODE::BITCAST)
        return m_switches.joinsBitcasts;
    if (instruction.Kind() == IR_KIND::COMBINE)
        return m_switches.joinsCombines;
    if (instruction.Kind() == IR_KIND::SPLIT)
        return m_switches.joinsSplits;
    // Other instructions pass whether or not they have a tie; FindTie decides that for each part.
    return true;
}

SOperandTie CCopyCoalescer::FindTie(const CIRInstruction& instruction, uint32_t index, uint32_t part)
{
    // A plain copy takes every register of its source, whether or not its kind names the registers one by one.
    const SOperandTie tie = CInterferenceBuilder::IsCopy(instruction) && index == 0
                                ? SOperandTie{OPERAND_TIE::COPIED, 0, part}
                                : instruction.ClassifyOperandAccess(index, part);
    // An empty tie means that there is nothing to join. Callers index the source and add the
    // offset without checks of their own, so a missing slot, an immediate or an offset past the
    // operand has to be turned away here.
    if (!tie || tie.source >= instruction.GetSourceSlotCount())
        return {};
    const SIROperand& source = instruction.Source(tie.source);
    if (!source.IsPresent() || source.IsImmediate() || tie.offset >= source.RegisterCount())
        return {};
    return tie;
}

bool CCopyCoalescer::RecordOwnPairs(const CIRInstruction& instruction)
{
    m_ownPairs.Clear();
    const bool isCopy = CInterferenceBuilder::IsCopy(instruction);
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        for (uint32_t part = 0; destination.IsPresent() && part < destination.RegisterCount(); ++part)
        {
            const SOperandTie tie = FindTie(instruction, index, part);
            // A part that is changed on the way does not hold the source's bits, so it gets no
            // exemption from the full interference test.
            if (!tie || tie.Has(OPERAND_TIE::CHANGED))
                continue;
            // A copy's two values hold the same bits for as long as both live; another part shares its source's register
            // only where the source dies.
            const uint32_t source = instruction.Source(tie.source).Register() + tie.offset;
            if (!isCopy && IsReadLater(source))
                continue;
            if (!m_ownPairs.Append({source, destination.Register() + part}))
                return false;
        }
    }
    return true;
}

bool CCopyCoalescer::IsOwnPair(uint32_t first, uint32_t second)
{
    // Roots are looked up afresh on both sides, because joining an earlier part of the same
    // instruction may have changed them. Both orders match, since TryJoin is called in either
    // direction.
    first = m_table.FindRoot(first);
    second = m_table.FindRoot(second);
    for (const auto& [source, destination] : m_ownPairs)
    {
        const uint32_t sourceRoot = m_table.FindRoot(source);
        const uint32_t destinationRoot = m_table.FindRoot(destination);
        if ((sourceRoot == first && destinationRoot == second) || (sourceRoot == second && destinationRoot == first))
            return true;
    }
    return false;
}

ErrorCode CCopyCoalescer::CoalesceInstruction(const CIRInstruction& instruction)
{
    // The pairs have to be noted before the first join, as TryJoin consults them for every row it
    // compares.
    TARN_TRY_ALLOC(RecordOwnPairs(instruction));
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        const uint32_t count = destination.IsPresent() ? destination.RegisterCount() : 0;
        const bool isTracking =
            m_switches.tracksMessages && instruction.IsSamplerMessage() && instruction.QueryDestination(index);
        bool isSkipped = false;
        // One tracked register is enough to leave out the whole destination.
        for (uint32_t part = 0; isTracking && part < count; ++part)
            isSkipped = isSkipped || IsTracked(m_table.FindRoot(destination.Register() + part));
        bool hasJoined = false;
        for (uint32_t part = 0; !isSkipped && part < count; ++part)
        {
            const SOperandTie tie = FindTie(instruction, index, part);
            if (!tie)
                continue;
            const uint32_t sourceValue = instruction.Source(tie.source).Register() + tie.offset;
            const uint32_t destinationValue = destination.Register() + part;
            if (isTracking && IsTracked(m_table.FindRoot(sourceValue)))
                break;
            // The tie says which of the two may move into the other's range; either, for a copy.
            uint32_t joined = 0;
            // A gathered source moves into the wider destination. A single register that becomes
            // part 2 of a 4-register result gets offset 2, and 1 + 2 fits; the other direction
            // would be refused, as row 2 cannot land on row 0.
            if (tie.Has(OPERAND_TIE::GATHERED | OPERAND_TIE::COPIED))
                joined = TryJoin(sourceValue, destinationValue);
            if (joined == 0 && tie.Has(OPERAND_TIE::PLACED | OPERAND_TIE::COPIED | OPERAND_TIE::EXTRACTED))
                joined = TryJoin(destinationValue, sourceValue);
            // An extracted part first tries to move into the range of its source, and only if that
            // fails does the source try to move into the destination's range.
            if (joined == 0 && tie.Has(OPERAND_TIE::EXTRACTED))
                joined = TryJoin(sourceValue, destinationValue);
            hasJoined = hasJoined || joined != 0;
            m_partJoinCount += joined != 0 && !CInterferenceBuilder::IsCopy(instruction);
        }
        // Marking waits until all parts are done; done earlier, the mark from one part could stop
        // the next part of the same destination at the check on its source.
        for (uint32_t part = 0; isTracking && hasJoined && part < count; ++part)
        {
            const uint32_t value = m_table.FindRoot(destination.Register() + part);
            if (value < m_tracked.Size())
                MarkInBlock(m_tracked, value);
        }
    }
    return ErrorCode::Ok();
}

uint32_t CCopyCoalescer::WriteBackBlock(CBasicBlock& block, std::span<const uint32_t> assignment)
{
    uint32_t removed = 0;
    CIRInstructionList& instructions = block.Instructions();
    for (CIRPosition position = instructions.begin(); position != instructions.end();)
    {
        CIRInstruction& instruction = *position;
        // The assignment is indexed by value number, and the operands must still hold those
        // numbers: a second run would take registers for values. The rewrite also has to precede
        // the copy test below, which compares registers.
        CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
            operand.SetRegister(operand.Register() < assignment.size() ? assignment[operand.Register()] : 0);
        });
        // A copy whose two values got one register does nothing.
        if (CInterferenceBuilder::IsCopy(instruction) &&
            instruction.Source(0).Register() == instruction.Destination(0).Register())
        {
            // Removal yields the position to go on from, so the step at the end of the loop is
            // skipped.
            position = block.RemoveInstruction(position);
            ++removed;
            continue;
        }
        ++position;
    }
    return removed;
}

void CCopyCoalescer::MarkInBlock(CBitVector& bits, uint32_t value)
{
    // A bit that is already set is not noted again, which keeps the notes within the room reserved
    // for them. The value must lie inside the bit set; callers check that.
    if (bits.Test(value))
        return;
    bits.Assign(value, true);
    m_hasLostBlockMarks = m_hasLostBlockMarks || !m_blockMarks.Append({&bits == &m_tracked, value});
}

void CCopyCoalescer::ClearBlockMarks()
{
    if (m_hasLostBlockMarks)
    {
        m_tracked.ClearAll();
        m_readLater.ClearAll();
    }
    else
    {
        // Bits are cleared under the numbers noted when they were set, so it does not matter if a
        // merge has since made such a value no longer a root.
        for (const auto& [isTracked, value] : m_blockMarks)
            (isTracked ? m_tracked : m_readLater).Assign(value, false);
    }
    m_blockMarks.Clear();
    m_hasLostBlockMarks = false;
}

ErrorCode CCopyCoalescer::CoalesceProgram(const CAllocationProgram& program, const CLaneGroupFinder* found)
{
    TARN_TRY(m_table.BeginMergeRun());
    if (m_comparesLaneGroups)
    {
        bool isTaken = false;
        if (found)
            TARN_TRY(TakeLaneGroups(*found, isTaken));
        if (!isTaken)
            TARN_TRY(RecordLaneGroups(program));
        else if (g_cChecksSkippedWalks)
        {
            // With the check enabled, the program is walked anyway and the groups taken from the
            // finder must equal those of the walk.
            CArray<uint8_t> taken;
            TARN_TRY_ALLOC(taken.CopyFrom(m_laneGroups));
            TARN_TRY(RecordLaneGroups(program));
            TARN_REQUIRE(std::ranges::equal(taken.Span(), m_laneGroups.Span()));
        }
    }
    // Without tracking the set is not sized here, and IsTracked answers false for values beyond
    // its size.
    if (m_switches.tracksMessages)
        TARN_TRY_ALLOC(m_tracked.Resize(m_table.GetRegisterCount()));
    TARN_TRY_ALLOC(m_readLater.Resize(m_table.GetRegisterCount()));
    // Whole once here; after each block only what it set. A block sets each bit at most once, so the notes never need more
    // room than both sets have bits.
    m_hasLostBlockMarks = true;
    TARN_TRY_ALLOC(m_blockMarks.Reserve(m_tracked.Size() + m_readLater.Size()));
    for (uint32_t block = static_cast<uint32_t>(program.Blocks().size()); block-- > 0;)
    {
        ClearBlockMarks();
        const CIRInstructionList& instructions = program.Blocks()[block].block->Instructions();
        for (CIRPosition position = instructions.end(); position != instructions.begin();)
        {
            --position;
            // The instruction is coalesced before its own reads are marked. Otherwise its sources
            // would count as read later, and RecordOwnPairs would drop every pair of an
            // instruction that is not a copy.
            if (TakesInstruction(*position))
                TARN_TRY(CoalesceInstruction(*position));
            CAllocationProgram::ForEachRegisterOperand(*position, [&](const SIROperand& operand, SOperandRole role) {
                for (uint32_t row = 0; role.isSource && row < operand.RegisterCount(); ++row)
                {
                    if (operand.Register() + row < m_table.GetRegisterCount())
                        MarkInBlock(m_readLater, m_table.FindRoot(operand.Register() + row));
                }
            });
        }
    }
    TARN_TRY(m_table.EndMergeRun());
    // TryJoin does not look at an outcome of Merge, so the table's status is handed on here, after
    // the run.
    return m_table.GetStatus();
}

} // namespace TARN
