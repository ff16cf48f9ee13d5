/*
 * Builds the graph of copies between live intervals in two passes that have to agree. Counting
 * raises the slice capacities kept in the intervals and the totals; AllocateArrays sizes the
 * arrays from those totals; the fill then walks the blocks and stores the edges. An edge sits once
 * in the edge array, and its number goes into a slice of its source and a slice of its
 * destination. Counting may reserve more than the fill uses, because the fill drops repeats, but
 * an edge beyond the count makes the fill fail. The same walk collects the intervals bound to top
 * or special registers.
 */
#include "regalloc/pressure/intervals/move_affinity_graph.h"

#include "ir/kind.h"
#include "ir/opcode_groups.h"

namespace TARN
{

namespace
{

/// A source element that a destination element copies, where placing the two together saves the copy: the first element
/// of either end, since the later elements follow from the first.
bool IsAffineElement(uint32_t element, const SOperandTie& tie)
{
    // With destination elements 0 to 3 copying source elements 0 to 3, element 0 alone passes.
    // Element 2 copying source offset 0 passes too, as does element 0 copying source offset 3;
    // element 1 copying offset 1 does not.
    return tie && (element == 0 || tie.offset == 0);
}

bool RangesMeet(const CLiveInterval& interval, SPositionPair start, SPositionPair end)
{
    for (const SLiveRange* range = interval.firstRange; range; range = range->next)
    {
        // Both ends of a range are included, so ranges that share a single position meet.
        if (range->start <= end && start <= range->end)
            return true;
    }
    return false;
}

} // namespace

bool IsMoveAffinityCopy(const CIRInstruction& instruction)
{
    const IR_OPCODE opcode = instruction.Opcode();
    return opcode == IR_OPCODE::COPY || opcode == IR_OPCODE::COPY_FLAG || instruction.CopiesElements();
}

std::span<const uint32_t> CMoveAffinityGraph::Slice(const CArray<uint32_t>& index, const SEdgeSlice& slice)
{
    // An interval without a stored edge still has the NOT_TAKEN mark as its first index, which
    // must not be added to the data pointer. Otherwise the span covers the entries filled so far,
    // not the whole capacity.
    if (slice.first == SEdgeSlice::NOT_TAKEN)
        return {};
    return {index.Data() + slice.first, slice.count};
}

CLiveInterval* CMoveAffinityGraph::IntervalOf(const SIROperand& operand) const
{
    // Absent and immediate operands name no register to look up. A register beyond the table also
    // yields null, so callers have one test for all three.
    if (!operand.IsPresent() || operand.IsImmediate())
        return nullptr;
    return m_intervals.GetInterval(operand.Register());
}

// Raises the capacity at both ends and all three totals together, so the sum of the capacities
// matches the size that the index arrays get.
void CMoveAffinityGraph::CountEdge(CLiveInterval& source, CLiveInterval& destination)
{
    ++source.outEdges.capacity;
    ++destination.inEdges.capacity;
    ++m_edgeTotal;
    ++m_outTotal;
    ++m_inTotal;
}

void CMoveAffinityGraph::CountMarkerEdges(const CIRInstruction& marker)
{
    if (marker.GetDestinationSlotCount() == 0)
        return;
    CLiveInterval* destination = IntervalOf(marker.Destination(0));
    if (!destination)
        return;
    // Repeated sources are counted each time, although the fill stores one edge for them; the
    // spare entries stay unused.
    for (const SIROperand& operand : marker.SourceSlots())
    {
        if (CLiveInterval* source = IntervalOf(operand))
            CountEdge(*source, *destination);
    }
}

void CMoveAffinityGraph::CountCopyEdges(const CIRInstruction& instruction)
{
    const std::span<const SIROperand> destinations = instruction.DestinationSlots();
    for (uint32_t slot = 0; slot < destinations.size(); ++slot)
    {
        CLiveInterval* destination = IntervalOf(destinations[slot]);
        for (uint32_t element = 0; destination && element < destinations[slot].RegisterCount(); ++element)
        {
            const SOperandTie tie = instruction.ClassifyOperandAccess(slot, element);
            // The fill applies this same test. Counting leaves out its further conditions
            // (affinityAllowed, overlap, repeats), which can only lower the number of edges, so
            // the reserved room suffices.
            if (!IsAffineElement(element, tie) || tie.source >= instruction.GetSourceSlotCount())
                continue;
            if (CLiveInterval* source = IntervalOf(instruction.Source(tie.source)))
                CountEdge(*source, *destination);
        }
    }
}

void CMoveAffinityGraph::Clear()
{
    m_edges.Clear();
    m_outIndex.Clear();
    m_inIndex.Clear();
    // Unlike AllocateArrays, this resets the totals as well, so counting has to run again before
    // the next fill.
    m_edgeCount = m_edgeTotal = m_outNext = m_outTotal = m_inNext = m_inTotal = 0;
}

ErrorCode CMoveAffinityGraph::AllocateArrays()
{
    // The fill cursors go back to zero while the totals stay, since they give the sizes below.
    // Call this after counting and before the fill.
    m_edgeCount = m_outNext = m_inNext = 0;
    TARN_TRY_ALLOC(m_edges.Resize(m_edgeTotal));
    TARN_TRY_ALLOC(m_outIndex.Resize(m_outTotal));
    TARN_TRY_ALLOC(m_inIndex.Resize(m_inTotal));
    return ErrorCode::Ok();
}

ErrorCode CMoveAffinityGraph::AddEdge(const SAffinityEdge& edge)
{
    SEdgeSlice& out = edge.source->outEdges;
    SEdgeSlice& in = edge.destination->inEdges;
    // The counting pass sized every slice; an edge beyond it would write into another interval's slice.
    TARN_REQUIRE(m_edgeCount < m_edgeTotal && out.count < out.capacity && in.count < in.capacity);
    // A slice gets its place at its interval's first edge, with its full capacity at once, so
    // later edges of other intervals cannot land inside it. With capacities 3 and 2, the first
    // interval to get an edge takes entries 0 to 2, the next takes 3 and 4, and the cursor ends at
    // 5.
    if (out.first == SEdgeSlice::NOT_TAKEN)
    {
        TARN_REQUIRE(m_outNext + out.capacity <= m_outIndex.Size());
        out.first = m_outNext;
        out.count = 0;
        m_outNext += out.capacity;
    }
    if (in.first == SEdgeSlice::NOT_TAKEN)
    {
        TARN_REQUIRE(m_inNext + in.capacity <= m_inIndex.Size());
        in.first = m_inNext;
        in.count = 0;
        m_inNext += in.capacity;
    }
    // One number serves both slices, so a change made through Edge() is seen from either end.
    const uint32_t number = m_edgeCount++;
    m_edges[number] = edge;
    m_outIndex[out.first + out.count++] = number;
    m_inIndex[in.first + in.count++] = number;
    return ErrorCode::Ok();
}

// Offsets, weight and kind are not compared: the first edge stored for a pair stands, and a later
// copy or merge between the same two intervals adds nothing.
bool CMoveAffinityGraph::HasEdgeTo(const CLiveInterval& source, const CLiveInterval& destination) const
{
    const std::span<const uint32_t> out = OutEdges(source);
    for (size_t index = out.size(); index-- > 0;)
    {
        if (m_edges[out[index]].destination == &destination)
            return true;
    }
    return false;
}

bool CMoveAffinityGraph::FeedsOverlappingInterval(const CLiveInterval& source, const CLiveInterval& destination) const
{
    if (!destination.HasRange())
        return false;
    // The span runs from the first range to the last, gaps included, whereas the other destination
    // is tested by its actual ranges. Only edges stored so far are seen, so the earlier copy in
    // fill order keeps its edge.
    const SPositionPair start = destination.firstRange->start;
    const SPositionPair end = destination.lastRange->end;
    for (const uint32_t number : OutEdges(source))
    {
        const CLiveInterval& other = *m_edges[number].destination;
        if (&other != &destination && RangesMeet(other, start, end))
            return true;
    }
    return false;
}

ErrorCode CMoveAffinityGraph::FillAffinityGraph(const CFlowGraph& graph)
{
    // The block order sets the edge numbers and decides which of several edges for one pair is
    // kept. Ids must be dense: one without a block fails the fill.
    for (uint32_t id = 0; id < graph.GetBlockCount(); ++id)
    {
        const CBasicBlock* block = graph.FindBlockById(id);
        TARN_REQUIRE(block);
        TARN_TRY(FillBlock(*block));
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveAffinityGraph::NoteTopPlacement(const CIRInstruction& instruction)
{
    const bool isTop = instruction.NeedsTopRegisters();
    const std::optional<uint32_t> firstTop = isTop ? instruction.GetTopRegister(0) : std::nullopt;
    const std::optional<uint32_t> secondTop = isTop ? instruction.GetTopRegister(1) : std::nullopt;
    const std::optional<uint32_t> special = isTop ? std::nullopt : instruction.GetSpecialRegister();
    const std::span<const SIROperand> destinations = instruction.DestinationSlots();
    // Walking the slots backwards while pushing to the front leaves this instruction's intervals
    // in slot order: slot 1 goes in first, then slot 0 ahead of it.
    for (size_t slot = destinations.size(); slot-- > 0;)
    {
        const SIROperand& operand = destinations[slot];
        if (!operand.IsPresent())
            continue;
        CLiveInterval* interval = m_intervals.GetInterval(operand.Register());
        TARN_REQUIRE(interval);
        const uint32_t number = operand.Register();
        if (isTop)
        {
            // An empty optional equals no register number, so an instruction without a second top
            // register matches nothing there. The same holds for the special register below, where
            // every destination is then skipped.
            if (number == firstTop)
                interval->placementOrder = 0;
            else if (number == secondTop)
                interval->placementOrder = 1;
            else
                continue;
        }
        else if (number != special)
        {
            continue;
        }
        TARN_TRY_ALLOC(m_topPlaced.PushFront(interval));
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveAffinityGraph::FillBlock(const CBasicBlock& block)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        // Independent of the edges below: one instruction can both place an interval and add copy
        // edges.
        if (instruction.HasPlacementRequirements())
            TARN_TRY(NoteTopPlacement(instruction));
        if (IsPhiOpcode(instruction.Opcode()))
            TARN_TRY(AddMarkerEdges(instruction));
        else if (IsMoveAffinityCopy(instruction))
            TARN_TRY(AddCopyEdges(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveAffinityGraph::AddMarkerEdges(const CIRInstruction& marker)
{
    for (const SIROperand& operand : marker.DestinationSlots())
    {
        CLiveInterval* destination = IntervalOf(operand);
        if (!destination)
            continue;
        for (const SIROperand& sourceOperand : marker.SourceSlots())
        {
            CLiveInterval* source = IntervalOf(sourceOperand);
            // A value that arrives over several incoming edges appears as several sources but gets
            // one edge. The affinityAllowed flag is not consulted for merges.
            if (!source || HasEdgeTo(*source, *destination))
                continue;
            TARN_TRY(AddEdge({.source = source, .destination = destination, .weight = MARKER_WEIGHT}));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveAffinityGraph::AddCopyEdges(const CIRInstruction& instruction)
{
    const std::span<const SIROperand> destinations = instruction.DestinationSlots();
    for (uint32_t slot = 0; slot < destinations.size(); ++slot)
    {
        CLiveInterval* destination = IntervalOf(destinations[slot]);
        // The flag is read on the destination alone; a source that has it clear can still get an
        // edge.
        if (!destination || !destination->affinityAllowed)
            continue;
        for (uint32_t element = 0; element < destinations[slot].RegisterCount(); ++element)
        {
            const SOperandTie tie = instruction.ClassifyOperandAccess(slot, element);
            if (!IsAffineElement(element, tie) || tie.source >= instruction.GetSourceSlotCount())
                continue;
            CLiveInterval* source = IntervalOf(instruction.Source(tie.source));
            if (!source)
                continue;
            // A render target's payload rows come from values that may live on together; one of them per place.
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE && FeedsOverlappingInterval(*source, *destination))
                continue;
            if (HasEdgeTo(*source, *destination))
                continue;
            // The weight stays at its default of 0, against 10 for a merge. The offsets record
            // which elements correspond: element 2 copying source offset 0 stores 0 and 2, so the
            // copy falls away when the source starts two registers after the destination.
            const bool isPartial = tie.Has(OPERAND_TIE::CHANGED);
            TARN_TRY(AddEdge({.source = source,
                              .destination = destination,
                              .sourceOffset = static_cast<uint8_t>(tie.offset),
                              .destinationOffset = static_cast<uint8_t>(element),
                              .kind = isPartial ? AFFINITY_KIND::ELEMENT : AFFINITY_KIND::PLAIN}));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
