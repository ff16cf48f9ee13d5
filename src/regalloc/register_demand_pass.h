// Measures the register demand of the program: the most registers live at once, and each block's own, which it stores in
// the block. It changes nothing.
#pragma once

#include "optimizer/analysis/function_record.h"
#include "regalloc/register_map.h"

namespace TARN
{

struct SRegisterDemand
{
    uint32_t demand = 0;
    uint32_t secondCount = 0;
    uint32_t thirdValue = 0;
};

[[nodiscard]] ErrorCode MeasureRegisterDemand(CAnalysisProgram& program, CRegisterMap& map, SRegisterDemand& demand);

} // namespace TARN
