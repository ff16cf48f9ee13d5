/*
 * Picks issue cycles for the units of a dependency graph and writes down their order. Run first
 * gives each unit a height, the length in cycles of the longest path that starts at it, and seeds
 * the ready list with the units that wait for no predecessor. Until that list is empty it takes
 * the most urgent unit, places it in an idle gap or at the end, and releases its successors. The
 * working state lives in the graph's units, and their predecessor counters are used up on the way,
 * so a graph serves for one run.
 */
#include "native/scheduler/list_scheduler.h"

#include "support/status.h"

#include <algorithm>
#include <optional>

namespace TARN
{
namespace
{

class CListScheduler
{
public:
    CListScheduler(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, SDependencyGraph& graph,
                   CWordArray& order)
        : m_instructions(instructions), m_graph(graph), m_units(graph.units), m_order(order),
          m_prefersAdjacentSources(latency.platform.renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_D)
    {
    }

    ErrorCode Run()
    {
        m_order.Clear();
        ComputeHeights();
        for (uint32_t unit = 0; unit < m_units.Size(); ++unit)
        {
            if (m_units[unit].remainingPredecessors == 0)
                TARN_TRY_ALLOC(m_ready.Append(unit));
        }
        while (!m_ready.IsEmpty())
        {
            const uint32_t unit = SelectUnit();
            TARN_TRY(Place(unit));
            TARN_TRY(ReleaseSuccessors(m_units[unit]));
        }
        return ErrorCode::Ok();
    }

private:
    struct SGap
    {
        uint32_t position; ///< In the order.
        uint32_t cycle;
    };

    // The walk goes backwards so that the heights of the successors are final when they are read,
    // which needs edges that lead to higher indices. A unit of cost 2 whose one edge has latency
    // 16 and leads to a unit of height 4 gets max(2, 16) + 4 = 20.
    void ComputeHeights()
    {
        for (uint32_t index = m_units.Size(); index-- > 0;)
        {
            SScheduleUnit& unit = m_units[index];
            unit.height = unit.cost;
            for (const SDependencyEdge& edge : m_graph.Successors(unit))
                unit.height = std::max(unit.height, std::max(unit.cost, edge.latency) + m_units[edge.to].height);
        }
    }

    /// How many sources of `unit` start in the register where the same source of the previous instruction ended.
    uint32_t AdjacencyCount(const SScheduleUnit& unit) const
    {
        if (!m_prefersAdjacentSources || m_order.IsEmpty())
            return 0;
        // The comparison is with the end of the order, although FindGap may still place the unit
        // further up.
        const SScheduleUnit& last = m_units[m_order.Back()];
        const CScheduleInstruction& previous = m_instructions[last.index + last.count - 1];
        const CScheduleInstruction& next = m_instructions[unit.index];
        if (previous.isSend || previous.isOpaque || next.isSend || next.isOpaque)
            return 0;

        uint32_t count = 0;
        for (uint32_t slot = 0; slot < next.sources.size(); ++slot)
        {
            const SResourceRange& before = previous.sources[slot].range;
            const SResourceRange& after = next.sources[slot].range;
            count += before.resourceClass == RESOURCE_CLASS::GENERAL && after.resourceClass == RESOURCE_CLASS::GENERAL &&
                     before.start + before.count - 1 == after.start;
        }
        return count;
    }

    // Ties on height go to the earlier ready cycle, then to adjacency, then to the position in the
    // block. That last key is distinct for each unit, so the choice does not depend on the order
    // of the ready list, which SelectUnit shuffles by its swap.
    bool GoesBefore(const SScheduleUnit& first, const SScheduleUnit& second) const
    {
        if (first.height != second.height)
            return first.height > second.height;
        if (first.ready != second.ready)
            return first.ready < second.ready;
        const uint32_t firstAdjacency = AdjacencyCount(first);
        const uint32_t secondAdjacency = AdjacencyCount(second);
        return firstAdjacency != secondAdjacency ? firstAdjacency > secondAdjacency : first.index < second.index;
    }

    /// Takes the most urgent unit off the ready list.
    uint32_t SelectUnit()
    {
        uint32_t* best = std::min_element(m_ready.begin(), m_ready.end(),
                                          [this](uint32_t a, uint32_t b) { return GoesBefore(m_units[a], m_units[b]); });
        std::swap(*best, m_ready.Back());
        return m_ready.PopBack();
    }

