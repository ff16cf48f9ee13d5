// The conversion between RGB and YCbCr on the vec4 path: one 3×3 matrix of the colour standard that source 1 names, applied
// row by row with three-channel dot products, and the offsets of luma and chroma added after (forward) or taken away
// before (inverse).
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/translator_support.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <array>
#include <bit>

namespace TARN
{
namespace
{

/// The standards that have a matrix, and the one among them whose luma spans the full range.
constexpr uint32_t g_cColourStandards = 3;
constexpr uint32_t g_cFullRangeStandard = 1;
constexpr float g_cLumaOffset = 16.0f / 256.0f;
constexpr float g_cChromaOffset = 0.5f;

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateColorConversion(const CShaderInstruction& il, bool isInverse, CIRInstructionList& block)
{
    std::array<float, 9> matrix{};
    const uint32_t standard = FillColorConversionMatrix(matrix, il, isInverse);
    // A standard without a matrix would leave the matrix unfilled.
    if (standard >= g_cColourStandards)
        return TARN_FAIL("a colour standard without a conversion matrix");
    const float lumaOffset = standard == g_cFullRangeStandard ? 0.0f : g_cLumaOffset;
    const std::array<float, 3> offsets = {lumaOffset, g_cChromaOffset, g_cChromaOffset};

    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    SHADER_MASK mask = destination.writeMask;
    TARN_TRY(TranslateSourceOperand(0, il, 0, &mask, block));
    TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1);
    const SShaderSourceRegisterToken& colourToken = il.GetSourceRegister(0);
    const SIRRegister colour = IRRegister(map.GetBankRegister(0, 0))
                                   .Channels(static_cast<uint8_t>(colourToken.swizzle))
                                   .Negated(colourToken.negate != 0)
                                   .Absolute(colourToken.absolute != 0);
    const uint32_t prepared = map.GetPairTableRegister(0, 0);
    const uint32_t converted = map.GetPairTableRegister(0, 1);
    const uint32_t row = map.GetPairTableRegister(0, 2);
    const uint32_t product = map.GetPairTableRegister(0, 3);
    const auto channel = [](uint32_t number, uint32_t index) {
        return IRRegister(number).Channels(static_cast<uint8_t>(1u << index)).Typed(IR_TYPE::F32);
    };

    if (isInverse)
    {
        for (uint32_t index = 0; index < offsets.size(); ++index)
            TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, channel(prepared, index), {colour, IRImmediate(-offsets[index])}));
    }
    else
    {
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(prepared).Typed(IR_TYPE::F32), {colour}));
    }

    for (uint32_t rowIndex = 0; rowIndex < 3; ++rowIndex)
    {
        for (uint32_t column = 0; column < 3; ++column)
            TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, channel(row, column), {IRImmediate(matrix[3 * rowIndex + column])}));
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_DOT3_F32, channel(product, 0), {IRRegister(prepared), IRRegister(row)}));
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, channel(converted, rowIndex), {IRRegister(product).Channels(0x00)}));
    }

    const uint32_t result = map.GetGridRegister(0, 0);
    const CIRBuilder saturated = ir.Saturate(destination.saturate != 0);
    if (isInverse)
    {
        TARN_TRY(saturated.Vec4Alu(IR_OPCODE::VEC4_MOV,
                                   IRRegister(result).Channels(static_cast<uint8_t>(destination.writeMask)).Typed(IR_TYPE::F32),
                                   {IRRegister(converted)}));
    }
    else
    {
        // A channel outside the IL mask is written by no addition.
        for (uint32_t index = 0; index < offsets.size(); ++index)
        {
            const auto channels = static_cast<uint8_t>((1u << index) & static_cast<uint32_t>(destination.writeMask));
            TARN_TRY(saturated.Vec4Alu(IR_OPCODE::VEC4_ADD_F32, IRRegister(result).Channels(channels).Typed(IR_TYPE::F32),
                                       {IRRegister(converted), IRImmediate(offsets[index])}));
        }
    }
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
