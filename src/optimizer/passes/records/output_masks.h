// Records, for each render target of a pixel shader, the colour channels that the program really writes: a channel counts
// when some render-target write gives it a value that is not an undefined-value marker. The pixel driver keeps the masks,
// one 4-bit mask a render target, bit 0 for the first colour source; the pass only adds bits.
#pragma once

#include "optimizer/pass.h"

#include <span>

namespace TARN
{

class CIRInstruction;
struct SIROperand;

class COutputMaskPass final : public CPass
{
public:
    /// `masks` are the pixel driver's, by render-target index.
    COutputMaskPass(COptimizer& optimizer, std::span<uint32_t> masks) : CPass(optimizer), m_masks(masks) {}

    /// Changes no instruction. Fails only for a write to a render target beyond the masks.
    [[nodiscard]] ErrorCode Run();

private:
    ErrorCode RecordWrite(const CIRInstruction& instruction);
    /// A present colour source that is not an undefined value.
    bool HoldsValue(const SIROperand& source) const;

    std::span<uint32_t> m_masks;
};

} // namespace TARN
