/*
 * Turns the points of an instrumentation block into short instruction sequences and queues them in
 * a compactor. The marker scan comes first: it finds the record's registers and the range, and it
 * edits the code, so it has to run before the compactor takes its copy. Points in the range are
 * then sorted, each one's slot is looked up, and the words are built by one encoder that is reset
 * for each instruction. Positions are instruction indexes, so the scanned code and the compactor's
 * copy must match one to one.
 */
#include "native/compaction/probe_patcher.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{

using enum INSTRUMENTATION_POINT_KIND;

namespace
{

/// Byte offset in the timestamp register.
constexpr uint32_t g_cAuxiliaryTime = 12;

/// The byte of the thread header, general register 0, from which a kind of point copies.
std::optional<uint32_t> HeaderOffsetOf(INSTRUMENTATION_POINT_KIND kind)
{
    // Callers also use the result as a test for header copies. They test the optional and not its
    // value, so an offset of 0 still counts.
    switch (kind)
    {
    case RESERVED_16: return 4 * g_cGroupIdDwords[0];
    case RESERVED_32: return 4 * g_cGroupIdDwords[1];
    case RESERVED_64: return 4 * g_cGroupIdDwords[2];
    default: return std::nullopt;
    }
}

} // namespace

bool CProbePatcher::FindMarkers(std::span<SNativeWord> code)
{
    for (uint32_t index = 0; index < code.size(); ++index)
    {
        SNativeWord& word = code[index];
        if (word.Opcode() != NATIVE_OPCODE::MOVE ||
            word.Get<NATIVE_FILE>(m_encoder.Layout().sources[0].file) != NATIVE_FILE::IMMEDIATE)
            continue;

        const auto marker = word.Get<PATCH_MARKER>(NATIVE_FIELD::IMMEDIATE);
        // The subtraction is unsigned, so one comparison checks both ends: 0xDEADBEE1 gives 1,
        // RANGE_START gives 3 and is too large, and an ordinary immediate of 0 wraps to
        // 0x21524120.
        const uint32_t named = static_cast<uint32_t>(marker) - static_cast<uint32_t>(PATCH_MARKER::FIRST_REGISTER);
        if (named < std::size(m_registers))
        {
            m_registers[named] = word.Get(NATIVE_FIELD::DESTINATION_REGISTER);
            word.Set(NATIVE_FIELD::IMMEDIATE, 0);
        }
        else if (marker == PATCH_MARKER::RANGE_START)
            m_start = index;
        else if (marker == PATCH_MARKER::RANGE_END)
            m_end = index;
    }
    // The third register may be missing. A point whose slot lies in it then makes InsertProbe
    // fail.
    return m_start && m_end && m_registers[0] && m_registers[1];
}

ErrorCode CProbePatcher::InsertPatchEntries(CInstructionCompactor& compactor, bool& isInserted)
{
    TARN_REQUIRE(m_block.IsPatched() && m_start && m_end);
    const uint32_t pointCount = m_block.HasWideSlots()
                                    ? std::min(m_block.GetPointCount(), SInstrumentationBlock::g_cMaxWidePoints)
                                    : m_block.GetPointCount();

    // Sorted by instruction, then by number.
    uint32_t points[SInstrumentationBlock::g_cMaxPoints];
    uint32_t count = 0;
    // An insertion sort in which points at the same instruction keep their number order. Points 0,
    // 1 and 2 at instructions 9, 4 and 9 end up as 1, 0, 2. The range includes its start and
    // excludes its end.
    for (uint32_t point = 0; point < pointCount; ++point)
    {
        const INSTRUMENTATION_POINT_KIND kind = m_block.pointKinds[point];
        const uint32_t instruction = m_block.pointInstructions[point];
        const bool hasProbe = kind == TIME || kind == AUX_TIME || kind == INCREMENT || HeaderOffsetOf(kind);
        if (!hasProbe || instruction < *m_start || instruction >= *m_end)
            continue;
        uint32_t place = count++;
        for (; place > 0 && m_block.pointInstructions[points[place - 1]] > instruction; --place)
            points[place] = points[place - 1];
        points[place] = point;
    }
    isInserted = count != 0;

    // The copies from the thread header stand in front of the range, last point first.
    for (uint32_t place = count; place-- > 0;)
    {
        if (HeaderOffsetOf(m_block.pointKinds[points[place]]))
            TARN_TRY(InsertProbe(compactor, points[place]));
    }
    // These probes go in after the header copies and in ascending order, so each one lands at the
    // end of the compactor's list.
    for (const uint32_t point : std::span(points, count))
    {
        if (!HeaderOffsetOf(m_block.pointKinds[point]))
            TARN_TRY(InsertProbe(compactor, point));
    }
    return ErrorCode::Ok();
}

