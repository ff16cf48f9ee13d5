#include "regalloc/pressure/parallel_copy.h"

#include "ir/instruction.h"

namespace TARN
{

uint8_t SMoveAttributes::FlagByteOf(const CIRInstruction& instruction)
{
    return static_cast<uint8_t>(instruction.IsNoMask() ? INSTRUCTION_FLAG::NO_MASK : INSTRUCTION_FLAG{});
}

namespace
{

/// The half class of a move of two registers that joins two single moves, or nothing when their halves do not pair.
std::optional<uint32_t> JoinedHalfClass(uint32_t first, uint32_t second)
{
    if (first == 0 && second == 1)
        return 0;
    if (first == 2 && second == 3)
        return 2;
    return std::nullopt;
}

constexpr uint32_t PAIRED_MOVE_WIDTH = 16;

} // namespace

ErrorCode CParallelCopy::Initialize(uint32_t registerCount, uint32_t moveCount)
{
    m_registerCount = registerCount;
    m_moveLimit = moveCount;
    TARN_TRY_ALLOC(m_sources.ReallocateExact(moveCount));
    TARN_TRY_ALLOC(m_destinations.ReallocateExact(moveCount));
    TARN_TRY_ALLOC(m_ready.Reserve(moveCount));
    TARN_TRY_ALLOC(m_readCounts.ReallocateExact(registerCount));
    TARN_TRY_ALLOC(m_writeCounts.ReallocateExact(registerCount));
    TARN_TRY_ALLOC(m_writers.ReallocateExact(registerCount));
    TARN_TRY_ALLOC(m_pairPositions.ReallocateExact(registerCount));
    TARN_TRY_ALLOC(m_attributes.ReallocateExact(registerCount));
    Reset();
    return ErrorCode::Ok();
}

void CParallelCopy::Reset()
{
    m_moveCount = 0;
    m_ready.Clear();
    m_pending = {};
    m_spare = NO_SPARE;
    for (uint32_t number = 0; number < m_registerCount; ++number)
    {
        m_readCounts[number] = 0;
        m_writeCounts[number] = 0;
        m_writers[number] = DONE;
        m_pairPositions[number] = 0;
    }
}

ErrorCode CParallelCopy::AddMove(uint32_t source, uint32_t destination, uint8_t pairPosition, const SMoveAttributes& attributes)
{
    TARN_REQUIRE(source < m_registerCount && destination < m_registerCount && m_moveCount < m_moveLimit);
    // Two moves into one register would leave it holding either value.
    TARN_REQUIRE(m_writeCounts[destination] == 0);
    const uint32_t move = m_moveCount++;
    m_sources[move] = source;
    m_destinations[move] = destination;
    ++m_readCounts[source];
    ++m_writeCounts[destination];
    m_writers[destination] = move;
    m_pairPositions[destination] = pairPosition;
    m_attributes[destination] = attributes;
    return ErrorCode::Ok();
}

void CParallelCopy::MarkDone(uint32_t move)
{
    const uint32_t destination = m_destinations[move];
    --m_readCounts[m_sources[move]];
    --m_writeCounts[destination];
    m_writers[destination] = DONE;
    m_destinations[move] = DONE;
}

ErrorCode CParallelCopy::Sequentialize(CMoveEmitter& sink)
{
    // A move is ready when no other move still has to read its destination.
    m_ready.Clear();
    for (uint32_t move = 0; move < m_moveCount; ++move)
    {
        if (m_readCounts[m_destinations[move]] == 0)
            (void)m_ready.Append(move);
    }
    for (uint32_t next = 0; next < m_ready.Size(); ++next)
    {
        const uint32_t move = m_ready[next];
        const uint32_t source = m_sources[move];
        TARN_TRY(EmitWithPairing(sink, m_destinations[move], source));
        MarkDone(move);
        // Its source is free now: the move that writes it may go.
        const uint32_t writer = m_writers[source];
        if (m_readCounts[source] == 0 && m_writeCounts[source] == 1 && writer != DONE && m_sources[writer] != source)
            (void)m_ready.Append(writer);
    }
    TARN_TRY(FlushPending(sink));
    // What is left moves in cycles; a move of a register onto itself moves nothing.
    for (uint32_t move = 0; move < m_moveCount; ++move)
    {
        if (m_destinations[move] != DONE && m_destinations[move] != m_sources[move])
            TARN_TRY(BreakCycle(sink, move));
    }
    return ErrorCode::Ok();
}

ErrorCode CParallelCopy::EmitWithPairing(CMoveEmitter& sink, uint32_t destination, uint32_t source)
{
    if (m_pending.destination != DONE && destination == m_pending.destination + 1 && source == m_pending.source + 1 &&
        m_pairPositions[m_pending.destination] == 0 && m_pairPositions[destination] == 1)
    {
        const SMoveAttributes& first = m_attributes[m_pending.destination];
        if (const std::optional<uint32_t> half = JoinedHalfClass(first.halfClass, m_attributes[destination].halfClass))
        {
            SMoveAttributes joined = first;
            joined.halfClass = *half;
            joined.executionWidth = PAIRED_MOVE_WIDTH;
            const SPendingSingle pending = std::exchange(m_pending, {});
            return sink.EmitMove(pending.destination, pending.source, 2, joined);
        }
    }
    TARN_TRY(FlushPending(sink));
    m_pending = {destination, source};
    return ErrorCode::Ok();
}

ErrorCode CParallelCopy::FlushPending(CMoveEmitter& sink)
{
    if (m_pending.destination == DONE)
        return ErrorCode::Ok();
    const SPendingSingle pending = std::exchange(m_pending, {});
    return sink.EmitMove(pending.destination, pending.source, 1, m_attributes[pending.destination]);
}

ErrorCode CParallelCopy::BreakCycle(CMoveEmitter& sink, uint32_t move)
{
    // Without a spare register the cycle cannot be broken; moving through no register would corrupt every value in it.
    TARN_REQUIRE(m_spare != NO_SPARE && static_cast<uint32_t>(m_spare) < m_registerCount);
    const uint32_t spare = static_cast<uint32_t>(m_spare);
    // The value that `move` needs is saved first; then each move of the cycle takes its source before that source is
    // overwritten, and the cycle closes with the move out of the spare.
    uint32_t writer = m_writers[m_sources[move]];
    TARN_REQUIRE(writer != DONE);
    TARN_TRY(sink.EmitMove(spare, m_destinations[writer], 1, m_attributes[m_destinations[writer]]));
    while (writer != move)
    {
        const uint32_t destination = m_destinations[writer];
        const uint32_t source = m_sources[writer];
        TARN_TRY(sink.EmitMove(destination, source, 1, m_attributes[destination]));
        MarkDone(writer);
        writer = m_writers[source];
        TARN_REQUIRE(writer != DONE);
    }
    const uint32_t destination = m_destinations[move];
    TARN_TRY(sink.EmitMove(destination, spare, 1, m_attributes[destination]));
    MarkDone(move);
    return ErrorCode::Ok();
}

} // namespace TARN
