// How far apart the blocks of a function are, which the assigners weigh when they choose what to move.
#pragma once

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/containers/array.h"

#include <span>

namespace TARN
{

/// How far apart the blocks of a function are, in instructions along the forward edges: the distance from a block to a
/// block that it reaches, 0 where it reaches none.
///
/// The distances are those of a table filled from the last block of the graph's order back to the first, each block
/// taking over the distances of the successors filled before it: a successor that comes earlier in the order (a way back
/// round a loop) is reached, but the table does not look beyond it. The blocks are read when a distance is first asked;
/// the distances from one block are worked out when they are first asked, over the blocks as they were read.
class CBlockDistanceTable final : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(const CFlowGraph& graph, CRefPtr<CBlockDistanceTable>& table);
    explicit CBlockDistanceTable(const CFlowGraph& graph) : m_graph(graph) {}

    /// Between two block ids; 0 outside the table.
    uint32_t GetDistance(uint32_t from, uint32_t to);
    /// From one block id to every block id, for many look-ups from one block; empty outside the table or when out of
    /// memory.
    std::span<const uint32_t> GetDistancesFrom(uint32_t from);
    /// Whether a look-up ran out of memory, which then gave no distances.
    bool IsOutOfMemory() const { return m_isOutOfMemory; }
    /// Whether a look-up has read the blocks.
    bool HasReadBlocks() const { return m_isRead; }

    /// The blocks that one block reaches, in order of distance, nearest first, with the distances that the table holds:
    /// for a search that needs only the nearest few. One walk at a time; false when out of memory.
    [[nodiscard]] bool StartNearestWalk(uint32_t from);
    /// The next block of the walk and its distance; false when the walk has met every block that it reaches, or ran out
    /// of memory.
    bool NextNearest(uint32_t& block, uint32_t& distance);

private:
    static constexpr uint32_t NOT_READ = UINT32_MAX;

    [[nodiscard]] ErrorCode Initialize();
    /// Takes the blocks' lengths and successors as they stand; false when out of memory.
    bool ReadBlocks();
    /// The distances from one block, as the table would hold them; false when out of memory.
    bool FillRow(uint32_t from, CArray<uint32_t>& row);
    /// Puts the ways out of a block that the walk has reached along forward edges, at `reached` from its start.
    bool PushWaysOut(uint32_t block, uint32_t reached);

    const CFlowGraph& m_graph;
    uint32_t m_blockCount = 0;
    bool m_isRead = false;
    bool m_isOutOfMemory = false;
    /// By block id: where the block stands in the graph's order (`NOT_READ` for none), and its length plus one.
    CArray<uint32_t> m_orderOf;
    CArray<uint32_t> m_stepOf;
    /// By place in the graph's order: the block id (`NOT_READ` for none), and where its successors start in
    /// `m_successors` (one more entry at the end).
    CArray<uint32_t> m_idAt;
    CArray<uint32_t> m_firstSuccessor;
    /// The successors that the table counts: those with instructions, within the table.
    CArray<uint32_t> m_successors;
    /// By block id: the distances from it, once asked.
    CArray<CArray<uint32_t>> m_rows;
    CArray<uint8_t> m_hasRow;
    /// The nearest way found so far along the forward edges, while a row is filled.
    CArray<uint32_t> m_reached;
    /// The walk: its block, the ways still to take as a heap of (distance, block, whether the way goes forward in the
    /// graph's order), and by block id the walk's stamp where the block's distance was given out or where it was reached
    /// along forward edges.
    uint32_t m_walkFrom = 0;
    uint32_t m_walkStamp = 0;
    CArray<uint64_t> m_ways;
    CArray<uint32_t> m_givenOut;
    CArray<uint32_t> m_reachedForward;
};

} // namespace TARN
