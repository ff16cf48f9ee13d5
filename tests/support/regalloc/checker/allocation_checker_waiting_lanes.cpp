// Where the lanes that a block leaves out may wait while it runs, and which blocks run while they wait.
#include "tests/support/regalloc/checker/allocation_checker_class.h"

#include <algorithm>
#include <bit>
#include <deque>

namespace TARN::Test::Checking
{

namespace
{

/// A block before which no block runs with every lane: lanes may wait anywhere.
constexpr uint32_t ANYWHERE = UINT32_MAX;

/// The blocks at whose start no lane waits, whatever runs.
std::vector<bool> FindPlacesWhereNoLaneWaits(const SCheckedProgram& program, const SuccessorLists& successors)
{
    const auto count = static_cast<uint32_t>(successors.size());
    // Where a call comes back, its lanes go on together with the rest of the calling block: none waits there. Nor
    // does any wait at the start of the block that runs: the lanes that reach it run it together.
    std::vector<bool> isReturn(count, false);
    for (const SCheckedBlock& checked : program.blocks)
    {
        if (checked.returnsTo < count)
            isReturn[checked.returnsTo] = true;
    }
    // Nor at a block that only blocks whose lanes leave together lead to: the lanes that go there are all that run.
    std::vector<bool> isEnteredTogether(count, false);
    std::vector<bool> isEnteredApart(count, false);
    for (uint32_t block = 0; block < count; ++block)
    {
        for (const uint32_t successor : successors[block])
        {
            if (successor < count)
                (program.blocks[block].leavesTogether ? isEnteredTogether : isEnteredApart)[successor] = true;
        }
    }
    std::vector<bool> isWaitedAtByNone(count, false);
    for (uint32_t place = 0; place < count; ++place)
        isWaitedAtByNone[place] = isReturn[place] || (isEnteredTogether[place] && !isEnteredApart[place]);
    return isWaitedAtByNone;
}

/// The blocks that every lane runs together.
std::vector<bool> FindBlocksOfEveryLane(const SuccessorLists& successors, const CDominatorTree& dominators)
{
    const auto count = static_cast<uint32_t>(successors.size());
    // Every lane runs a block together when it lies outside loops and on every way to an end of the program: when it
    // dominates the last block that dominates every end.
    uint32_t endsMeet = CDominatorTree::NONE;
    for (const uint32_t block : dominators.Order())
    {
        if (successors[block].empty())
            endsMeet = endsMeet == CDominatorTree::NONE ? block : dominators.Meet(endsMeet, block);
    }
    const std::vector<bool> isOnCycle = FindBlocksOnCycles(successors);
    std::vector<bool> ofEveryLane(count, false);
    for (const uint32_t block : dominators.Order())
        ofEveryLane[block] = !isOnCycle[block] && (endsMeet == CDominatorTree::NONE || dominators.Dominates(block, endsMeet));
    return ofEveryLane;
}

std::vector<uint32_t> FindLastBlocksOfEveryLane(const CDominatorTree& dominators, const std::vector<bool>& ofEveryLane)
{
    const auto count = static_cast<uint32_t>(ofEveryLane.size());
    // The last block of every lane before each block, the nearest that dominates it; without one, lanes may wait
    // anywhere.
    std::vector<uint32_t> lastOfEveryLane(count, ANYWHERE);
    for (const uint32_t block : dominators.Order())
    {
        if (block == 0)
            continue;
        const uint32_t parent = dominators.Parent(block);
        lastOfEveryLane[block] = ofEveryLane[parent] ? parent : lastOfEveryLane[parent];
    }
    return lastOfEveryLane;
}

std::vector<std::vector<uint32_t>> FindLastBlocksReaching(const SuccessorLists& successors, const CDominatorTree& dominators,
                                                          const std::vector<bool>& ofEveryLane,
                                                          const std::vector<uint32_t>& lastOfEveryLane)
{
    const auto count = static_cast<uint32_t>(successors.size());
    // The lanes that a block leaves out may wait from the last block of every lane before it up to and including the
    // start of the next ones: for each block, the last blocks of every lane from which it lies so.
    std::vector<std::vector<uint32_t>> reachedFrom(count);
    std::vector<bool> isWalked(count, false);
    // Which walk last reached each block, one walk for each last block of every lane.
    std::vector<uint32_t> reachedBy(count, ANYWHERE);
    for (const uint32_t block : dominators.Order())
    {
        const uint32_t last = lastOfEveryLane[block];
        if (ofEveryLane[block] || last == ANYWHERE || isWalked[last])
            continue;
        isWalked[last] = true;
        std::vector<uint32_t> pending = {last};
        while (!pending.empty())
        {
            const uint32_t from = pending.back();
            pending.pop_back();
            for (const uint32_t successor : successors[from])
            {
                if (successor >= count || reachedBy[successor] == last)
                    continue;
                reachedBy[successor] = last;
                reachedFrom[successor].push_back(last);
                if (!ofEveryLane[successor])
                    pending.push_back(successor);
            }
        }
    }
    return reachedFrom;
}

} // namespace

std::vector<uint32_t> CChecker::LaneSuccessors(uint32_t block) const
{
    const SCheckedBlock& checked = m_program.blocks[block];
    if (checked.returnsTo != SCheckedBlock::NO_RETURN)
        return {checked.returnsTo};
    return checked.successors;
}

void CChecker::FindWaitingPlaces()
{
    const uint32_t count = static_cast<uint32_t>(m_program.blocks.size());
    m_waitingPlaces.assign(count, {});
    if (count == 0 || m_program.runsInOneLane)
        return;
    SuccessorLists successors(count);
    for (uint32_t block = 0; block < count; ++block)
        successors[block] = LaneSuccessors(block);
    const CDominatorTree dominators(successors);
    const std::vector<bool> isWaitedAtByNone = FindPlacesWhereNoLaneWaits(m_program, successors);
    const std::vector<bool> ofEveryLane = FindBlocksOfEveryLane(successors, dominators);
    const std::vector<uint32_t> lastOfEveryLane = FindLastBlocksOfEveryLane(dominators, ofEveryLane);
    const std::vector<std::vector<uint32_t>> reachedFrom =
        FindLastBlocksReaching(successors, dominators, ofEveryLane, lastOfEveryLane);
    const std::vector<std::vector<SBlockSpan>> waitsDuring = FindBlocksRunWhileLanesWait(successors);
    for (uint32_t place = 0; place < count; ++place)
    {
        if (!dominators.IsReached(place) || isWaitedAtByNone[place])
            continue;
        for (const auto& [first, end] : waitsDuring[place])
        {
            for (uint32_t block = first; block < end; ++block)
            {
                const uint32_t last = lastOfEveryLane[block];
                const std::vector<uint32_t>& lasts = reachedFrom[place];
                if (dominators.IsReached(block) && !ofEveryLane[block] &&
                    (last == ANYWHERE || std::find(lasts.begin(), lasts.end(), last) != lasts.end()))
                    m_waitingPlaces[block].push_back(place);
            }
        }
    }
    AddWaitingDuringRoutines();
}

std::vector<uint32_t> CChecker::RoutineBlocks(uint32_t call) const
{
    const uint32_t count = static_cast<uint32_t>(m_program.blocks.size());
    std::vector<bool> reached(count, false);
    std::vector<uint32_t> blocks;
    std::deque<uint32_t> pending(m_program.blocks[call].successors.begin(), m_program.blocks[call].successors.end());
    while (!pending.empty())
    {
        const uint32_t block = pending.front();
        pending.pop_front();
        if (block >= count || reached[block])
            continue;
        reached[block] = true;
        blocks.push_back(block);
        if (m_program.blocks[block].endsRoutine)
            continue;
        const std::vector<uint32_t> next = LaneSuccessors(block);
        pending.insert(pending.end(), next.begin(), next.end());
    }
    return blocks;
}

void CChecker::AddWaitingDuringRoutines()
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> calls;
    for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
    {
        if (m_program.blocks[block].returnsTo != SCheckedBlock::NO_RETURN)
            calls.emplace_back(block, RoutineBlocks(block));
    }
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const auto& [call, routine] : calls)
        {
            for (const uint32_t block : routine)
            {
                for (const uint32_t place : std::vector<uint32_t>(m_waitingPlaces[call]))
                {
                    std::vector<uint32_t>& places = m_waitingPlaces[block];
                    if (std::find(places.begin(), places.end(), place) == places.end())
                    {
                        places.push_back(place);
                        changed = true;
                    }
                }
            }
        }
    }
}

