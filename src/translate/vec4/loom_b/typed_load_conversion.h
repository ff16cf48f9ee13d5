// What the conversions of typed view elements of the vec4 generations share: the scales of the normalized formats and the
// register tokens through which they call the vec4 emitters.
#pragma once

#include "support/float_formats.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

namespace TARN::Vec4Conversion
{

using namespace Vec4Tokens;

inline constexpr float g_c16BitUnorm = 1.0f / 65535.0f;
inline constexpr float g_c16BitSnorm = 1.0f / 32767.0f;
inline constexpr float g_c8BitUnorm = 1.0f / 255.0f;
inline constexpr float g_c8BitSnorm = 1.0f / 127.0f;
inline constexpr float g_c10BitUnorm = 1.0f / 1023.0f;
inline constexpr float g_c2BitUnorm = 1.0f / 3.0f;

/// The channels of `value` below -1.0 become -1.0, through flag register 0.
inline ErrorCode ClampBelowMinusOne(CVec4TranslatorLoomA& translator, uint32_t value, CIRInstructionList& block)
{
    const uint32_t flagRegister = translator.GetVec4RegisterMap().GetFlagRegister(0);
    SShaderDestinationRegisterToken flag = Destination(flagRegister);
    flag.type = IL_REGISTER_TYPE::PREDICATE;
    TARN_TRY(translator.EmitCompare(block, IR_OPCODE::VEC4_CMP_F32, IL_COMPARISON::GREATER_EQUAL, flag, Source(value),
                                    g_cFloatMinusOne));
    SShaderSourceRegisterToken flagSource = Source(flagRegister);
    flagSource.type = IL_REGISTER_TYPE::PREDICATE;
    return translator.EmitFlaggedSelect(block, Destination(value), Source(value), flagSource);
}

/// The channels that a format of `channels` channels lacks: 0 in the middle ones, 1.0 or the integer 1 in w.
inline ErrorCode FillMissingChannels(CVec4TranslatorLoomA& translator, uint32_t value, uint32_t channels, bool isFloat,
                                     CIRInstructionList& block)
{
    const SHADER_MASK middle = channels == 1 ? SHADER_MASK::Y | SHADER_MASK::Z : SHADER_MASK::Z;
    TARN_TRY(translator.EmitMoveImmediate(block, Destination(value, middle), 0));
    return translator.EmitMoveImmediate(block, Destination(value, SHADER_MASK::W), isFloat ? g_cFloatOne : 1);
}

} // namespace TARN::Vec4Conversion
