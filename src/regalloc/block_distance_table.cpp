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
    TARN_TRY_ALLOC(m_distances.ReallocateExact(m_blockCount * m_blockCount));
    return ErrorCode::Ok();
}

uint32_t CBlockDistanceTable::GetDistance(uint32_t from, uint32_t to)
{
    if (!m_isComputed)
        Compute();
    return from < m_blockCount && to < m_blockCount ? At(from, to) : 0;
}

std::span<const uint32_t> CBlockDistanceTable::GetDistancesFrom(uint32_t from)
{
    if (!m_isComputed)
        Compute();
    if (from >= m_blockCount)
        return {};
    return std::span<const uint32_t>(m_distances.Data() + size_t{from} * m_blockCount, m_blockCount);
}

void CBlockDistanceTable::Compute()
{
    m_isComputed = true;
    // From the last block back, so that a successor's distances are known when its predecessors take them over.
    for (uint32_t index = m_blockCount; index-- > 0;)
    {
        const CBasicBlock& block = *m_graph.GetBlock(index);
        const uint32_t from = block.Id();
        const uint32_t step = block.Instructions().Size() + 1;
        if (from >= m_blockCount)
            continue;
        for (uint32_t successorIndex = block.GetSuccessorCount(); successorIndex-- > 0;)
        {
            const CBasicBlock& successor = *block.GetSuccessor(successorIndex);
            const uint32_t to = successor.Id();
            if (successor.Instructions().Size() == 0 || to >= m_blockCount)
                continue;
            At(from, to) = step;
            for (uint32_t other = 0; other < m_blockCount; ++other)
            {
                // A nearer way through this successor replaces a longer one found before.
                const uint32_t onward = At(to, other);
                if (other != from && onward != 0 && (At(from, other) == 0 || step + onward < At(from, other)))
                    At(from, other) = step + onward;
            }
        }
    }
}

} // namespace TARN