    /// The earliest idle stretch of the schedule that is long enough for `unit` and ends after it is ready.
    std::optional<SGap> FindGap(const SScheduleUnit& unit) const
    {
        // The binary search relies on the order being sorted by issue cycle. Gaps that close at or
        // before the ready cycle are skipped. Starting no lower than m_firstIdlePosition, which is
        // at least 1, also keeps position - 1 valid.
        const uint32_t* firstLater = std::partition_point(m_order.begin(), m_order.end(),
                                                          [&](uint32_t placed) { return m_units[placed].issue <= unit.ready; });
        const uint32_t first = std::max(static_cast<uint32_t>(firstLater - m_order.begin()), m_firstIdlePosition);
        for (uint32_t position = first; position < m_order.Size(); ++position)
        {
            const SScheduleUnit& previous = m_units[m_order[position - 1]];
            const uint32_t idleFrom = previous.issue + previous.cost;
            // With a unit of cost 2 issued at 10 and the next one at 20, a unit of cost 4 fits,
            // since 12 + 4 <= 20; if it is ready at 14, it issues at 14. The chosen cycle lies
            // between those of its neighbours, which keeps the order sorted.
            if (idleFrom + unit.cost <= m_units[m_order[position]].issue)
                return SGap{position, previous.issue < unit.ready ? unit.ready : idleFrom};
        }
        return std::nullopt;
    }

    /// Spares FindGap the part of the schedule that is full already.
    void SkipBusyPositions()
    {
        // FindGap inserts at or after this position, so the full part before it stays as it is and
        // the scan can resume where it stopped.
        for (; m_firstIdlePosition < m_order.Size(); ++m_firstIdlePosition)
        {
            const SScheduleUnit& previous = m_units[m_order[m_firstIdlePosition - 1]];
            if (previous.issue + previous.cost < m_units[m_order[m_firstIdlePosition]].issue)
                break;
        }
    }

    /// A unit's `ready` covers the latencies of all its edges, so only the cost of the last unit is left to wait for.
    uint32_t CycleAtEnd(const SScheduleUnit& unit) const
    {
        if (m_order.IsEmpty())
            return unit.ready;
        const SScheduleUnit& last = m_units[m_order.Back()];
        return std::max(unit.ready, last.issue + last.cost);
    }

    ErrorCode Place(uint32_t index)
    {
        SScheduleUnit& unit = m_units[index];
        const SGap place = FindGap(unit).value_or(SGap{m_order.Size(), CycleAtEnd(unit)});
        unit.issue = place.cycle;
        TARN_TRY_ALLOC(m_order.InsertAt(place.position, index));
        // Has to follow the insertion, because the new unit may have closed the first gap.
        SkipBusyPositions();
        return ErrorCode::Ok();
    }

    ErrorCode ReleaseSuccessors(const SScheduleUnit& unit)
    {
        for (const SDependencyEdge& edge : m_graph.Successors(unit))
        {
            SScheduleUnit& successor = m_units[edge.to];
            // Even an edge of latency 0 waits until the unit has finished issuing: issued at 10
            // with cost 4, it frees the successor at 14, while a latency of 16 gives 26.
            successor.ready = std::max(successor.ready, unit.issue + std::max(edge.latency, unit.cost));
            // At zero, `ready` has taken in the edges of all predecessors and is final, so the
            // unit may be compared and placed.
            if (--successor.remainingPredecessors == 0)
                TARN_TRY_ALLOC(m_ready.Append(edge.to));
        }
        return ErrorCode::Ok();
    }

    std::span<const CScheduleInstruction> m_instructions;
    const SDependencyGraph& m_graph;
    CArray<SScheduleUnit>& m_units;
    CWordArray& m_order; ///< Issue cycles never decrease along it.
    const bool m_prefersAdjacentSources;
    CWordArray m_ready;
    uint32_t m_firstIdlePosition = 1; ///< No unit before this position is preceded by an idle cycle.
};

} // namespace

ErrorCode ScheduleBlock(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, SDependencyGraph& graph,
                        CWordArray& order)
{
    return CListScheduler(instructions, latency, graph, order).Run();
}

} // namespace TARN
