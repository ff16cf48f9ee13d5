/*
 * Remembers which lane-group code wrote each register and turns that, with the inactive intervals,
 * into the start registers an interval must avoid. PushFrame opens a frame of records for a block,
 * RecordTypes adds an assigned interval to the current frame, and PrepareForBlock pops a frame
 * after folding it into the one below. The type queries read the current frame alone.
 * ForbidTypeConflicts or MarkInactiveOverlaps has to run before IsForbidden, which judges by the
 * bits and the examined interval they set.
 */
#include "regalloc/register_type_history.h"

#include "ir/instruction.h"
#include "ir/lanes/lane_group.h"

namespace TARN
{

namespace
{

constexpr uint32_t ALL_LANES = static_cast<uint32_t>(LANE_GROUP::ALL);

/// A write of every lane is stored as mixed: it matches no other write.
uint8_t StoredCode(uint32_t code)
{
    return code == ALL_LANES ? CRegisterTypeHistory::MIXED : static_cast<uint8_t>(code);
}

} // namespace

ErrorCode CRegisterTypeHistory::Create(uint32_t registerCount, const CDefUseChains& chains, CLiveInterval* const& inactiveHead,
                                       CRefPtr<CRegisterTypeHistory>& history)
{
    // Cleared first and set last, so a failure leaves the caller with null rather than a half-made
    // history.
    history.Reset();
    CRefPtr<CRegisterTypeHistory> made = MakeRef<CRegisterTypeHistory>(registerCount, chains, inactiveHead);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    history = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CRegisterTypeHistory::Initialize()
{
    TARN_TRY_ALLOC(m_forbidden.Resize(m_registerCount));
    return ErrorCode::Ok();
}

bool CRegisterTypeHistory::CodesConflict(uint32_t a, uint32_t b)
{
    // A write of every lane conflicts even with 0, the code of an element without a known write.
    // Otherwise 0 conflicts with nothing, and two nonzero codes conflict when they differ.
    return a == ALL_LANES || b == ALL_LANES || (a != 0 && b != 0 && a != b);
}

bool CRegisterTypeHistory::PushFrame(uint32_t blockId)
{
    if (m_current && m_current->blockId == blockId)
        return true;
    CRefPtr<SFrame> frame = MakeRef<SFrame>();
    // m_current changes after the allocations have succeeded, so on failure the previous frame
    // stays current.
    if (!frame || !frame->records.Assign(m_registerCount, UNKNOWN) || !m_frames.Append(frame))
        return false;
    frame->blockId = blockId;
    m_current = std::move(frame);
    return true;
}

void CRegisterTypeHistory::MergeTypeFrame(SFrame& into, const SFrame& from)
{
    if (into.records.Size() != from.records.Size())
        return;
    for (uint32_t number = 0; number < into.records.Size(); ++number)
    {
        const uint8_t known = from.records[number];
        uint8_t& record = into.records[number];
        if (known == UNKNOWN)
            continue;
        if (record == UNKNOWN)
            record = known;
        else if (record != known)
            record = MIXED;
    }
}

void CRegisterTypeHistory::PrepareForBlock(uint32_t blockId)
{
    // If the top frame is not this block's, no frame is current: RecordTypes then does nothing and
    // GetRecord answers UNKNOWN.
    m_current.Reset();
    if (m_frames.IsEmpty() || m_frames.Back()->blockId != blockId)
        return;
    CRefPtr<SFrame> popped = m_frames.PopBack();
    // The frame below takes the records as they stand at the pop; what RecordTypes adds to the
    // popped frame afterwards does not reach it.
    if (!m_frames.IsEmpty())
        MergeTypeFrame(*m_frames.Back(), *popped);
    m_current = std::move(popped);
}

void CRegisterTypeHistory::MarkTopFrameMixed(uint32_t first, uint32_t count)
{
    // The top of the stack is not always the current frame: after a pop in PrepareForBlock it is
    // the one below.
    if (m_frames.IsEmpty())
        return;
    CArray<uint8_t>& records = m_frames.Back()->records;
    for (uint32_t number = first; number < first + count && number < records.Size(); ++number)
        records[number] = MIXED;
}

uint8_t CRegisterTypeHistory::GetRecord(uint32_t number) const
{
    return m_current && number < m_current->records.Size() ? m_current->records[number] : UNKNOWN;
}

bool CRegisterTypeHistory::HasDefinition(const CLiveInterval& interval) const
{
    return m_chains.GetDefinition(interval.virtualRegister) != nullptr;
}

uint32_t CRegisterTypeHistory::ElementCode(const CLiveInterval& interval, uint32_t element) const
{
    const CIRInstruction* definition = m_chains.GetDefinition(interval.virtualRegister);
    if (!definition)
        return 0;
    // The first destination that is the interval's register decides; 0 stands for no definition or
    // no such destination.
    for (uint32_t index = 0; index < definition->GetDestinationSlotCount(); ++index)
    {
        if (definition->Destination(index).IsRegister(interval.virtualRegister))
            return static_cast<uint32_t>(definition->GetExecutionGroupCode(index, element));
    }
    return 0;
}

void CRegisterTypeHistory::RecordTypes(const CLiveInterval& interval)
{
    if (!m_current || interval.assigned < 0)
        return;
    for (uint32_t element = 0; element < interval.width; ++element)
    {
        const uint32_t number = static_cast<uint32_t>(interval.assigned) + element;
        if (number >= m_current->records.Size())
            break;
        const uint8_t code = StoredCode(ElementCode(interval, element));
        uint8_t& record = m_current->records[number];
        // MIXED is final: a later code either differs and sets it again or is MIXED itself.
        if (record == UNKNOWN)
            record = code;
        else if (record != code)
            record = MIXED;
    }
}

bool CRegisterTypeHistory::HasKnownType(uint32_t first, uint32_t count) const
{
    for (uint32_t number = first; number < first + count; ++number)
    {
        const uint8_t record = GetRecord(number);
        if (record != UNKNOWN && record != MIXED && record != 0)
            return true;
    }
    return false;
}

bool CRegisterTypeHistory::TypesConflict(const CLiveInterval& interval, uint32_t first) const
{
    for (uint32_t element = 0; element < interval.width; ++element)
    {
        const uint8_t record = GetRecord(first + element);
        // Mixed records pass here, while TypesMatch turns them away from an element with a single
        // lane-group code.
        if (record != UNKNOWN && record != MIXED && record != StoredCode(ElementCode(interval, element)))
            return true;
    }
    return false;
}

bool CRegisterTypeHistory::TypesMatch(const CLiveInterval& interval, uint32_t first) const
{
    // Without a definition nothing matches, so IsForbidden refuses every start while such an
    // interval is the examined one.
    if (!HasDefinition(interval))
        return false;
    for (uint32_t element = 0; element < interval.width; ++element)
    {
        const uint8_t record = GetRecord(first + element);
        if (record != UNKNOWN && record != StoredCode(ElementCode(interval, element)))
            return false;
    }
    return true;
}

void CRegisterTypeHistory::Forbid(int64_t number)
{
    if (number >= 0 && number < m_forbidden.Size())
        m_forbidden.Assign(static_cast<uint32_t>(number), true);
}

void CRegisterTypeHistory::ForbidTypeConflicts(const CLiveInterval& interval)
{
    m_forbidden.ClearAll();
    // IsForbidden reads the interval through this pointer, so it must stay alive until the next
    // call here or to MarkInactiveOverlaps.
    m_examined = &interval;
    for (const CLiveInterval* inactive = m_inactiveHead; inactive; inactive = inactive->inactiveNext)
    {
        if (!inactive->wasInactive || inactive->assigned < 0)
            continue;
        for (uint32_t element = 0; element < inactive->width; ++element)
        {
            const uint32_t held = ElementCode(*inactive, element);
            // The number forbidden is a start, not the shared register. With an inactive interval
            // at 10, its element 1 holds register 11; if own element 2 conflicts with it, start 9
            // is forbidden, since 9 + 2 = 11.
            for (uint32_t own = 0; own < interval.width; ++own)
            {
                // Placed at assigned - own, the interval's element `own` would share a register with `element`.
                if (static_cast<uint32_t>(inactive->assigned) >= own && CodesConflict(held, ElementCode(interval, own)))
                    Forbid(int64_t{inactive->assigned} - own + element);
            }
        }
    }
}

void CRegisterTypeHistory::MarkInactiveOverlaps(uint32_t width)
{
    m_examined = nullptr;
    if (m_inactiveHead)
        m_forbidden.ClearAll();
    if (width == 0)
        return;
    for (const CLiveInterval* inactive = m_inactiveHead; inactive; inactive = inactive->inactiveNext)
    {
        if (inactive->assigned < 0)
            continue;
        // Types play no part here. An inactive interval of width 2 at 5 forbids a width of 3 the
        // starts 5, 4 and 3 through element 0 and 6, 5 and 4 through element 1, so 3 to 6
        // together.
        for (uint32_t element = 0; element < inactive->width; ++element)
        {
            for (uint32_t offset = 0; offset < width && offset <= static_cast<uint32_t>(inactive->assigned); ++offset)
                Forbid(int64_t{inactive->assigned} - offset + element);
        }
    }
}

bool CRegisterTypeHistory::IsForbidden(uint32_t first) const
{
    if (m_examined && !TypesMatch(*m_examined, first))
        return true;
    return m_forbidden.Test(first);
}

} // namespace TARN
