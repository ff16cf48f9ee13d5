#include "regalloc/pressure/intervals/pressure_interval_client.h"

namespace TARN
{

ErrorCode CPressureIntervalClient::Find(uint32_t number, CLiveInterval*& interval) const
{
    interval = m_intervals.GetInterval(number);
    return TARN_CHECK(interval != nullptr);
}

ErrorCode CPressureIntervalClient::MergeRange(uint32_t number, SPositionPair start, SPositionPair end)
{
    CLiveInterval* interval = nullptr;
    TARN_TRY(Find(number, interval));
    TARN_TRY_ALLOC(m_intervals.MergeRange(*interval, start, end));
    return ErrorCode::Ok();
}

ErrorCode CPressureIntervalClient::AddLiveRange(uint32_t number, SPositionPair start, SPositionPair end)
{
    // A register beyond the table has no interval to extend; the walk meets it again at its operands, which fail.
    CLiveInterval* interval = m_intervals.GetInterval(number);
    return ErrorCode::Allocated(!interval || m_intervals.AddRange(*interval, start, end));
}

ErrorCode CPressureIntervalClient::AddDefinition(const SDefinition& definition, CSparseIndexSet* live)
{
    if (live)
        live->Remove(definition.number);
    CLiveInterval* interval = nullptr;
    TARN_TRY(Find(definition.number, interval));
    if (definition.width != 0)
        TARN_TRY_ALLOC(m_intervals.TrimRangeAtDefinition(*interval, definition.noPointRange, definition.position));
    interval->width = static_cast<uint8_t>(definition.width);
    interval->registerClass = definition.registerClass;
    interval->definitionFlag = definition.definitionFlag;
    interval->virtualRegister = definition.number;
    AlignEvenRun(*interval);
    if (!definition.links || !interval->HasRange())
        return ErrorCode::Ok();
    // A value that a block-entry merge defines is placed with the merge's sources, not as a definition of its own.
    const CIRInstruction* defining = m_chains.GetDefinition(definition.number);
    if (defining && defining->Opcode() != IR_OPCODE::PHI && defining->Opcode() != IR_OPCODE::PHI_FLAG)
        LinkInterval(*interval);
    return ErrorCode::Ok();
}

SPositionPair CPressureIntervalClient::GetBlockEnd(uint32_t blockId) const
{
    return m_blockEnds.GetAt(blockId);
}

ErrorCode CPressureIntervalClient::AddUse(uint32_t number, SPositionPair blockStart, SPositionPair position,
                                          CSparseIndexSet* live)
{
    if (live)
        TARN_TRY_ALLOC(live->Insert(number));
    CLiveInterval* interval = nullptr;
    TARN_TRY(Find(number, interval));
    TARN_TRY_ALLOC(m_intervals.AddRange(*interval, blockStart, position));
    return ErrorCode::Ok();
}

ErrorCode CPressureIntervalClient::NoteDestinationless(const CIRInstruction& instruction, SPositionPair position)
{
    // Without its entry the instruction would later be read at position (0, 0), before the whole function.
    TARN_TRY_ALLOC(m_destinationlessPositions.Insert(&instruction, position));
    return ErrorCode::Ok();
}

std::optional<SPositionPair> CPressureIntervalClient::FindDestinationlessPosition(const CIRInstruction& instruction) const
{
    if (const SPositionPair* position = m_destinationlessPositions.Find(&instruction))
        return *position;
    return std::nullopt;
}

SPositionPair CPressureIntervalClient::GetInstructionPosition(const CIRInstruction& instruction) const
{
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (!destination.IsPresent())
            continue;
        const CLiveInterval* interval = m_intervals.GetInterval(destination.Register());
        return interval ? interval->Start() : SPositionPair{};
    }
    // The walk records the position of every instruction that writes nothing, whether or not it has destination slots.
    return FindDestinationlessPosition(instruction).value_or(SPositionPair{});
}

void CPressureIntervalClient::NoteExtraDestination(const CIRInstruction& instruction, uint32_t number)
{
    CLiveInterval* interval = m_intervals.GetInterval(number);
    if (!interval)
        return;
    // The four channel groups pair up into the two halves of a wide instruction.
    const uint32_t group = instruction.ChannelGroup();
    if (group <= 1)
        interval->halfClass = HALF_CLASS::FIRST_PAIR;
    else if (group <= 3)
        interval->halfClass = HALF_CLASS::SECOND_PAIR;
}

ErrorCode CPressureIntervalClient::ResetBlockPositions(uint32_t blockCount, uint32_t instructionCount)
{
    m_blockStarts.Clear();
    ++m_blockStartsStamp;
    m_blockEnds.Clear();
    m_positionChanges.Clear();
    m_holdsEveryPositionChange = false;
    // Room for a change of each pair of every block and as many again: setting a pair never allocates.
    TARN_TRY_ALLOC(m_positionChanges.Reserve(4 * blockCount + 16));
    TARN_TRY_ALLOC(m_blockStarts.ReallocateExact(blockCount));
    TARN_TRY_ALLOC(m_blockEnds.ReallocateExact(blockCount));
    // Buckets for the function's length: every lookup of a reader's position would otherwise walk a long chain.
    m_destinationlessPositions = CHashMap<const CIRInstruction*, SPositionPair>(instructionCount);
    return ErrorCode::Ok();
}

ErrorCode CPressureIntervalClient::SetBlockStart(uint32_t blockId, SPositionPair pair)
{
    // A block whose pair could not be kept would be read at (0, 0) later: that is running out of memory, not success.
    ++m_blockStartsStamp;
    NotePositionChange(blockId);
    TARN_TRY_ALLOC(m_blockStarts.Set(blockId, pair));
    return ErrorCode::Ok();
}

ErrorCode CPressureIntervalClient::SetBlockEnd(uint32_t blockId, SPositionPair pair)
{
    NotePositionChange(blockId);
    TARN_TRY_ALLOC(m_blockEnds.Set(blockId, pair));
    return ErrorCode::Ok();
}

void CPressureIntervalClient::NotePositionChange(uint32_t blockId)
{
    // A full list tells no more than that everything may have changed.
    if (!m_holdsEveryPositionChange)
        return;
    if (m_positionChanges.Size() == m_positionChanges.Capacity())
    {
        m_positionChanges.Clear();
        m_holdsEveryPositionChange = false;
        return;
    }
    // Within the room reserved.
    static_cast<void>(m_positionChanges.Append(blockId));
}

void CPressureIntervalClient::ClearPositionChanges()
{
    m_positionChanges.Clear();
    m_holdsEveryPositionChange = true;
}

void CPressureIntervalClient::LinkInterval(CLiveInterval& interval)
{
    // Linking an interval a second time would make the list run in a circle.
    if (interval.isOnDefinedList)
        return;
    interval.nextDefined = m_firstDefined;
    interval.isOnDefinedList = true;
    m_firstDefined = &interval;
}

void CPressureIntervalClient::NoteMarker(const CIRInstruction& marker)
{
    if (m_affinity)
        m_affinity->CountMarkerEdges(marker);
}

void CPressureIntervalClient::NoteTiedCopy(const CIRInstruction& instruction)
{
    if (m_affinity)
        m_affinity->CountCopyEdges(instruction);
}

} // namespace TARN
