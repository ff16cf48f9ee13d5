// Register tokens for the vec4 emitters: a token whose number is an IR register, with the swizzle or write mask that the
// emitted operand takes.
#pragma once

#include <tarn/shader_tokens.h>

namespace TARN::Vec4Tokens
{

inline SShaderDestinationRegisterToken Destination(uint32_t number, SHADER_MASK mask = SHADER_MASK::XYZW)
{
    SShaderDestinationRegisterToken token;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.writeMask = mask;
    return token;
}

inline SShaderSourceRegisterToken Source(uint32_t number, SShaderSwizzle swizzle = g_cInitShaderSwizzle)
{
    SShaderSourceRegisterToken token;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.SetSwizzle(swizzle);
    return token;
}

/// Every channel reads `channel`.
inline SShaderSwizzle Replicate(SHADER_CHANNEL channel)
{
    return {static_cast<uint8_t>(static_cast<uint32_t>(channel) * 0x55)};
}

} // namespace TARN::Vec4Tokens
