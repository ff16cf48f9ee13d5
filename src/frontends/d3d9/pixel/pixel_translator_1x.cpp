// The texture registers of pixel versions 1.0 to 1.3, and the texture instructions that need no arithmetic on coordinates.
#include "frontends/d3d9/pixel/pixel_translator_1x.h"

namespace TARN
{
namespace
{

/// The results of the texture stages follow the shader's own two temporaries.
constexpr uint32_t g_cFirstStageTemporary = 2;

// Such a modifier asks for a division of texture coordinates, so GetTextureSourceOperand never
// carries it over to the result of a stage.
bool DividesCoordinates(const SD3D9Source& source)
{
    return source.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z || source.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_W;
}

} // namespace

using enum SHADER_CHANNEL;

CD3D9PixelShader1xTranslator::CD3D9PixelShader1xTranslator(SD3D9TranslationContext& context)
    : CD3D9PixelShader14Translator(context)
{
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
    {
        // The count becomes a mask of the lowest components: 3 gives (1 << 3) - 1 = 7, which is
        // xyz, and 4 gives 15, which is xyzw. The mask matters later because xyz divides by z and
        // the others by w. A count of 0 leaves the stage unprojected and unreferenced.
        if (const uint32_t components = context.projectedComponents[stage]; components != 0)
            m_projections[stage] = {.isProjected = true, .isReferenced = true, .mask = MaskFromBits((1u << components) - 1)};
    }
}

void CD3D9PixelShader1xTranslator::SetTextureProjection(uint32_t stage, bool isProjected, SHADER_MASK mask)
{
    if (stage >= g_cD3D9TextureStageCount)
        return;
    SProjection& projection = m_projections[stage];
    // A call without a mask that doesn't change isProjected is ignored, so that a known mask
    // survives it. With {projected, xyz} stored, (true, NONE) keeps xyz, while (false, NONE)
    // replaces the whole record.
    if (projection.isReferenced && (mask != SHADER_MASK::NONE || isProjected != projection.isProjected))
        projection = {.isProjected = isProjected, .isReferenced = true, .mask = mask};
}

// ---- Texture registers

/// A stage that doesn't exist fails the translation; stage 0 then stands in for it.
CD3D9PixelShader1xTranslator::SStage CD3D9PixelShader1xTranslator::GetStage(const SD3D9Register& named)
{
    const uint32_t number = m_emit.Require(named.number < g_cD3D9TextureStageCount) ? named.number : 0;
    // Stage 3, for example, has its coordinates in texture register 3 and its result in temporary
    // 2 + 3 = 5.
    return {number, MakeD3D9Register(D3D9_REGISTER_TYPE::TEXTURE, number), MakeD3D9Temporary(g_cFirstStageTemporary + number)};
}

CD3D9PixelShader1xTranslator::SStage CD3D9PixelShader1xTranslator::DeclareStage(const SInstruction& instruction)
{
    // Only instructions that read the coordinates of their destination come through here. Those
    // that merely need the result call GetStage, and so declare no input.
    DeclareTexCoordInput(instruction.destination.number, instruction.destination.writeMask);
    return GetStage(instruction.destination);
}

const CD3D9PixelShader1xTranslator::SProjection& CD3D9PixelShader1xTranslator::ReferToProjection(const SStage& stage)
{
    // From now on SetTextureProjection may change this stage. The returned reference is to the
    // stored record and shows such changes.
    m_projections[stage.number].isReferenced = true;
    return m_projections[stage.number];
}

void CD3D9PixelShader1xTranslator::RemapRegister(SD3D9Register& named)
{
    if (named.type != D3D9_REGISTER_TYPE::TEXTURE)
        return;
    // Arithmetic thus sees the result of a stage and never its coordinates: texture register 1
    // turns into temporary 3.
    named.number = GetStage(named).result.number;
    named.type = D3D9_REGISTER_TYPE::TEMPORARY;
}

/// The result of the stage that a texture-addressing instruction names as its source, with at most a negation.
SD3D9Source CD3D9PixelShader1xTranslator::GetTextureSourceOperand(const SD3D9Source& source)
{
    SD3D9Source operand = GetStage(source).result;
    // A divide modifier concerns the coordinates of the destination stage and not this colour, so
    // it is dropped here. GetBumpCoordinates deals with it.
    if (!DividesCoordinates(source))
        operand.modifier = source.modifier;
    // All four channels are expanded because the callers swizzle the operand afterwards and may
    // read any of them.
    ExpandSourceModifier(operand, SHADER_MASK::XYZW);
    return operand;
}

void CD3D9PixelShader1xTranslator::SampleStage(const SStage& stage, D3D9_TEXTURE_TYPE type, const SD3D9Source& coordinates)
{
    DeclareSampler(stage.number, type);
    EmitSample(D3D9_SAMPLE_CONTROL::PLAIN, stage.result, coordinates, stage.number);
}

// ---- Instructions

void CD3D9PixelShader1xTranslator::TranslateTextureInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_TEXCOORD: return TranslateStageCoordinates(instruction);
    case D3DSIO_TEX: return TranslateStageSample(instruction);
    case D3DSIO_TEXKILL: {
        // The register that texkill names as its destination is read and not written. Its
        // coordinates are tested rather than the result of its stage, and w takes no part.
        const SD3D9Destination tested = MakeDestinationFromRegister(DeclareStage(instruction).coordinates);
        return TranslateTexKill(MakeD3D9Instruction(D3DSIO_TEXKILL, tested, {}), SHADER_MASK::XYZ);
    }
    // The swizzles bring the two wanted channels to x and y, where a 2D sample reads them: wxyz
    // yields (a, r, g, b) and yzxw yields (g, b, r, a).
    case D3DSIO_TEXREG2AR: return TranslateDependentSample(instruction, SShaderSwizzle::Named("wxyz"));
    case D3DSIO_TEXREG2GB: return TranslateDependentSample(instruction, SShaderSwizzle::Named("yzxw"));
    case D3DSIO_TEXREG2RGB:
        return SampleStage(GetStage(instruction.destination), D3D9_TEXTURE_TYPE::CUBE,
                           GetTextureSourceOperand(instruction.sources[0]));
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML: return TranslateTexBem(instruction);
    case D3DSIO_TEXDP3:
    case D3DSIO_TEXDP3TEX: return TranslateTexDp3(instruction);
    case D3DSIO_TEXM3x2PAD: return TranslateTexM3x2(instruction);
    case D3DSIO_TEXM3x3PAD: return TranslateTexM3x3(instruction);
    default: return;
    }
}

