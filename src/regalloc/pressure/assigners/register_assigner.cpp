/*
 * Tracks which intervals occupy the registers of one class as the allocator walks a function block
 * by block. An interval enters through CommitRegister, which activates it, and ExpireInterval
 * later either finishes it or parks it on the inactive list when the position falls in a hole
 * between its ranges. ResumeInactiveAtBlockStart brings parked intervals back or finishes them.
 * The use counts, the free and in-use totals and the two lists must change together, so they are
 * altered through the activate, deactivate, push and remove methods. Spill slots follow the same
 * protocol with an active list of their own and no counts.
 */
#include "regalloc/pressure/assigners/register_assigner.h"

#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/pressure/allocation_records.h"

namespace TARN
{

// The output is cleared first and set only after Initialize has succeeded, so on failure the
// caller holds null and never an assigner with half of its tables. The allocations sit in
// Initialize because a constructor could not return their status.
ErrorCode CRegisterAssigner::Create(const SAssignerServices& services, const SSetup& setup, bool createHistory,
                                    CRefPtr<CRegisterAssigner>& assigner)
{
    assigner.Reset();
    CRefPtr<CRegisterAssigner> made = MakeRef<CRegisterAssigner>(services, setup);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize(createHistory));
    assigner = std::move(made);
    return ErrorCode::Ok();
}

CRegisterAssigner::CRegisterAssigner(const SAssignerServices& services, const SSetup& setup)
    : m_services(services), m_next(setup.next), m_registerClass(setup.registerClass), m_registerCount(setup.registerCount),
      m_freeCount(setup.registerCount), m_roundRobin(setup.roundRobin), m_halfSelection(setup.halfSelection),
      m_roundRobinUntil(setup.roundRobin ? FREE_FOR_GOOD : SPositionPair{})
{
    m_primarySearch.owner = this;
    m_fallbackSearch.owner = this;
}

ErrorCode CRegisterAssigner::Initialize(bool createHistory)
{
    const uint32_t count = m_registerCount;
    TARN_TRY_ALLOC(m_useCount.Assign(count, 0));
    TARN_TRY_ALLOC(m_forbidden.Resize(count));
    TARN_TRY_ALLOC(m_freeUntil.Assign(count, FREE_FOR_GOOD));
    TARN_TRY_ALLOC(m_busyRanges.Assign(count, SBusyRanges{}));
    if (createHistory)
    {
        // The history only refines the choice: without it the assigner works as well.
        CRefPtr<CRegisterTypeHistory> history;
        if (CRegisterTypeHistory::Create(count, m_services.chains, m_inactiveHead, history).Succeeded())
            m_history = std::move(history);
    }
    return ErrorCode::Ok();
}

// Does not ask whether the registers are free: two intervals may share one, and its count then
// goes 0, 1, 2. The totals move only on the step from 0 to 1, so a shared register is counted
// once.
void CRegisterAssigner::Activate(CLiveInterval& interval)
{
    // An interval occupies its registers once however often it is activated.
    if (interval.activePrevious || m_activeHead == &interval)
        return;
    for (uint32_t index = 0; index < interval.width; ++index)
    {
        const uint32_t number = static_cast<uint32_t>(interval.assigned) + index;
        // With `assigned` at -1 the first number is UINT32_MAX and the loop stops here; going on
        // would wrap index 1 round to register 0. The interval still joins the active list.
        if (number >= m_useCount.Size())
            break;
        m_registerEnd = std::max(m_registerEnd, number + 1);
        if (m_useCount[number]++ == 0)
        {
            ++m_registersInUse;
            --m_freeCount;
            m_peakRegistersInUse = std::max(m_peakRegistersInUse, m_registersInUse);
        }
    }
    interval.activePrevious = nullptr;
    interval.activeNext = m_activeHead;
    if (m_activeHead)
        m_activeHead->activePrevious = &interval;
    m_activeHead = &interval;
    ++m_activeCount;
}

// The registers to release are worked out again from `assigned` and `width`, so neither may change
// while the interval is active. A register shared by two intervals becomes free only when the
// second one leaves and its count drops from 1 to 0.
void CRegisterAssigner::Deactivate(CLiveInterval& interval)
{
    // An interval that holds a register without occupying it (a merge's source given its merge's register) frees nothing.
    if (!interval.activePrevious && m_activeHead != &interval)
        return;
    for (uint32_t index = 0; index < interval.width; ++index)
    {
        const uint32_t number = static_cast<uint32_t>(interval.assigned) + index;
        if (number >= m_useCount.Size() || m_useCount[number] == 0)
            continue;
        if (--m_useCount[number] == 0)
        {
            ++m_freeCount;
            --m_registersInUse;
        }
    }
    if (interval.activePrevious)
        interval.activePrevious->activeNext = interval.activeNext;
    else
        m_activeHead = interval.activeNext;
    if (interval.activeNext)
        interval.activeNext->activePrevious = interval.activePrevious;
    // Cleared links, together with not being the head, are what marks an interval as off the list;
    // stale ones would make a later Activate return without occupying anything.
    interval.activePrevious = interval.activeNext = nullptr;
    --m_activeCount;
}

