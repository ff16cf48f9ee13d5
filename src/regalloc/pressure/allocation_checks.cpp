// The checks that the allocation driver makes before write-back, while the allocation can still be given up: spill slots
// that must lie apart do, and every copy that the block-entry merges need can be placed.

#include "regalloc/pressure/allocation_driver.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// Whether the two are live at one position; strictly: at more than the position where one ends as the other begins.
bool RangesOverlap(const CLiveInterval& a, const CLiveInterval& b, bool isStrict = false)
{
    for (const SLiveRange* first = a.firstRange; first; first = first->next)
    {
        for (const SLiveRange* second = b.firstRange; second; second = second->next)
        {
            if (isStrict ? first->start < second->end && second->start < first->end
                         : first->start <= second->end && second->start <= first->end)
                return true;
        }
    }
    return false;
}

} // namespace

ErrorCode CAllocationDriver::CheckCycleSpare(const CBasicBlock& block, uint32_t way) const
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const CBasicBlock* predecessor = block.GetPredecessor(way);
    int32_t spare = Main().GetBlockWord(predecessor->Id());
    if (spare == CParallelCopy::NO_SPARE && predecessor->GetPredecessorCount() > 0)
        spare = Main().GetBlockWord(predecessor->GetPredecessor(0)->Id());
    if (spare == CParallelCopy::NO_SPARE)
        return ErrorCode::Ok();
    // The register moves of the way in, one register each.
    CArray<std::pair<int32_t, int32_t>> moves;
    for (const CIRInstruction* marker : block.Markers())
    {
        const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
        if (marker->GetDestinationCount() == 0 || !merged || merged->registerClass != INTERVAL_CLASS::MAIN ||
            way >= marker->SourceSlots().size())
            continue;
        const CLiveInterval* source = intervals.GetInterval(marker->SourceSlots()[way].Register());
        if (!source || source->assigned == merged->assigned)
            continue;
        for (int32_t element = 0; element < merged->width; ++element)
            TARN_TRY_ALLOC(moves.Append({source->assigned + element, merged->assigned + element}));
    }
    // Moves whose destination nothing still reads go first; what stays is a cycle, which goes through the spare. The spare
    // may then hold nothing that any of the moves writes or reads.
    CArray<std::pair<int32_t, int32_t>> all;
    TARN_TRY_ALLOC(all.AppendRange(moves.Span()));
    for (bool removed = true; removed;)
    {
        removed = false;
        for (uint32_t index = 0; index < moves.Size(); ++index)
        {
            const int32_t destination = moves[index].second;
            const bool isRead =
                std::any_of(moves.begin(), moves.end(), [&](const auto& move) { return move.first == destination; });
            if (!isRead)
            {
                moves[index] = moves.Back();
                moves.Truncate(moves.Size() - 1);
                removed = true;
                break;
            }
        }
    }
    if (moves.IsEmpty())
        return ErrorCode::Ok();
    for (const auto& [from, to] : all)
    {
        if (from == spare || to == spare)
            return TARN_FAIL("the spare register of a copy cycle is one that the copies move");
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::CheckSlotsApart(std::span<CLiveInterval* const> memory) const
{
    CSplitWebTable& intervals = m_allocator.Intervals();
    const auto memorySize = static_cast<uint32_t>(memory.size());
    const uint32_t count = intervals.GetBaseCount() + intervals.GetAddedCount();
    // Values in memory that merges join share their slots on purpose; the components of that relation, by a root each.
    CArray<uint32_t> roots;
    TARN_TRY_ALLOC(roots.Resize(memorySize));
    for (uint32_t index = 0; index < roots.Size(); ++index)
        roots[index] = index;
    const auto find = [&](uint32_t index) {
        while (roots[index] != index)
            index = roots[index] = roots[roots[index]];
        return index;
    };
    // By register: its place in the list, or the list's size for a register not in memory. Where two intervals name one
    // register, the first holds, as a search of the list would find it.
    CArray<uint32_t> places;
    TARN_TRY_ALLOC(places.Assign(count, memorySize));
    for (uint32_t index = memorySize; index-- > 0;)
    {
        if (memory[index]->virtualRegister < count)
            places[memory[index]->virtualRegister] = index;
    }
    const auto indexOf = [&](uint32_t number) {
        if (number < count)
            return places[number];
        for (uint32_t index = 0; index < memorySize; ++index)
        {
            if (memory[index]->virtualRegister == number)
                return index;
        }
        return memorySize;
    };
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
    {
        if (!block)
            continue;
        for (const CIRInstruction* marker : block->Markers())
        {
            const uint32_t merged = indexOf(marker->DestinationSlots()[0].Register());
            if (merged == memorySize)
                continue;
            for (const SIROperand& source : marker->SourceSlots())
            {
                const uint32_t joined = indexOf(source.Register());
                if (joined != memorySize)
                    roots[find(joined)] = find(merged);
            }
        }
    }
    // Two values of different components in one slot at the same time would overwrite each other. In the order of their
    // first slots, a value's slots can only meet those of the values that start within them.
    const auto slotsEnd = [](const CLiveInterval& interval) {
        return int64_t{interval.assigned} + std::max<int32_t>(interval.width, 1);
    };
    CArray<uint32_t> bySlot;
    TARN_TRY_ALLOC(bySlot.Resize(memorySize));
    for (uint32_t index = 0; index < bySlot.Size(); ++index)
        bySlot[index] = index;
    std::sort(bySlot.begin(), bySlot.end(), [&](uint32_t left, uint32_t right) {
        return memory[left]->assigned < memory[right]->assigned ||
               (memory[left]->assigned == memory[right]->assigned && left < right);
    });
    for (uint32_t at = 0; at < bySlot.Size(); ++at)
    {
        for (uint32_t later = at + 1; later < bySlot.Size() && memory[bySlot[later]]->assigned < slotsEnd(*memory[bySlot[at]]);
             ++later)
        {
            const uint32_t first = std::min(bySlot[at], bySlot[later]);
            const uint32_t second = std::max(bySlot[at], bySlot[later]);
            // Values that merges join share a slot and meet only where one ends as the other begins. Two that live on
            // together, such as a merge's source still read after the merge, would overwrite each other there.
            const bool isJoined = find(first) == find(second);
            if (RangesOverlap(*memory[first], *memory[second], isJoined))
                return TARN_FAIL("two values in memory share a slot while both live");
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CAllocationDriver::CheckCopiesPlaceable(std::span<CLiveInterval* const> inMemory) const
{
    TARN_TRY(CheckSlotsApart(inMemory));
    CSplitWebTable& intervals = m_allocator.Intervals();
    const auto registerOf = [&](const SIROperand& operand) {
        const CLiveInterval* interval = intervals.GetInterval(operand.Register());
        return interval ? interval->assigned : CLiveInterval::NO_REGISTER;
    };
    for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
    {
        if (!block || block->Markers().IsEmpty())
            continue;
        // A merge of values in memory moves nothing: every way in must have left the value in the merge's slot. A later
        // merge may have moved a slot that an earlier one had joined.
        for (const CIRInstruction* marker : block->Markers())
        {
            const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
            if (!merged)
                continue;
            for (const SIROperand& source : marker->SourceSlots())
            {
                const CLiveInterval* joined = intervals.GetInterval(source.Register());
                const bool isInMemory = joined && joined->registerClass == INTERVAL_CLASS::MEMORY;
                if (merged->registerClass != INTERVAL_CLASS::MEMORY)
                {
                    // The copies into its registers would read the slot's number as a register.
                    if (isInMemory)
                        return TARN_FAIL("a merge into registers reads a value that a way left in memory");
                }
                else if (!isInMemory || joined->assigned != merged->assigned)
                    return TARN_FAIL("a merge of values in memory joins values of different slots");
                // A merge's copies are flag copies where it has no explicit destination and copies of general registers
                // where it has one, whichever file its value came to live in: a merge of flags put out into general
                // registers, or a merge of a flag put out that its ways bring back into the flag file, cannot be moved so.
                const bool copiesFlags = marker->GetDestinationCount() == 0;
                const bool livesInFlags = merged->registerClass == INTERVAL_CLASS::SECOND;
                if (merged->registerClass != INTERVAL_CLASS::MEMORY && copiesFlags != livesInFlags &&
                    registerOf(source) != merged->assigned)
                    return TARN_FAIL("a merge needs copies in the register file that its copies do not move");
            }
        }
        // Two merges into one register would leave it holding either value.
        std::bitset<CRegisterAssigner::MASK_REGISTERS> written;
        for (const CIRInstruction* marker : block->Markers())
        {
            const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
            if (!merged || merged->registerClass != INTERVAL_CLASS::MAIN || marker->GetDestinationCount() == 0)
                continue;
            for (int32_t element = 0; element < merged->width; ++element)
            {
                const int32_t number = merged->assigned + element;
                if (number < 0 || number >= static_cast<int32_t>(written.size()) || written.test(number))
                    return TARN_FAIL("two merges of a block write one register");
                written.set(number);
            }
        }
        const uint32_t index = m_graph.IndexOf(*block);
        for (uint32_t way = 0; way < block->GetPredecessorCount(); ++way)
        {
            const CBasicBlock* predecessor = block->GetPredecessor(way);
            TARN_TRY(CheckCycleSpare(*block, way));
            // A merge of a value written regardless of the mask copies it so too; on a way that some lanes only take, the
            // copy would land on what the other lanes hold there. A block put on an edge runs for that edge's lanes.
            const bool isWayOfSomeLanes =
                predecessor->GetSuccessorCount() > 1 || m_allocator.MayRunForSomeLanesOnly(*predecessor);
            for (const CIRInstruction* marker : block->Markers())
            {
                const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
                if (!isWayOfSomeLanes || !marker->IsNoMask() || !merged || merged->registerClass == INTERVAL_CLASS::MEMORY ||
                    way >= marker->SourceSlots().size())
                    continue;
                if (registerOf(marker->SourceSlots()[way]) != merged->assigned)
                    return TARN_FAIL("a merge copies for every lane on a way that some lanes only take");
            }
            if (predecessor->GetSuccessorCount() <= 1 || (index > 0 && m_graph.GetBlock(index - 1) == predecessor))
                continue;
            // Copies on this way would run on the predecessor's other ways as well.
            for (const CIRInstruction* marker : block->Markers())
            {
                const CLiveInterval* merged = intervals.GetInterval(marker->DestinationSlots()[0].Register());
                if (!merged || merged->registerClass == INTERVAL_CLASS::MEMORY || way >= marker->SourceSlots().size())
                    continue;
                if (registerOf(marker->SourceSlots()[way]) != merged->assigned)
                    return TARN_FAIL("a merge needs copies on an edge that cannot take a block of its own");
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
