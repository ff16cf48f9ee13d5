// The dependencies between the scheduling units of one block.
#pragma once

#include "native/scheduler/schedule_units.h"

namespace TARN
{

/// All that one unit requires of a later one.
struct SDependencyEdge
{
    uint32_t to;
    uint32_t latency;
    uint32_t causes; ///< A bit for each pair of dependency kind and resource class that has been counted into the latency.
};

/// Every edge leads to a later unit, so program order is a topological order.
struct SDependencyGraph
{
    std::span<const SDependencyEdge> Successors(const SScheduleUnit& unit) const
    {
        return edges.Span().subspan(unit.firstEdge, unit.edgeCount);
    }

    CArray<SScheduleUnit> units;
    CArray<SDependencyEdge> edges;
};

/// Joins the units that `graph` holds by edges.
ErrorCode BuildDependencyGraph(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency,
                               SDependencyGraph& graph);

} // namespace TARN