void CRegisterAssigner::PushInactive(CLiveInterval& interval)
{
    // Parking an interval twice would link the list into a circle.
    if (interval.inactivePrevious || m_inactiveHead == &interval)
        return;
    interval.inactivePrevious = nullptr;
    interval.inactiveNext = m_inactiveHead;
    if (m_inactiveHead)
        m_inactiveHead->inactivePrevious = &interval;
    m_inactiveHead = &interval;
    ++m_inactiveCount;
    interval.wasInactive = true;
}

void CRegisterAssigner::RemoveInactive(CLiveInterval& interval)
{
    if (!interval.inactivePrevious && m_inactiveHead != &interval)
        return;
    if (interval.inactivePrevious)
        interval.inactivePrevious->inactiveNext = interval.inactiveNext;
    else
        m_inactiveHead = interval.inactiveNext;
    if (interval.inactiveNext)
        interval.inactiveNext->inactivePrevious = interval.inactivePrevious;
    interval.inactivePrevious = interval.inactiveNext = nullptr;
    --m_inactiveCount;
    interval.wasInactive = true;
}

void CRegisterAssigner::CommitRegister(CLiveInterval& interval, int32_t first)
{
    // Must be set before Activate, which reads it to find the registers. An interval that is
    // already active has to be deactivated first, since Activate would return early and leave the
    // counts on its old registers.
    interval.assigned = first;
    interval.state = INTERVAL_STATE::ACTIVE;
    Activate(interval);
    if (m_history && m_history->HasFrame())
        m_history->RecordTypes(interval);
}

// Both ends of a range are inclusive, and an interval without ranges covers nothing.
bool CRegisterAssigner::Covers(const CLiveInterval& interval, SPositionPair position)
{
    for (const SLiveRange* range = interval.firstRange; range; range = range->next)
    {
        if (range->start <= position && position <= range->end)
            return true;
    }
    return false;
}

// Take ranges at positions 10 to 20 and 30 to 40. At 5 the interval has not started and stays
// active, at 15 it is covered and stays, at 25 it lies in the hole and is parked, and at 45 it is
// finished. The end test is strict, so an interval ending exactly at `position` is not finished
// yet.
void CRegisterAssigner::ExpireInterval(CLiveInterval& interval, SPositionPair position)
{
    const SPositionPair end = interval.End();
    if (end < position)
    {
        Deactivate(interval);
        interval.state = INTERVAL_STATE::DONE;
        // What the linked interval reserved for itself is free once both are done.
        const CLiveInterval* linked = interval.linked;
        if (m_registerClass != INTERVAL_CLASS::MEMORY && linked && linked->registerClass != INTERVAL_CLASS::MEMORY &&
            linked->candidate != CLiveInterval::NO_CANDIDATE)
        {
            for (uint32_t index = 0; index < linked->width; ++index)
                SetFreeUntil(static_cast<uint32_t>(linked->candidate) + index, FREE_FOR_GOOD);
        }
        return;
    }
    // A value that starts later keeps its registers: an instruction whose other destination started earlier, such as a
    // flag that both halves of a pair write, releases at that destination's start once this one is placed.
    const bool hasStarted = !interval.HasRange() || interval.firstRange->start <= position;
    if (hasStarted && !Covers(interval, position))
    {
        Deactivate(interval);
        PushInactive(interval);
        interval.state = INTERVAL_STATE::DONE;
    }
}

void CRegisterAssigner::ExpireActiveAtBlockStart(uint32_t blockId)
{
    const uint32_t start = blockId < m_services.blockStarts.Size() ? m_services.blockStarts[blockId].position : 0;
    // The last sub-position makes the whole start position count as passed: an interval that ends
    // at an earlier sub-position of it is finished, and one whose first range begins there counts
    // as started.
    const SPositionPair position = {start, SPositionPair::LAST_SUB_POSITION};
    for (CLiveInterval* interval = m_activeHead; interval;)
    {
        // Read before the call, because expiring an interval takes it off this list and clears its
        // links.
        CLiveInterval* next = interval->activeNext;
        ExpireInterval(*interval, position);
        interval = next;
    }
}

void CRegisterAssigner::ResumeInactiveAtBlockStart(uint32_t blockId)
{
    const SPositionPair start = blockId < m_services.blockStarts.Size() ? m_services.blockStarts[blockId] : SPositionPair{};
    for (CLiveInterval* interval = m_inactiveHead; interval;)
    {
        CLiveInterval* next = interval->inactiveNext;
        // Only the main positions are compared, so with a block starting at 40 an interval whose
        // last range ends anywhere in position 40 is finished, even if that range would cover the
        // start pair. One that ends later but does not cover the start stays parked.
        if (!interval->HasRange() || interval->lastRange->end.position <= start.position)
        {
            RemoveInactive(*interval);
            interval->state = INTERVAL_STATE::DONE;
        }
        else if (Covers(*interval, start))
        {
            // The two lists use separate links, so the interval can be on both for a moment.
            // Activation does not check that the registers are still free; whoever hands out a
            // parked interval's register must have ruled out an overlap.
            Activate(*interval);
            RemoveInactive(*interval);
            interval->state = INTERVAL_STATE::ACTIVE;
        }
        interval = next;
    }
}