ErrorCode CProbePatcher::InsertProbe(CInstructionCompactor& compactor, uint32_t point)
{
    const std::optional<SCell> slot = FindSlot(point);
    TARN_REQUIRE(slot);

    const INSTRUMENTATION_POINT_KIND kind = m_block.pointKinds[point];
    if (const std::optional<uint32_t> offset = HeaderOffsetOf(kind))
        return compactor.InsertBefore(*m_start, Move(*slot, CellAt(NATIVE_FILE::GENERAL, 0, *offset)));

    // A probe follows the instruction it measures, so it goes in front of the next one. The last
    // point allowed is at end - 1, which makes the end marker the next instruction, so there is
    // always one to insert before.
    const uint32_t next = m_block.pointInstructions[point] + 1;
    if (kind == INCREMENT)
        return compactor.InsertBefore(next, Increment(*slot));
    return InsertTimeProbe(compactor, next, *slot, kind == AUX_TIME);
}

/// A narrow slot takes the reading itself. A wide one adds up the time since the previous reading.
ErrorCode CProbePatcher::InsertTimeProbe(CInstructionCompactor& compactor, uint32_t before, SCell slot, bool isAuxiliary)
{
    const SCell now = CellAt(NATIVE_FILE::ARCHITECTURE, static_cast<uint32_t>(ARCHITECTURE_REGISTER::TIMESTAMP),
                             isAuxiliary ? g_cAuxiliaryTime : 0);
    if (!m_block.HasWideSlots())
        return compactor.InsertBefore(before, Move(slot, now));

    const SCell last = CellAt(NATIVE_FILE::GENERAL, *m_registers[0], 4 * (isAuxiliary ? g_cLastAuxTimeDword : g_cLastTimeDword));
    // The last reading doubles as scratch space, so the order of the three steps matters. With
    // last = 100, now = 130 and slot = 50, last becomes 30 and the slot 80; then last takes a
    // fresh reading. The time between the first and the third step is therefore not counted in any
    // interval.
    TARN_TRY(compactor.InsertBefore(before, Add(last, now, last, true)));
    TARN_TRY(compactor.InsertBefore(before, Add(slot, slot, last)));
    return compactor.InsertBefore(before, Move(last, now));
}

CProbePatcher::SCell CProbePatcher::CellAt(NATIVE_FILE file, uint32_t number, uint32_t byteOffset) const
{
    // Callers give bytes while a cell counts elements, so the same byte offset yields a different
    // element for wide and narrow slots. With a unit of 4 bytes, byte 12 is element 3.
    return {file, number, byteOffset / SubregisterUnit(SlotType())};
}

/// Nothing when no marker has named the slot's register.
std::optional<CProbePatcher::SCell> CProbePatcher::FindSlot(uint32_t point) const
{
    const std::optional<SRecordSlot> slot = m_block.FindSlot(point);
    if (!slot || !m_registers[slot->recordRegister])
        return std::nullopt;
    return SCell{NATIVE_FILE::GENERAL, *m_registers[slot->recordRegister], slot->element};
}

void CProbePatcher::Begin(NATIVE_OPCODE opcode, SCell destination, SCell source)
{
    // The encoder still holds the previous probe, so the reset has to come before any field is
    // set.
    m_encoder.Reset();
    m_encoder.SetOpcode(opcode);
    m_encoder.SetExecSize(1);
    // A probe writes its single element whichever channels are enabled at that point.
    m_encoder.SetMaskControl(true);
    m_encoder.SetDestination(destination.file, destination.number, destination.element, SlotType());
    m_encoder.SetSourceOperand(0, source.file, source.number, source.element, SlotType());
}

SNativeWord CProbePatcher::Move(SCell destination, SCell source)
{
    Begin(NATIVE_OPCODE::MOVE, destination, source);
    return m_encoder.Word();
}

SNativeWord CProbePatcher::Add(SCell destination, SCell first, SCell second, bool negateSecond)
{
    Begin(NATIVE_OPCODE::ADD, destination, first);
    m_encoder.SetSourceOperand(1, second.file, second.number, second.element, SlotType());
    m_encoder.SetSourceNegate(1, negateSecond);
    return m_encoder.Word();
}

SNativeWord CProbePatcher::Increment(SCell cell)
{
    // The cell is both destination and first source, so the count is updated in place.
    Begin(NATIVE_OPCODE::ADD, cell, cell);
    m_encoder.SetImmediateSource(1, 1, SlotType());
    return m_encoder.Word();
}

} // namespace TARN
