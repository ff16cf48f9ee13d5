// The dispatch of the pixel translator core, and its arithmetic instructions.
#include "frontends/d3d9/pixel/pixel_translator_core.h"

#include "frontends/d3d9/tokens/il_conversion.h"
#include "il/opcode_properties.h"

#include <algorithm>

namespace TARN
{
namespace
{

IL_OPCODE GetSampleOpcode(D3D9_SAMPLE_CONTROL control)
{
    switch (control)
    {
    case D3D9_SAMPLE_CONTROL::PROJECT: return IL_OPCODE::SAMPLE_PROJ;
    case D3D9_SAMPLE_CONTROL::BIAS: return IL_OPCODE::SAMPLE_BIAS;
    default: return IL_OPCODE::SAMPLE;
    }
}

/// Direct3D 9 defines rsq and log on the magnitude of their source, and pow on the magnitude of its base.
bool IgnoresSign(D3D9_OPCODE opcode, uint32_t sourceIndex)
{
    return opcode == D3DSIO_RSQ || opcode == D3DSIO_LOG || (opcode == D3DSIO_POW && sourceIndex == 0);
}

} // namespace

// The shared table is asked first, and the switch is reached only for what it leaves at NONE. The
// extended conversion can still yield NONE; MakeOpcodeToken turns that into a failed translation.
IL_OPCODE CD3D9PixelShaderTranslatorCore::GetILOpcode(const SInstruction& instruction) const
{
    using enum IL_OPCODE;
    if (const IL_OPCODE shared = ConvertD3D9BasicOpcode(instruction.opcode); shared != NONE)
        return shared;
    switch (instruction.opcode)
    {
    case D3DSIO_CMP: return SELECT_CMP_F32;
    case D3DSIO_TEXKILL: return DISCARD_CMP_ANY_F32;
    case D3DSIO_TEX: return GetSampleOpcode(instruction.SampleControl());
    default: return ConvertD3D9ExtendedOpcode(instruction.opcode);
    }
}

// Separate handlers exist where the operands need reshaping or a register has to be recorded.
// Everything else takes the generic path, which passes the destination and the sources on in their
// order.
void CD3D9PixelShaderTranslatorCore::TranslateInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_NOP:
    case D3DSIO_COMMENT: return;
    case D3DSIO_DCL: return TranslateDeclaration(instruction.destination, instruction.declaration.textureType);
    case D3DSIO_DEF: return DefineFloatConstant(instruction);
    case D3DSIO_SUB: return TranslateSubtract(instruction);
    case D3DSIO_ABS: return TranslateAbsolute(instruction);
    case D3DSIO_CMP: return TranslateCompare(instruction);
    case D3DSIO_DP2ADD: return TranslateDotProductAdd(instruction);
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2: return TranslateMatrix(instruction);
    case D3DSIO_TEX: return TranslateTex(instruction);
    // The write mask names the tested channels here, while the 1.4 translator calls
    // TranslateTexKill itself with a fixed XYZ.
    case D3DSIO_TEXKILL: return TranslateTexKill(instruction, instruction.destination.writeMask);
    default: return TranslateGenericInstruction(instruction);
    }
}

// Combines opcode, comparison and predicate into one operation. An unknown opcode doesn't stop the
// caller: Require records the failure, the emitter writes nothing more, and TranslateProgram
// returns the status at the end.
CILOperation CD3D9PixelShaderTranslatorCore::MakeOpcodeToken(const SInstruction& instruction)
{
    const IL_OPCODE opcode = GetILOpcode(instruction);
    m_emit.Require(opcode != IL_OPCODE::NONE);
    // Only opcodes that need a comparison get the instruction's own. Callers with a fixed one,
    // such as TranslateCompare, set it on the returned operation.
    const IL_COMPARISON comparison = RequiresComparisonCode(opcode) ? GetILComparison(instruction) : IL_COMPARISON::NONE;
    return ApplyPredicate(IL::Op(opcode).Compare(comparison), instruction);
}