std::vector<std::vector<SBlockSpan>> CChecker::FindBlocksRunWhileLanesWait(const SuccessorLists& successors)
{
    const auto count = static_cast<uint32_t>(successors.size());
    // For each block, the earliest start of a loop that goes back from it, so that the earliest start of those that go
    // back from a span of blocks is the least over a span of this table: row k holds the least over 2^k blocks.
    std::vector<std::vector<uint32_t>> earliestStart = {std::vector<uint32_t>(count, UINT32_MAX)};
    for (uint32_t block = 0; block < count; ++block)
    {
        for (const uint32_t successor : successors[block])
        {
            if (successor <= block)
                earliestStart[0][block] = std::min(earliestStart[0][block], successor);
        }
    }
    for (uint32_t span = 2; span <= count; span *= 2)
    {
        const std::vector<uint32_t>& half = earliestStart.back();
        std::vector<uint32_t> row(count - span + 1);
        for (uint32_t block = 0; block + span <= count; ++block)
            row[block] = std::min(half[block], half[block + span / 2]);
        earliestStart.push_back(std::move(row));
    }
    const auto earliestIn = [&](uint32_t first, uint32_t end) {
        const auto level = static_cast<uint32_t>(std::bit_width(end - first) - 1);
        return std::min(earliestStart[level][first], earliestStart[level][end - (uint32_t{1} << level)]);
    };
    std::vector<std::vector<SBlockSpan>> waitsDuring(count);
    for (uint32_t from = 0; from < count; ++from)
    {
        for (const uint32_t target : successors[from])
        {
            if (target <= from || target >= count)
                continue;
            // The blocks from `start` on run, and a loop that goes back from one of them or from the branch's own
            // block runs again from its start.
            uint32_t start = from + 1;
            for (uint32_t earliestEnd = from;;)
            {
                const uint32_t loopStart = earliestIn(earliestEnd, target);
                if (loopStart >= start)
                    break;
                start = earliestEnd = loopStart;
            }
            waitsDuring[target].push_back({start, target});
        }
    }
    // The spans that reach one target, joined where they overlap.
    for (std::vector<SBlockSpan>& spans : waitsDuring)
    {
        std::sort(spans.begin(), spans.end());
        std::vector<SBlockSpan> joined;
        for (const SBlockSpan& span : spans)
        {
            if (!joined.empty() && span.first <= joined.back().end)
                joined.back().end = std::max(joined.back().end, span.end);
            else
                joined.push_back(span);
        }
        spans = std::move(joined);
    }
    return waitsDuring;
}

} // namespace TARN::Test::Checking
