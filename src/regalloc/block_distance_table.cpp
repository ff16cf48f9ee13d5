#include "regalloc/block_distance_table.h"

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
                   m_reached.ReallocateExact(m_blockCount));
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

} // namespace TARN
