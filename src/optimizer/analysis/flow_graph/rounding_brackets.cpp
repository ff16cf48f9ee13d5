#include "optimizer/analysis/flow_graph/rounding_brackets.h"

#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <cassert>

namespace TARN
{

namespace
{

FLOAT_ROUNDING WalkBlockStartRounding(const CFlowGraph& graph)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        FLOAT_ROUNDING rounding = FLOAT_ROUNDING::NEAREST_EVEN;
        for (const CIRInstruction& instruction : block->Instructions())
            rounding = GetRoundingAfter(instruction, rounding);
        if (rounding != FLOAT_ROUNDING::NEAREST_EVEN)
            return FLOAT_ROUNDING::UNKNOWN;
    }
    return FLOAT_ROUNDING::NEAREST_EVEN;
}

} // namespace

FLOAT_ROUNDING GetRoundingAfter(const CIRInstruction& instruction, FLOAT_ROUNDING rounding)
{
    if (instruction.IsRemoved())
        return rounding;
    switch (instruction.Opcode())
    {
    case IR_OPCODE::SET_ROUNDING_RTZ: return FLOAT_ROUNDING::TOWARD_ZERO;
    case IR_OPCODE::SET_ROUNDING_RTP: return FLOAT_ROUNDING::UP;
    case IR_OPCODE::SET_ROUNDING_RTN: return FLOAT_ROUNDING::DOWN;
    case IR_OPCODE::SET_ROUNDING_RTE: return FLOAT_ROUNDING::NEAREST_EVEN;
    default: return rounding;
    }
}

FLOAT_ROUNDING GetBlockStartRounding(const CFlowGraph& graph)
{
    // Only a write of the rounding mode leaves a block under another rounding, and the graph's instructions live in its
    // pool, which knows whether one was ever made. Most programs set no rounding, and the walk over every instruction is
    // then spared.
    if (!MayHoldRoundingModeWrites(graph.Pool()))
    {
        assert(WalkBlockStartRounding(graph) == FLOAT_ROUNDING::NEAREST_EVEN);
        return FLOAT_ROUNDING::NEAREST_EVEN;
    }
    return WalkBlockStartRounding(graph);
}

} // namespace TARN