/// Makes the coordinates of a stage its result.
void CD3D9PixelShader1xTranslator::TranslateStageCoordinates(const SInstruction& instruction)
{
    const SStage stage = DeclareStage(instruction);
    if (const SProjection& projection = ReferToProjection(stage); projection.isProjected)
    {
        // With mask xyz and coordinates (2, 4, 8), the reciprocal 1/8 goes to every channel of the
        // result, and the product is (0.25, 0.5, 1). The multiplication may overwrite its own
        // factor, since an instruction reads its sources before it writes.
        const SHADER_CHANNEL divisor = projection.mask == SHADER_MASK::XYZ ? Z : W;
        Emit(D3DSIO_RCP, stage.result, SHADER_MASK::XYZW, {stage.coordinates.Channel(divisor)});
        Emit(D3DSIO_MUL, stage.result, SHADER_MASK::XYZW, {stage.coordinates, stage.result.Channel(divisor)});
        return;
    }
    // Without projection the result is clamped to 0..1 and w is always 1: (1.5, -0.2, 0.5) becomes
    // (1, 0, 0.5, 1).
    Emit(D3DSIO_MOV, stage.result, SHADER_MASK::W, {One()});
    Emit(D3DSIO_MOV, Saturated(MakeDestinationFromRegister(stage.result, SHADER_MASK::XYZ)), {stage.coordinates});
}

