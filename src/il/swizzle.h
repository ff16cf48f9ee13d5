// Swizzle and mask queries as free functions, for code that works on plain values.
#pragma once

#include <tarn/shader_channel.h>

namespace TARN
{

constexpr bool IsReplicateSwizzle(SShaderSwizzle swizzle)
{
    return swizzle.IsReplicate();
}

/// The same, for a swizzle held as its byte.
constexpr bool IsReplicateSwizzle(uint8_t swizzle)
{
    return IsReplicateSwizzle(SShaderSwizzle{swizzle});
}

constexpr void SetReplicateSwizzle(SShaderSwizzle& swizzle, SHADER_CHANNEL channel)
{
    swizzle = SShaderSwizzle::Replicate(channel);
}

/// Every register channel that the swizzle selects.
constexpr SHADER_MASK SwizzleToChannelMask(SShaderSwizzle swizzle)
{
    return swizzle.ReadMask();
}

constexpr SHADER_MASK IntersectChannelMasks(SHADER_MASK left, SHADER_MASK right)
{
    return left & right;
}

} // namespace TARN
