// Measures the register demand of the program: the most register rows live at once in any block, which each block also keeps
// for itself, and the most rows that one instruction names. It reads the blocks' live-out sets and the def-use chains that
// earlier passes left, and changes nothing but the blocks' demand words.
#pragma once

#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

namespace TARN
{

struct SRegisterDemand
{
    /// The most register rows live at one point of any block of any function.
    uint32_t demand = 0;
    /// The most register rows that one instruction names, destinations and sources together.
    uint32_t operandRows = 0;
};

/// Registers in `excluded`, when given, are not counted. A block reached after a failure gets demand 0. Out of memory for the
/// working set fails the measurement; the blocks measured by then keep their words.
[[nodiscard]] ErrorCode MeasureRegisterDemand(CAnalysisProgram& program, const CRegisterMap& map, SRegisterDemand& demand,
                                              const CSparseBitSet* excluded = nullptr);

} // namespace TARN