ErrorCode CRegisterAssigner::RecordInactiveInHistory(uint32_t blockId)
{
    if (!m_history)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_history->PushFrame(blockId));
    // A push can succeed and still leave no frame; there is then nothing to record into, which is
    // not an error.
    if (!m_history->HasFrame())
        return ErrorCode::Ok();
    for (const CLiveInterval* interval = m_inactiveHead; interval; interval = interval->inactiveNext)
    {
        if (interval->wasInactive)
            m_history->RecordTypes(*interval);
    }
    return ErrorCode::Ok();
}

// Succeeds without making a table when there is no graph or fewer than two blocks, so callers must
// still expect GetBlockMatrix to return null. A table once made is not rebuilt here.
ErrorCode CRegisterAssigner::EnsureBlockMatrix()
{
    if (m_blockMatrix || !m_services.graph || m_services.graph->GetBlockCount() < 2)
        return ErrorCode::Ok();
    return CBlockDistanceTable::Create(*m_services.graph, m_blockMatrix);
}

ErrorCode CRegisterAssigner::CreateInterval(uint32_t width, CLiveInterval*& made)
{
    return CreateNumberedInterval(m_services.intervals, m_services.map, width, m_registerClass, made);
}

// Leaves `status` untouched, so the caller sees that no register was found, not a failure.
int32_t CRegisterAssigner::EvictForInterval(CLiveInterval&, ErrorCode&)
{
    return CLiveInterval::NO_REGISTER;
}

// Numbers beyond the table are ignored. For spill slots the table has no entries, so every call
// does nothing.
void CRegisterAssigner::SetFreeUntil(uint32_t number, SPositionPair until)
{
    if (number < m_freeUntil.Size())
        m_freeUntil[number] = until;
}

// Fails so that a class which does spill has to override it; the memory class overrides it to
// succeed with an empty copy.
ErrorCode CRegisterAssigner::CreateSpillCopy(const CLiveInterval&, const CLiveInterval&, CObjectPool&, CIRInstructionRef& copy)
{
    copy.Reset();
    return TARN_FAIL("a register class without a class below it");
}

ErrorCode CRegisterAssigner::CreateReloadCopy(const CLiveInterval&, const CLiveInterval&, const CIRInstruction&, CObjectPool&,
                                              CIRInstructionRef& copy)
{
    copy.Reset();
    return TARN_FAIL("a register class without a class below it");
}

ErrorCode CSpillSlotAssigner::Create(const SAssignerServices& services, CRefPtr<CSpillSlotAssigner>& assigner)
{
    assigner.Reset();
    CRefPtr<CSpillSlotAssigner> made = MakeRef<CSpillSlotAssigner>(services);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize(false));
    assigner = std::move(made);
    return ErrorCode::Ok();
}

// Uses the interval's ordinary active links but a separate head, so walks from the base class's
// `m_activeHead`, such as ExpireActiveAtBlockStart, do not meet intervals added here.
void CSpillSlotAssigner::Activate(CLiveInterval& interval)
{
    if (interval.activePrevious || m_slotActiveHead == &interval)
        return;
    interval.activePrevious = nullptr;
    interval.activeNext = m_slotActiveHead;
    if (m_slotActiveHead)
        m_slotActiveHead->activePrevious = &interval;
    m_slotActiveHead = &interval;
    ++m_slotActiveCount;
}

void CSpillSlotAssigner::Deactivate(CLiveInterval& interval)
{
    if (!interval.activePrevious && m_slotActiveHead != &interval)
        return;
    if (interval.activePrevious)
        interval.activePrevious->activeNext = interval.activeNext;
    else
        m_slotActiveHead = interval.activeNext;
    if (interval.activeNext)
        interval.activeNext->activePrevious = interval.activePrevious;
    interval.activePrevious = interval.activeNext = nullptr;
    --m_slotActiveCount;
}

ErrorCode CSpillSlotAssigner::CreateInterval(uint32_t width, CLiveInterval*& made)
{
    CRegisterMap& map = m_services.map;
    const uint32_t slot = map.GetNextSpillSlot();
    // A failed run rolls back, and the general allocator takes the program.
    if (slot + std::max(width, 1u) > g_cAddressableScratchSlots)
        return TARN_FAIL("the spilled values need more scratch slots than a scratch message can address");
    CLiveInterval* interval = nullptr;
    TARN_TRY(CRegisterAssigner::CreateInterval(width, interval));
    map.SetSpillSlotCount(map.GetSpillSlotCount() + std::max(width, 1u));
    interval->assigned = static_cast<int32_t>(slot);
    interval->state = INTERVAL_STATE::ACTIVE;
    Activate(*interval);
    if (CRegisterTypeHistory* history = GetHistory(); history && history->HasFrame())
        history->RecordTypes(*interval);
    made = interval;
    return ErrorCode::Ok();
}

} // namespace TARN
