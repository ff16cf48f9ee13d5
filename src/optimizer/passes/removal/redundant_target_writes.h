// Removes render-target writes that carry nothing computed: every source of their payload, and every flag that they read,
// is an undefined value, which generates no code. What the removed write alone carried, the end of the thread and the mark
// of the last render target, goes to the previous write kept for the same group of pixels in the block, with nothing but
// undefined values between them; a write that carries one of them and has no such write before it stays. Early-out writes,
// which end the threads whose pixels were all discarded, are never removed.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CIRRenderTargetWriteInstruction;

class CRedundantTargetWritePass final : public CPass
{
public:
    using CPass::CPass;

    /// Every block of every function; nothing where the program's features hold no render-target write.
    [[nodiscard]] ErrorCode Run();
    /// Whether any block holds a render-target write: the walk that the features stand in for.
    bool HoldsTargetWrite();
    [[nodiscard]] ErrorCode RemoveRedundantWrites(CBasicBlock& block);
    /// Whether the write carries a value that some instruction computes.
    bool CarriesComputedData(const CIRRenderTargetWriteInstruction& write) const;
};

} // namespace TARN
