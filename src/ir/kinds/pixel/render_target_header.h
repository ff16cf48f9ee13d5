// The two-register header that reads and writes of a render target share.
#pragma once

#include "ir/lowering/lowering.h"

namespace TARN
{

inline ErrorCode EmitRenderTargetHeader(const CLowering& lower, const CNativeOperand& header, uint32_t firstSource)
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    TARN_TRY(emit.Mov(header + 1, lower.Plain(firstSource + 1)));
    return emit.Mov(header, lower.SourceBase(firstSource));
}

/// Replaces the header's sample index by `sample`, which is already in position.
inline ErrorCode EmitHeaderSampleIndex(const CLowering& lower, const CNativeOperand& header, const SIROperand& sample)
{
    constexpr uint32_t sampleIndexField = 0xFu << 6;
    TARN_TRY(lower.Single().And(header, header, Imm(~sampleIndexField)));
    return lower.Single().Or(header, header, sample.IsImmediate() ? Imm(sample.Immediate()) : lower.Plain(sample));
}

} // namespace TARN
