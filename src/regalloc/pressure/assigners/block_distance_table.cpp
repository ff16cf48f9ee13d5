#include "regalloc/pressure/assigners/block_distance_table.h"

#include <algorithm>
#include <functional>

namespace TARN
{

ErrorCode CBlockDistanceTable::Create(const CFlowGraph& graph, CRefPtr<CBlockDistanceTable>& table)
{
    table.Reset();
    CRefPtr<CBlockDistanceTable> made = MakeRef<CBlockDistanceTable>(graph);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    table = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CBlockDistanceTable::Initialize()
{
    m_blockCount = m_graph.GetBlockCount();
    TARN_TRY_ALLOC(m_orderOf.Assign(m_blockCount, NOT_READ) && m_stepOf.ReallocateExact(m_blockCount) &&
                   m_idAt.Assign(m_blockCount, NOT_READ) && m_firstSuccessor.ReallocateExact(m_blockCount + 1) &&
                   m_rows.ReallocateExact(m_blockCount) && m_hasRow.ReallocateExact(m_blockCount) &&
                   m_reached.ReallocateExact(m_blockCount) && m_givenOut.ReallocateExact(m_blockCount) &&
                   m_reachedForward.ReallocateExact(m_blockCount));
    return ErrorCode::Ok();
}

uint32_t CBlockDistanceTable::GetDistance(uint32_t from, uint32_t to)
{
    const std::span<const uint32_t> row = GetDistancesFrom(from);
    return to < row.size() ? row[to] : 0;
}

std::span<const uint32_t> CBlockDistanceTable::GetDistancesFrom(uint32_t from)
{
    if (!m_isRead && !ReadBlocks())
        m_isOutOfMemory = true;
    if (m_isOutOfMemory || from >= m_blockCount)
        return {};
    if (m_hasRow[from] == 0)
    {
        if (!FillRow(from, m_rows[from]))
        {
            m_isOutOfMemory = true;
            return {};
        }
        m_hasRow[from] = 1;
    }
    return m_rows[from].Span();
}

bool CBlockDistanceTable::ReadBlocks()
{
    m_isRead = true;
    m_successors.Clear();
    for (uint32_t index = 0; index < m_blockCount; ++index)
    {
        m_firstSuccessor[index] = m_successors.Size();
        const CBasicBlock* block = m_graph.GetBlock(index);
        if (!block || block->Id() >= m_blockCount)
            continue;
        m_idAt[index] = block->Id();
        m_orderOf[block->Id()] = index;
        m_stepOf[block->Id()] = block->Instructions().Size() + 1;
        for (uint32_t successorIndex = 0; successorIndex < block->GetSuccessorCount(); ++successorIndex)
        {
            const CBasicBlock& successor = *block->GetSuccessor(successorIndex);
            if (successor.Instructions().Size() != 0 && successor.Id() < m_blockCount && !m_successors.Append(successor.Id()))
                return false;
        }
    }
    m_firstSuccessor[m_blockCount] = m_successors.Size();
    return true;
}

bool CBlockDistanceTable::FillRow(uint32_t from, CArray<uint32_t>& row)
{
    row.Clear();
    if (!row.Resize(m_blockCount))
        return false;
    const uint32_t first = m_orderOf[from];
    if (first == NOT_READ)
        return true;
    // The table takes a successor's distances over only where the successor was filled first, later in the graph's order:
    // the ways that count go forward in the order, each block but the last one reached by such a way, and the last step
    // may go anywhere. The nearest way forward to each block is found in the order's own sequence.
    for (uint32_t index = first; index < m_blockCount; ++index)
    {
        if (m_idAt[index] != NOT_READ)
            m_reached[m_idAt[index]] = UINT32_MAX;
    }
    m_reached[from] = 0;
    for (uint32_t index = first; index < m_blockCount; ++index)
    {
        const uint32_t block = m_idAt[index];
        if (block == NOT_READ || m_reached[block] == UINT32_MAX)
            continue;
        const uint32_t onward = m_reached[block] + m_stepOf[block];
        for (uint32_t edge = m_firstSuccessor[index]; edge < m_firstSuccessor[index + 1]; ++edge)
        {
            const uint32_t to = m_successors[edge];
            // A block's distance to itself is only that of an edge from it to itself.
            if (to != from || block == from)
            {
                if (row[to] == 0 || onward < row[to])
                    row[to] = onward;
            }
            const uint32_t order = m_orderOf[to];
            if (order != NOT_READ && order > index && onward < m_reached[to])
                m_reached[to] = onward;
        }
    }
    return true;
}

bool CBlockDistanceTable::StartNearestWalk(uint32_t from)
{
    if (!m_isRead && !ReadBlocks())
        m_isOutOfMemory = true;
    m_ways.Clear();
    if (++m_walkStamp == 0)
    {
        for (uint32_t block = 0; block < m_blockCount; ++block)
            m_givenOut[block] = m_reachedForward[block] = 0;
        m_walkStamp = 1;
    }
    m_walkFrom = from;
    if (m_isOutOfMemory)
        return false;
    if (from >= m_blockCount || m_orderOf[from] == NOT_READ)
        return true;
    m_reachedForward[from] = m_walkStamp;
    if (!PushWaysOut(from, 0))
        m_isOutOfMemory = true;
    return !m_isOutOfMemory;
}

bool CBlockDistanceTable::PushWaysOut(uint32_t block, uint32_t reached)
{
    const uint32_t index = m_orderOf[block];
    const uint32_t onward = reached + m_stepOf[block];
    for (uint32_t edge = m_firstSuccessor[index]; edge < m_firstSuccessor[index + 1]; ++edge)
    {
        const uint32_t to = m_successors[edge];
        // The block's distance to itself is only that of an edge from it to itself.
        if (to == m_walkFrom && block != m_walkFrom)
            continue;
        const bool isForward = m_orderOf[to] != NOT_READ && m_orderOf[to] > index;
        if (!m_ways.Append(uint64_t{onward} << 32 | uint64_t{to} << 1 | uint64_t{isForward}))
            return false;
        std::push_heap(m_ways.begin(), m_ways.end(), std::greater<>());
    }
    return true;
}

bool CBlockDistanceTable::NextNearest(uint32_t& block, uint32_t& distance)
{
    while (!m_ways.IsEmpty())
    {
        std::pop_heap(m_ways.begin(), m_ways.end(), std::greater<>());
        const uint64_t way = m_ways.Back();
        m_ways.Truncate(m_ways.Size() - 1);
        const auto to = static_cast<uint32_t>(way >> 1 & 0x7FFFFFFF);
        const auto at = static_cast<uint32_t>(way >> 32);
        // Every way is taken nearest first, so the first to reach a block gives its distance, and the first forward one
        // the distance from which the table goes on beyond it.
        const bool isNew = m_givenOut[to] != m_walkStamp;
        m_givenOut[to] = m_walkStamp;
        if ((way & 1) != 0 && m_reachedForward[to] != m_walkStamp)
        {
            m_reachedForward[to] = m_walkStamp;
            if (!PushWaysOut(to, at))
            {
                m_isOutOfMemory = true;
                m_ways.Clear();
                return false;
            }
        }
        if (isNew)
        {
            block = to;
            distance = at;
            return true;
        }
    }
    return false;
}

} // namespace TARN
