// The two-register header that reads and writes of a render target share.
#pragma once

#include "ir/lowering/lowering.h"

namespace TARN
{

/// Fields of the header's first dword.
namespace RENDER_TARGET_HEADER_FIELD
{
inline constexpr SWordField SAMPLE_INDEX = {6, 4};
/// The write carries the source alpha of the first colour.
inline constexpr SWordField SOURCE_ALPHA_PRESENT = {11, 1};
} // namespace RENDER_TARGET_HEADER_FIELD

inline ErrorCode EmitRenderTargetHeader(const CLowering& lower, const CNativeOperand& header, uint32_t firstSource)
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    TARN_TRY(emit.Mov(header + 1, lower.Plain(firstSource + 1)));
    return emit.Mov(header, lower.SourceBase(firstSource));
}

/// Replaces the header's sample index by `sample`, which is already in position.
inline ErrorCode EmitHeaderSampleIndex(const CLowering& lower, const CNativeOperand& header, const SIROperand& sample)
{
    TARN_TRY(lower.Single().And(header, header, Imm(~RENDER_TARGET_HEADER_FIELD::SAMPLE_INDEX.Place(~0u))));
    return lower.Single().Or(header, header, sample.IsImmediate() ? Imm(sample.Immediate()) : lower.Plain(sample));
}

} // namespace TARN
