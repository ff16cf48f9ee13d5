// Records, for each render target of a pixel shader, the colour channels that the program really writes: a channel counts
// when some render-target write gives it a value that is not an undefined-value marker. The pixel driver keeps the masks,
// one 4-bit mask a render target, bit 0 for the first colour source; the pass only adds bits.
#pragma once

#include "support/status.h"

#include <cstdint>
#include <span>

namespace TARN
{

class CAnalysisProgram;
class CDefUseChains;
class CIRInstruction;
struct SIROperand;

class COutputMaskPass
{
public:
    /// `masks` are the driver's, by render-target index.
    COutputMaskPass(CAnalysisProgram& program, const CDefUseChains& chains, std::span<uint32_t> masks)
        : m_program(program), m_chains(chains), m_masks(masks)
    {
    }

    /// Changes no instruction. Fails only for a write to a render target beyond the masks.
    [[nodiscard]] ErrorCode Run();

private:
    ErrorCode RecordWrite(const CIRInstruction& instruction);
    /// A present colour source that is not an undefined value.
    bool HoldsValue(const SIROperand& source) const;

    CAnalysisProgram& m_program;
    const CDefUseChains& m_chains;
    std::span<uint32_t> m_masks;
};

} // namespace TARN
