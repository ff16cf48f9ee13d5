// Folds a comparison with zero into the ALU instruction whose result it compares. The instruction then sets the
// comparison's flag itself, through its condition, and the comparison goes. A uniform value computed for fewer lanes than
// the comparison reads is widened to the comparison's lanes for it, which costs registers: the pass is told the register
// demand, the budget and the SIMD width to judge whether that is affordable.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CIRAluInstruction;
class CIRCompareInstruction;

class CCompareFoldPass final : public CPass
{
public:
    CCompareFoldPass(COptimizer& optimizer, uint32_t demand, uint32_t budget, uint32_t simdWidth)
        : CPass(optimizer), m_demand(demand), m_budget(budget), m_simdWidth(simdWidth)
    {
    }

    /// Every function, the last first, and its blocks by id, the last first.
    [[nodiscard]] ErrorCode Run();
    /// Folds the comparisons of the block in order and drops the folded ones.
    [[nodiscard]] ErrorCode FoldBlock(CBasicBlock& block);
    /// Leaves everything as it is when the comparison does not qualify. Fails only when memory runs out.
    [[nodiscard]] ErrorCode FoldCompare(CIRCompareInstruction& compare);

private:
    /// Whether the producer, a uniform value, can be widened to a scalar comparison's lanes.
    bool MayWidenForScalarRead(const CIRInstruction& producer, const CIRCompareInstruction& compare) const;
    /// Gives the producer the comparison's lanes where it was computed for fewer, or stops with false.
    [[nodiscard]] ErrorCode MatchLanes(CIRAluInstruction& producer, const CIRCompareInstruction& compare, bool& matched);
    /// Widens a producer that others read too, and splits the wide result so that they read their register as before.
    [[nodiscard]] ErrorCode WidenWithSplit(CIRAluInstruction& producer, const CIRCompareInstruction& compare, bool& matched);

    uint32_t m_demand;
    uint32_t m_budget;
    uint32_t m_simdWidth;
};

} // namespace TARN
