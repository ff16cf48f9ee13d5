// The instructions of pixel versions 1.0 to 1.3 that compute their coordinates: bump mapping, dot products, and the matrix
// products that take one instruction and one set of coordinates for each row.
#include "frontends/d3d9/pixel/pixel_translator_1x.h"

namespace TARN
{
namespace
{

/// Moves to the next instruction that is no comment. False when there is none or it isn't one of `opcodes`; the reader then
/// stands before it.
bool TakeGroupMember(CD3D9TokenReader& reader, std::initializer_list<D3D9_OPCODE> opcodes)
{
    while (reader.PeekOpcode() == D3DSIO_COMMENT)
        reader.Next();
    for (const D3D9_OPCODE opcode : opcodes)
    {
        if (reader.PeekOpcode() == opcode)
            return reader.Next();
    }
    return false;
}

} // namespace

using enum SHADER_CHANNEL;
using MASK = SHADER_MASK;

// ---- Bump mapping

void CD3D9PixelShader1xTranslator::TranslateTexBem(const SInstruction& instruction)
{
    const SD3D9Source bump = GetTextureSourceOperand(instruction.sources[0]);
    const CILOperand matrix = UseBumpMatrix(GetBumpStage(instruction));
    const SStage stage = DeclareStage(instruction);
    DeclareSampler(stage.number, D3D9_TEXTURE_TYPE::TEXTURE_2D);

    // The sample will divide by z, which must not affect the perturbation.
    const bool isProjected = ReferToProjection(stage).isProjected;
    if (isProjected)
    {
        Emit(D3DSIO_MUL, g_cCoordinateScratch, MASK::XY, {bump, stage.coordinates.Channel(Z)});
        Emit(D3DSIO_MOV, stage.result, MASK::XYZW, {stage.coordinates.WithSwizzle(SShaderSwizzle::Named("xyzz"))});
    }
    const SD3D9Source coordinates = GetBumpCoordinates(instruction, stage);
    const CILOperand perturbation = TranslateSourceRegister(isProjected ? g_cCoordinateScratch : bump);
    for (const SHADER_CHANNEL row : {X, Y})
    {
        m_emit(IL_OPCODE::DOT2_F32, WriteRegister(g_cScratch, ChannelMask(row)), perturbation,
               row == X ? matrix : matrix.Swizzled("zwxy"));
        Emit(D3DSIO_ADD, stage.result, ChannelMask(row), {coordinates.Channel(row), g_cScratch.Channel(row)});
    }
    EmitSample(isProjected ? D3D9_SAMPLE_CONTROL::PROJECT : D3D9_SAMPLE_CONTROL::PLAIN, stage.result, stage.result, stage.number);

    if (instruction.opcode == D3DSIO_TEXBEML)
        ApplyLuminance(stage, bump, GetBumpStage(instruction));
}

void CD3D9PixelShader1xTranslator::ApplyLuminance(const SStage& stage, const SD3D9Source& bump, uint32_t bumpStage)
{
    // A register holds the scale and offset of two stages.
    const CILOperand pairs = IL::Constant(g_cFirstLuminanceConstant + bumpStage / 2);
    const CILOperand pair = bumpStage % 2 == 0 ? pairs : pairs.Swizzled("zwxy");
    const CILOperand luminance = TranslateSourceRegister(bump.Channel(Z));
    m_emit(IL_OPCODE::MAD_F32, WriteRegister(g_cScratch, MASK::Z).Saturated(), luminance, pair.X(), pair.Y());
    Emit(D3DSIO_MUL, stage.result, MASK::XYZW, {stage.result, g_cScratch.Channel(Z)});
}

// ---- Dot products

void CD3D9PixelShader1xTranslator::TranslateTexDp3(const SInstruction& instruction)
{
    const SD3D9Source vector = GetTextureSourceOperand(instruction.sources[0]);
    const SStage stage = DeclareStage(instruction);
    Emit(D3DSIO_DP3, stage.result, MASK::XYZW, {stage.coordinates, vector});
    if (instruction.opcode == D3DSIO_TEXDP3TEX)
    {
        m_emit.Mov(WriteRegister(stage.result, MASK::YZW), IL::Imm(0.0f, 0.0f, 0.0f, 1.0f));
        SampleStage(stage, D3D9_TEXTURE_TYPE::TEXTURE_2D, stage.result);
    }
}

/// Multiplies the instruction's source by the coordinates of its stage, which it returns.
CD3D9PixelShader1xTranslator::SStage CD3D9PixelShader1xTranslator::EmitMatrixRow(const SInstruction& instruction,
                                                                                 const SD3D9Register& product, SHADER_MASK row)
{
    const SD3D9Source vector = GetTextureSourceOperand(instruction.sources[0]);
    const SStage stage = DeclareStage(instruction);
    Emit(D3DSIO_DP3, product, row, {vector, stage.coordinates});
    return stage;
}

void CD3D9PixelShader1xTranslator::TranslateTexM3x2(const SInstruction& firstRow)
{
    const SD3D9Source product = GetStage(firstRow.destination).result;
    EmitMatrixRow(firstRow, product, MASK::X);
    if (!m_emit.Require(TakeGroupMember(m_reader, {D3DSIO_TEXM3x2TEX, D3DSIO_TEXM3x2DEPTH})))
        return;

    const SInstruction& lastRow = m_reader.GetInstruction();
    const SStage stage = EmitMatrixRow(lastRow, product, MASK::Y);
    if (lastRow.opcode == D3DSIO_TEXM3x2TEX)
        SampleStage(stage, D3D9_TEXTURE_TYPE::TEXTURE_2D, product);
    else
        EmitDepthQuotient(product);
}

/// Writes x / y as the depth, and the far plane where y is 0 of either sign, whatever x is.
void CD3D9PixelShader1xTranslator::EmitDepthQuotient(const SD3D9Source& fraction)
{
    const SD3D9Source& isDivisorZero = g_cScratch;
    const SD3D9Destination depth = MakeDestinationFromRegister({.type = D3D9_REGISTER_TYPE::DEPTH_OUTPUT});
    Emit(D3DSIO_CMP, isDivisorZero, MASK::XYZW, {fraction.Channel(Y), One(), Zero()});
    Emit(D3DSIO_CMP, isDivisorZero, MASK::XYZW, {Negated(fraction.Channel(Y)), isDivisorZero, Zero()});
    Emit(D3DSIO_RCP, fraction, MASK::Y, {fraction.Channel(Y)});
    Emit(D3DSIO_MUL, fraction, MASK::X, {fraction.Channel(X), fraction.Channel(Y)});
    Emit(D3DSIO_CMP, Saturated(depth), {Negated(isDivisorZero), fraction.Channel(X), One()});
}

void CD3D9PixelShader1xTranslator::TranslateTexM3x3(const SInstruction& firstRow)
{
    const SD3D9Source normal = GetStage(firstRow.destination).result;
    const SStage first = EmitMatrixRow(firstRow, normal, MASK::X);
    if (!TakeGroupMember(m_reader, {D3DSIO_TEXM3x3PAD}))
        return;
    const SStage second = EmitMatrixRow(m_reader.GetInstruction(), normal, MASK::Y);
    if (!m_emit.Require(TakeGroupMember(m_reader, {D3DSIO_TEXM3x3TEX, D3DSIO_TEXM3x3, D3DSIO_TEXM3x3SPEC, D3DSIO_TEXM3x3VSPEC})))
        return;

    const SInstruction& lastRow = m_reader.GetInstruction();
    const SStage last = EmitMatrixRow(lastRow, normal, MASK::Z);
    const SStage rows[] = {first, second, last};
    switch (lastRow.opcode)
    {
    case D3DSIO_TEXM3x3TEX: return SampleStage(last, D3D9_TEXTURE_TYPE::VOLUME, normal);
    case D3DSIO_TEXM3x3SPEC: return SampleReflection(rows, lastRow.sources[1]);
    case D3DSIO_TEXM3x3VSPEC: return SampleReflection(rows, GatherEyeVector(rows));
    default: Emit(D3DSIO_MOV, last.result, MASK::W, {One()}); Emit(D3DSIO_MOV, last.result, MASK::XYZ, {normal});
    }
}

/// An interpolated eye vector travels in the fourth components of the matrix rows.
SD3D9Source CD3D9PixelShader1xTranslator::GatherEyeVector(std::span<const SStage, 3> rows)
{
    const auto component = [&](uint32_t row) { return ReadSource(rows[row].coordinates.Channel(W)); };
    m_emit.Emit(IL_OPCODE::BUILD_VECTOR, {WriteRegister(g_cScratch, MASK::XYZW), component(0), component(1), component(2),
                                          IL::Imm(1.0f, 1.0f, 1.0f, 1.0f)});
    return g_cScratch;
}

/// Looks up 2 (N.E) N - (N.N) E, which has the direction of the reflection whatever the length of the normal N.
void CD3D9PixelShader1xTranslator::SampleReflection(std::span<const SStage, 3> rows, const SD3D9Source& eye)
{
    const SD3D9Source& normal = rows[0].result;
    const SD3D9Source& alongNormal = rows[1].result;
    const SD3D9Source& lengthSquared = rows[2].result;
    Emit(D3DSIO_DP3, alongNormal, MASK::X, {normal, eye});
    Emit(D3DSIO_MUL, alongNormal, MASK::XYZ, {alongNormal.Channel(X), Two()});
    Emit(D3DSIO_MUL, alongNormal, MASK::XYZ, {alongNormal, normal});
    Emit(D3DSIO_DP3, lengthSquared, MASK::XYZ, {normal, normal});
    Emit(D3DSIO_MAD, normal, MASK::XYZ, {Negated(eye), lengthSquared, alongNormal});
    SampleStage(rows[2], D3D9_TEXTURE_TYPE::CUBE, normal);
}

} // namespace TARN
