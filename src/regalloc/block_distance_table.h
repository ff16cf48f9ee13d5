// How far apart the blocks of a function are, which the assigners weigh when they choose what to move.
#pragma once

#include "optimizer/analysis/flow_graph.h"
#include "support/containers/array.h"

#include <span>

namespace TARN
{

/// How far apart the blocks of a function are, in instructions along the forward edges: the distance from a block to a
/// block that it reaches, 0 where it reaches none.
class CBlockDistanceTable final : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(const CFlowGraph& graph, CRefPtr<CBlockDistanceTable>& table);
    explicit CBlockDistanceTable(const CFlowGraph& graph) : m_graph(graph) {}

    /// Between two block ids; 0 outside the table.
    uint32_t GetDistance(uint32_t from, uint32_t to);
    /// From one block id to every block id, for many look-ups from one block; empty outside the table.
    std::span<const uint32_t> GetDistancesFrom(uint32_t from);

private:
    [[nodiscard]] ErrorCode Initialize();
    void Compute();
    uint32_t& At(uint32_t from, uint32_t to) { return m_distances[from * m_blockCount + to]; }

    const CFlowGraph& m_graph;
    uint32_t m_blockCount = 0;
    CArray<uint32_t> m_distances;
    bool m_isComputed = false;
};

} // namespace TARN
