// Which live intervals of a function are copies of which: through block-entry merges, moves and instructions whose
// destination elements copy source elements. Placement gives the two ends of an edge the same registers where it can. The
// edges are counted while the intervals are built and filled afterwards, block by block; the graph also collects the
// intervals that must sit at the top of the register file.
#pragma once

#include "ir/instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "support/containers/array.h"
#include "support/containers/linked_list.h"

#include <span>

namespace TARN
{

enum class AFFINITY_KIND : uint32_t
{
    PLAIN = 0,
    /// The destination element takes over a partial or tied source element.
    ELEMENT = 4,
    /// Placement groups still follow it; the affinity choice does not.
    IGNORED = 8,
};

struct SAffinityEdge
{
    CLiveInterval* source = nullptr;
    CLiveInterval* destination = nullptr;
    uint8_t sourceOffset = 0;
    uint8_t destinationOffset = 0;
    float weight = 0.0f;
    AFFINITY_KIND kind = AFFINITY_KIND::PLAIN;
};

/// A copy or an instruction whose destination elements copy source elements: its ends want the same registers.
bool IsMoveAffinityCopy(const CIRInstruction& instruction);

class CMoveAffinityGraph final : public CRefCounted
{
public:
    /// A block-entry merge weighs more than a copy: leaving it unjoined costs a move on every incoming edge.
    static constexpr float MARKER_WEIGHT = 10.0f;

    /// `topPlaced` is the allocator's list of intervals that go to the top of the register file.
    CMoveAffinityGraph(const CSplitWebTable& intervals, CLinkedList<CLiveInterval*>& topPlaced)
        : m_intervals(intervals), m_topPlaced(topPlaced)
    {
    }

    /// Counting, while the intervals are built: the edges that a block-entry merge or a copy will add.
    void CountMarkerEdges(const CIRInstruction& marker);
    void CountCopyEdges(const CIRInstruction& instruction);

    /// Makes the arrays as large as the counts say; the edges filled before are dropped.
    [[nodiscard]] ErrorCode AllocateArrays();
    /// Fills the edges of every block of the function, in the order of the block ids.
    [[nodiscard]] ErrorCode FillAffinityGraph(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode FillBlock(const CBasicBlock& block);
    [[nodiscard]] ErrorCode AddMarkerEdges(const CIRInstruction& marker);
    [[nodiscard]] ErrorCode AddCopyEdges(const CIRInstruction& instruction);

    std::span<const SAffinityEdge> Edges() const { return {m_edges.Data(), m_edgeCount}; }
    SAffinityEdge& Edge(uint32_t number) { return m_edges[number]; }
    /// The numbers of the edges that leave or reach an interval, in the order they were added.
    std::span<const uint32_t> OutEdges(const CLiveInterval& interval) const { return Slice(m_outIndex, interval.outEdges); }
    std::span<const uint32_t> InEdges(const CLiveInterval& interval) const { return Slice(m_inIndex, interval.inEdges); }
    uint32_t GetEdgeTotal() const { return m_edgeTotal; }

    /// Empties the arrays at the end of a function; the counts start again from zero.
    void Clear();

private:
    static std::span<const uint32_t> Slice(const CArray<uint32_t>& index, const SEdgeSlice& slice);
    CLiveInterval* IntervalOf(const SIROperand& operand) const;
    void CountEdge(CLiveInterval& source, CLiveInterval& destination);
    [[nodiscard]] ErrorCode AddEdge(const SAffinityEdge& edge);
    bool HasEdgeTo(const CLiveInterval& source, const CLiveInterval& destination) const;
    /// Whether the source already copies into another interval that lives somewhere within the destination's span.
    bool FeedsOverlappingInterval(const CLiveInterval& source, const CLiveInterval& destination) const;
    [[nodiscard]] ErrorCode NoteTopPlacement(const CIRInstruction& instruction);

    const CSplitWebTable& m_intervals;
    CLinkedList<CLiveInterval*>& m_topPlaced;
    CArray<SAffinityEdge> m_edges;
    CArray<uint32_t> m_outIndex;
    CArray<uint32_t> m_inIndex;
    uint32_t m_edgeCount = 0;
    uint32_t m_edgeTotal = 0;
    uint32_t m_outNext = 0;
    uint32_t m_outTotal = 0;
    uint32_t m_inNext = 0;
    uint32_t m_inTotal = 0;
};

} // namespace TARN