void CD3D9PixelShaderTranslatorCore::TranslateGenericInstruction(const SInstruction& instruction)
{
    const SD3D9Destination& destination = instruction.destination;
    const CILOperation operation = MakeOpcodeToken(instruction).PartialPrecision(destination.IsPartialPrecision());

    // One slot for the destination and one for each possible source.
    CILOperand operands[1 + SInstruction::g_cMaxSources];
    uint32_t count = 0;
    // Without a destination the sources start at operand 0.
    if (instruction.hasDestination)
        operands[count++] = TranslateDestinationRegister(destination);

    // The sources that the IL has no use for are the scratch registers of sgn and the series constants of sincos.
    const uint32_t sourceCount = std::min(instruction.sourceCount, GetOpcodeSourceCount(GetILOpcode(instruction)));
    for (uint32_t index = 0; index < sourceCount; ++index)
    {
        const CILOperand operand = ReadSource(instruction.sources[index], destination.writeMask);
        // The magnitude is taken on the operand, so no extra instruction is needed: rsq of -4
        // reads 4 and gives 0.5. For pow only the base is affected; the exponent at index 1 keeps
        // its sign.
        operands[count++] = IgnoresSign(instruction.opcode, index) ? operand.Absolute() : operand;
    }
    m_emit.Emit(operation, std::span(operands, count));
}

// Passes the second source negated, so the opcode chosen for sub has to be an addition: 5 - 3
// becomes 5 + (-3) = 2.
void CD3D9PixelShaderTranslatorCore::TranslateSubtract(const SInstruction& instruction)
{
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand minuend = ReadSource(instruction.sources[0], result.Mask());
    const CILOperand subtrahend = ReadSource(instruction.sources[1], result.Mask());
    m_emit(MakeOpcodeToken(instruction), result, minuend, subtrahend.Negated());
}

// Passes the value and its negation, so the opcode chosen for abs has to pick the larger: for -3
// the operands are -3 and 3, and the result is 3.
void CD3D9PixelShaderTranslatorCore::TranslateAbsolute(const SInstruction& instruction)
{
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand value = ReadSource(instruction.sources[0], result.Mask());
    m_emit(MakeOpcodeToken(instruction), result, value, value.Negated());
}

// Unrolls the product into one dot product for each matrix row, each writing a single channel. For
// m3x2, rows 0 and 1 fill x and y, and the other channels aren't written.
void CD3D9PixelShaderTranslatorCore::TranslateMatrix(const SInstruction& instruction)
{
    const CILOperation operation = MakeOpcodeToken(instruction);
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    for (uint32_t row = 0; row < GetD3D9MatrixRowCount(instruction.opcode); ++row)
    {
        const SHADER_MASK channel = ChannelMask(g_cChannels[row]);
        const CILOperand vector = ReadSource(instruction.sources[0], channel);
        m_emit(operation, result.Masked(channel), vector, ReadSource(instruction.sources[1].Row(row), channel));
    }
}

// Selects per channel: a tested value of 0 or 0.5 takes the second source, -0.5 the third.
void CD3D9PixelShaderTranslatorCore::TranslateCompare(const SInstruction& instruction)
{
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand tested = ReadSource(instruction.sources[0], result.Mask());
    const CILOperand ifNotNegative = ReadSource(instruction.sources[1], result.Mask());
    const CILOperand ifNegative = ReadSource(instruction.sources[2], result.Mask());
    // The zero takes on the precision of the tested value, so that both sides of the comparison
    // agree.
    const CILOperand zero = IL::Imm(0.0f, 0.0f, 0.0f, 0.0f).WithPrecision(tested.AsSource().token.precision);
    m_emit(MakeOpcodeToken(instruction).Compare(IL_COMPARISON::GREATER_EQUAL), result, tested, zero, ifNotNegative, ifNegative);
}

void CD3D9PixelShaderTranslatorCore::TranslateDotProductAdd(const SInstruction& instruction)
{
    // Zero means that no temporary has been taken yet. All dp2add instructions can share one,
    // because its value lives only from the dot product to the addition right after it.
    if (m_dotProductTemporary == 0)
        m_dotProductTemporary = AllocateTemporary();
    const CILOperand product =
        IL::Temp(m_dotProductTemporary).WithPrecision(ConvertD3D9Precision(instruction.destination.minPrecision));

    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand left = ReadSource(instruction.sources[0], result.Mask());
    const CILOperand right = ReadSource(instruction.sources[1], result.Mask());
    const CILOperand addend = ReadSource(instruction.sources[2], result.Mask());
    // The product can't go straight to the destination, which may be the register of the addend:
    // in dp2add r0, r1, r2, r0.x that would overwrite r0.x before the addition reads it. With (1,
    // 2), (3, 4) and 5 the temporary holds 11 and the result is 16.
    m_emit(ApplyPredicate(IL_OPCODE::DOT2_F32, instruction), product, left, right);
    m_emit(ApplyPredicate(IL_OPCODE::ADD_F32, instruction), result, product, addend);
}

} // namespace TARN
