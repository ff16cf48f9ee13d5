// Cuts a block into scheduling units: single instructions, and runs of instructions that have to stay together.
#pragma once

#include "native/scheduler/schedule_instruction.h"
#include "support/containers/array.h"

namespace TARN
{

/// Nothing moves across a unit of a class other than NONE.
enum class BARRIER_CLASS : uint8_t
{
    NONE,
    ORDERING_POINT,
    FLOW_CONTROL,
};

struct SScheduleUnit
{
    uint32_t index = 0; ///< Of its first instruction in the block.
    uint32_t count = 0; ///< Of its instructions, which are consecutive.
    uint32_t cost = 0;  ///< Cycles that it takes to issue.
    BARRIER_CLASS barrierClass = BARRIER_CLASS::NONE;

    /// Its outgoing edges in the dependency graph.
    uint32_t firstEdge = 0;
    uint32_t edgeCount = 0;
    uint32_t remainingPredecessors = 0;

    uint32_t height = 0; ///< The longest weighted path to the end of the block.
    uint32_t ready = 0;  ///< The earliest cycle that the predecessors scheduled so far allow.
    uint32_t issue = 0;
};

/// Replaces `units` by those of the block, in program order. `groupRenderTargetReads` keeps a render-target read with the two
/// instructions that wait for it.
ErrorCode FormUnits(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, bool groupRenderTargetReads,
                    CArray<SScheduleUnit>& units);

} // namespace TARN
