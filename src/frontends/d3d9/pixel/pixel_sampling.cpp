// The texture instructions of the pixel translator core.
#include "frontends/d3d9/pixel/pixel_translator_core.h"

#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{
namespace
{

IL_OPCODE GetCompareSampleOpcode(const SD3D9DecodedInstruction& instruction)
{
    // An explicit level of detail is told by the opcode and not by the sample control, so it has
    // to be tested before the switch.
    if (instruction.opcode == D3DSIO_TEXLDL)
        return IL_OPCODE::SAMPLE_CMP_LOD;
    switch (instruction.SampleControl())
    {
    case D3D9_SAMPLE_CONTROL::PROJECT: return IL_OPCODE::SAMPLE_PROJ_CMP;
    case D3D9_SAMPLE_CONTROL::BIAS: return IL_OPCODE::SAMPLE_CMP_BIAS;
    default: return IL_OPCODE::SAMPLE_CMP;
    }
}

/// Reads the channels of `mask` in order and then repeats the last. An empty mask stands for all four.
SShaderSwizzle PackChannels(SHADER_MASK mask)
{
    SShaderSwizzle swizzle;
    uint32_t position = 0;
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
    {
        // Each channel fills its own position and all later ones, and the next channel overwrites
        // from its position on. For XZ the first pass gives xxxx and the second xzzz.
        for (const SHADER_CHANNEL rest : std::span(g_cChannels).subspan(position++))
            swizzle.Set(rest, channel);
    }
    return swizzle;
}

} // namespace

// The number is checked before it indexes the records. One that is out of range goes the ordinary
// way.
void CD3D9PixelShaderTranslatorCore::TranslateTex(const SInstruction& instruction)
{
    const uint32_t sampler = instruction.sources[1].number;
    if (sampler < g_cD3D9SamplerCount && m_samplers[sampler].gathers)
        TranslateGatherSample(instruction);
    else
        TranslateSample(instruction, instruction.destination.writeMask);
}

/// The swizzle of a sampler rearranges the texel, which in the IL is the business of the resource.
CD3D9PixelShaderTranslatorCore::STextureOperands CD3D9PixelShaderTranslatorCore::TranslateSampler(const SD3D9Source& sampler)
{
    m_emit.Require(sampler.type == D3D9_REGISTER_TYPE::SAMPLER);
    // The swizzle moves to the resource operand, and the sampler operand gets the identity, so
    // that it isn't applied twice.
    return {IL::Resource(sampler.number).WithSwizzle(sampler.swizzle).WithPrecision(ConvertD3D9Precision(sampler.minPrecision)),
            TranslateSourceRegister(sampler.WithSwizzle(SShaderSwizzle::Identity()))};
}

// The flag of the context overrides the records and holds for any number, even one without a
// record.
bool CD3D9PixelShaderTranslatorCore::IsComparingSampler(uint32_t sampler) const
{
    return m_context.allSamplersCompare || (sampler < g_cD3D9SamplerCount && m_samplers[sampler].compares);
}

void CD3D9PixelShaderTranslatorCore::TranslateSample(const SInstruction& instruction, SHADER_MASK coordinateChannels)
{
    // Samples with explicit gradients stay on this path, as GetCompareSampleOpcode has no gradient
    // form.
    if (instruction.opcode != D3DSIO_TEXLDD && IsComparingSampler(instruction.sources[1].number))
        return TranslateCompareSample(instruction);

    const CILOperation operation = MakeOpcodeToken(instruction).PartialPrecision(instruction.destination.IsPartialPrecision());
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand coordinates = ReadSource(instruction.sources[0], coordinateChannels);
    const auto [resource, sampler] = TranslateSampler(instruction.sources[1]);
    // The bias or the level travels in w of the coordinate and is passed again as an operand of
    // its own: (0.5, 0.5, 0, 2) ends with a 2. Gradients come from the third and fourth sources.
    switch (GetILOpcode(instruction))
    {
    case IL_OPCODE::SAMPLE_BIAS:
    case IL_OPCODE::SAMPLE_LOD: return m_emit(operation, result, coordinates, resource, sampler, coordinates.W());
    case IL_OPCODE::SAMPLE_GRAD: {
        const CILOperand gradientX = ReadSource(instruction.sources[2], result.Mask());
        const CILOperand gradientY = ReadSource(instruction.sources[3], result.Mask());
        return m_emit(operation, result, coordinates, resource, sampler, gradientX, gradientY);
    }
    default: return m_emit(operation, result, coordinates, resource, sampler);
    }
}

