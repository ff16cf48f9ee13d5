// What the sampling handlers of the SIMD path share besides the translator's members.
#pragma once

#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{

/// The modifiers of a move that writes every lane, whatever the execution mask.
inline constexpr SEmitModifiers g_cAllLanes = {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};

/// Binds component 0 of every instance of the temporary to the one register `number`, such as the payload header.
void BindToRegister(CTemporary& value, uint32_t number);

/// The declarations that hold a resolved sampler; null for an operand that names no sampler.
const CShaderSamplerDecl* GetSamplerDeclarationOf(const CShader* shader, const SRegisterReference& sampler);

/// The instruction's texel offsets that a resource type uses: u from 1D on, v from 2D on, all three for 3D.
STexelOffsets GetTexelOffsetsOf(const CShaderInstruction& il, SHADER_RESOURCE_TYPE type);

/// The highest channel of destination 1's write mask, where a sample puts its mapping status; 4 for none.
uint32_t GetMappingStatusChannel(const CShaderInstruction& il);

/// The return conversion of a sampled value in `value`: the stage's channel order for the sampler in `mode`, the
/// sampler type of its declaration, and YUV to RGB.
[[nodiscard]] ErrorCode ConvertSampledValue(CSimdTranslatorLoomA& translator, uint32_t mode, uint32_t sampler, CTemporary& value,
                                            uint32_t mask, bool saturates);

/// How a sampled value reaches the destination, in the last steps that the sampling handlers share.
struct SSampleDelivery
{
    CTemporary& answer; ///< what the message wrote: the destination itself, or the result when the value is moved on
    CTemporary& destination;
    CTemporary& result;
    CTemporary& status;
    CTemporary& statusByHalf;
    bool convertsReturn = false;    ///< the value takes the return conversion
    bool forcesSwizzleMode = false; ///< the conversion takes channel order 1 whatever the sampler says
    bool isSeparate = false;        ///< the value is moved from the result into the destination
    bool saturatesByMove = false;
    bool statusByHalves = false; ///< the mapping status came in per half, into `statusByHalf`
    uint32_t statusChannel = g_cChannelCount;
    uint32_t samplerRegister = 0;
    uint8_t resourceSwizzle = g_cIdentitySwizzle;
    IR_TYPE moveType = IR_TYPE::UNTYPED; ///< the type of the move into the destination
};

} // namespace TARN
