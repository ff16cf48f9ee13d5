// Gives a program written in the IR program fixture's text the operands of a translated program at one width. The text
// names each value by its first register only; how many registers each value takes is told apart, by its first register.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <functional>

namespace TARN::Test
{

struct SOperandRows
{
    /// The registers of the value that starts at a register.
    std::function<uint32_t(uint32_t)> rowsOf;
    /// The execution width of every ALU instruction.
    uint32_t width = 8;
    /// The flag that every flag source reads.
    uint32_t conditionFlag = 0;
    /// When given, every instruction enters these chains once it has its operands.
    CDefUseChains* chains = nullptr;
};

/// Every operand takes the registers of its value, every flag source the condition flag and every ALU instruction the
/// width; an ALU instruction with one source whose value has as many registers as its destination becomes a copy.
/// `instructions` is the number of instructions in the graph's blocks.
[[nodiscard]] ErrorCode GiveOperandRows(CFlowGraph& graph, const SOperandRows& rows, uint32_t& instructions);

} // namespace TARN::Test