// Builds the ordinary operation first and then swaps its opcode, which keeps the predicate. The
// depth reference is z of the coordinate after its swizzle.
void CD3D9PixelShaderTranslatorCore::TranslateCompareSample(const SInstruction& instruction)
{
    const CILOperation operation = MakeOpcodeToken(instruction)
                                       .WithOpcode(GetCompareSampleOpcode(instruction))
                                       .PartialPrecision(instruction.destination.IsPartialPrecision());
    const SD3D9Source& source = instruction.sources[0];
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand coordinates = ReadSource(source);
    const auto [resource, sampler] = TranslateSampler(instruction.sources[1]);
    m_emit(operation, result, coordinates, resource, sampler, coordinates.Z());

    // Only the pipeline state makes the sampler compare, so the shader may not have declared the depth reference.
    const SHADER_MASK reference = source.swizzle.ReadMask(SHADER_MASK::Z);
    // Input records are indexed by the IL number, texture coordinates by the Direct3D one.
    // Widening the mask here is in time, because registers are declared after all instructions are
    // translated.
    if (source.type == D3D9_REGISTER_TYPE::INPUT && coordinates.Number() < g_cInputRecordCount)
        m_inputs[coordinates.Number()].mask |= reference;
    else if (source.type == D3D9_REGISTER_TYPE::TEXTURE && source.number < g_cD3D9TextureStageCount)
        m_texCoords[source.number].mask |= reference;
}

/// Fetches the 2x2 texels whose top left one the coordinates address. Projection and bias don't apply.
void CD3D9PixelShaderTranslatorCore::TranslateGatherSample(const SInstruction& instruction)
{
    // All steps work in a scratch register, so the destination may also be the register of the
    // coordinates.
    const CILOperand scratch = IL::Temp(AllocateTemporary());
    const CILOperand coordinates = ReadSource(instruction.sources[0]);
    const auto [resource, sampler] = TranslateSampler(instruction.sources[1]);
    const CILOperand result = TranslateDestinationRegister(instruction.destination);
    const CILOperand zero = IL::Imm(0u, 0u, 0u, 0u);

    m_emit(IL_OPCODE::RESOURCE_SIZE_F32, scratch, zero, resource);
    // Half a texel in each direction: for a width of 256, 0.5 / 256. The centre of texel 10, at
    // 10.5 / 256, moves to 11 / 256, the border between texels 10 and 11, and the gather takes
    // both.
    m_emit(IL_OPCODE::DIV_F32, scratch, IL::Imm(0.5f, 0.5f, 0.5f, 0.5f), scratch);
    // Clears what the size query and the division left in z and w, so that the addition keeps
    // these components of the coordinate.
    m_emit(IL_OPCODE::MOV_I32, scratch.ZW(), zero);
    m_emit(IL_OPCODE::ADD_F32, scratch, scratch, coordinates);
    m_emit(IL_OPCODE::GATHER4, scratch, scratch, resource, sampler);
    // Only this move touches the destination, so it alone carries the predicate. It also reorders
    // the texels: x takes the gathered z, y takes x, z takes y, and w stays.
    m_emit(ApplyPredicate(IL_OPCODE::MOV, instruction), result, scratch.Swizzled("zxyw"));
}

/// The tested register stands where other instructions have their destination.
void CD3D9PixelShaderTranslatorCore::TranslateTexKill(const SInstruction& instruction, SHADER_MASK tested)
{
    // Channels that aren't tested repeat a tested one, so they can't discard the pixel on their
    // own: a mask of xy reads xyyy.
    SD3D9Source source = MakeSourceFromRegister(instruction.destination).WithSwizzle(PackChannels(tested));
    source.minPrecision = D3D9_MIN_PRECISION::DEFAULT;
    const CILOperand values = ReadSource(source, m_texKillReadMask);
    // One value below zero is enough to discard the pixel; zero itself passes.
    m_emit(MakeOpcodeToken(instruction).Compare(IL_COMPARISON::LESS), values, IL::Imm(0.0f, 0.0f, 0.0f, 0.0f));
}

} // namespace TARN
