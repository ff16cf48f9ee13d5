// Orders the units of one block, longest remaining path first.
#pragma once

#include "native/scheduler/dependency_graph.h"

namespace TARN
{

/// Gives every unit of `graph` its issue cycle, and `order` the units in the order of issue.
ErrorCode ScheduleBlock(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, SDependencyGraph& graph,
                        CWordArray& order);

} // namespace TARN