CD3D9PixelShader1xTranslator::SProjection CD3D9PixelShader1xTranslator::GetSampleProjection(const SInstruction&,
                                                                                            const SStage& stage)
{
    return ReferToProjection(stage);
}

void CD3D9PixelShader1xTranslator::TranslateStageSample(const SInstruction& instruction)
{
    const SStage stage = DeclareStage(instruction);
    const SProjection projection = GetSampleProjection(instruction, stage);
    // The instruction doesn't tell the type of the texture, so the sampler is only marked as used,
    // whereas SampleStage is given a type to declare.
    SetSamplerUsed(stage.number, true);

    // A projected sample divides by the fourth component.
    SD3D9Source coordinates = stage.coordinates;
    if (projection.isProjected && projection.mask == SHADER_MASK::XYZ)
    {
        // Repeating z in the fourth place makes it the divisor: (2, 4, 8) becomes (2, 4, 8, 8) and
        // is sampled at (0.25, 0.5). The stage's own result can hold this copy, because the sample
        // overwrites it anyway.
        Emit(D3DSIO_MOV, stage.result, SHADER_MASK::XYZW, {coordinates.WithSwizzle(SShaderSwizzle::Named("xyzz"))});
        coordinates = stage.result;
    }
    EmitSample(projection.isProjected ? D3D9_SAMPLE_CONTROL::PROJECT : D3D9_SAMPLE_CONTROL::PLAIN, stage.result, coordinates,
               stage.number);
}

/// Samples at two colour channels of an earlier stage.
void CD3D9PixelShader1xTranslator::TranslateDependentSample(const SInstruction& instruction, SShaderSwizzle coordinates)
{
    const SD3D9Source color = GetTextureSourceOperand(instruction.sources[0]);
    // EmitSample reads its coordinates unswizzled, so the swizzle has to be applied by a move into
    // a temporary first.
    Emit(D3DSIO_MOV, g_cCoordinateScratch, SHADER_MASK::XYZW, {color.WithSwizzle(coordinates)});
    SampleStage(GetStage(instruction.destination), D3D9_TEXTURE_TYPE::TEXTURE_2D, g_cCoordinateScratch);
}

// ---- The texture-stage pipeline

CD3D9PixelShader1xTranslator::SProjection CD3D9PixelShader00Translator::GetSampleProjection(const SInstruction& instruction,
                                                                                            const SStage& stage)
{
    // This comes before the test of the instruction because it also marks the stage as referenced,
    // whichever projection is used in the end.
    const SProjection ofStage = CD3D9PixelShader1xTranslator::GetSampleProjection(instruction, stage);
    if (instruction.SampleControl() != D3D9_SAMPLE_CONTROL::PROJECT)
        return ofStage;
    // The write mask stands for the components of the coordinate: xyz makes the caller divide by
    // z, any other mask by w.
    return {.isProjected = true, .mask = instruction.destination.writeMask};
}

/// A divide modifier on the source is meant for the coordinates of the destination.
SD3D9Source CD3D9PixelShader00Translator::GetBumpCoordinates(const SInstruction& instruction, const SStage& stage)
{
    const SD3D9Source& source = instruction.sources[0];
    if (DividesCoordinates(source))
    {
        const SHADER_CHANNEL divisor = source.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z ? Z : W;
        // The reciprocal goes only to the divisor's own channel, z or w, which the write to xy
        // below leaves alone. With DIVIDE_W, x = 2, y = 4 and w = 8, the result gets w = 0.125 and
        // then xy = (0.25, 0.5).
        Emit(D3DSIO_RCP, stage.result, ChannelMask(divisor), {stage.coordinates.Channel(divisor)});
        Emit(D3DSIO_MUL, stage.result, SHADER_MASK::XY, {stage.coordinates, stage.result.Channel(divisor)});
    }
    // Another modifier changes the perturbation only: the coordinates stay those of the stage.
    return DividesCoordinates(source) ? stage.result : stage.coordinates;
}

} // namespace TARN
