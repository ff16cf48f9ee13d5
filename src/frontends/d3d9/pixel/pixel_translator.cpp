/*
 * Drives the translation of a pixel shader and turns the recorded register use into declarations.
 * TranslateProgram declares the constants reserved for the driver, lets the derived class
 * translate the instructions, checks the outcome, finds a fog input if one is needed and then
 * declares the registers. The order matters, because the records and flags that DeclareRegisters
 * reads are filled during translation. The setters for samplers and texture coordinates change
 * records that are already marked as used.
 */
#include "frontends/d3d9/pixel/pixel_translator.h"

#include "support/status.h"

namespace TARN
{

CD3D9PixelShaderTranslator::CD3D9PixelShaderTranslator(SD3D9TranslationContext& context)
    : CD3D9Translator(context), m_shader(*context.pixelShader), m_emit(m_shader)
{
    SetSamplerRecords(m_samplers);
}

void CD3D9PixelShaderTranslator::SetTexCoordInterpolation(SHADER_INTERPOLATION_MODE mode)
{
    for (SD3D9RegisterRecord& record : m_texCoords)
    {
        if (record.isUsed)
            record.interpolation = mode;
    }
}

void CD3D9PixelShaderTranslator::UpdateSamplerResourceType(uint32_t sampler, SHADER_RESOURCE_TYPE type)
{
    if (IsSamplerUsed(sampler))
        m_samplers[sampler].resourceType = type;
}

void CD3D9PixelShaderTranslator::UpdateSamplerCompare(uint32_t sampler, bool compares)
{
    if (IsSamplerUsed(sampler))
        m_samplers[sampler].compares = compares;
}

void CD3D9PixelShaderTranslator::UpdateSamplerGather(uint32_t sampler, bool gathers)
{
    if (IsSamplerUsed(sampler))
        m_samplers[sampler].gathers = gathers;
}

void CD3D9PixelShaderTranslator::Reset()
{
    m_usesTemporaries = false;
    m_writesDepth = false;
    m_outputWriteMask = SHADER_MASK::NONE;
    m_highestTemporary = 0;
}

// Sets the flag without which DeclareRegisters declares no temporaries.
uint32_t CD3D9PixelShaderTranslator::AllocateTemporary()
{
    m_usesTemporaries = true;
    return TakeTemporary();
}

ErrorCode CD3D9PixelShaderTranslator::TranslateProgram()
{
    DeclareReservedConstants();
    Translate();
    TARN_TRY(m_emit.Status());
    TARN_REQUIRE(!m_shader.IsMainListEmpty());
    // Before version 3.0 the outputs together must have written all four components; a shader that
    // leaves one out is refused.
    TARN_REQUIRE(m_version >= D3D9_VERSION::PS_3_0 || m_outputWriteMask == SHADER_MASK::XYZW);

    if (m_context.isFogFromInput)
        TARN_TRY(DeclareFogInput());
    DeclareRegisters();
    m_emit(IL_OPCODE::END);
    return m_emit.Status();
}

void CD3D9PixelShaderTranslator::DeclareReservedConstants()
{
    uint32_t count = m_context.isFogEnabled ? g_cFogConstantCount : 0;
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
    {
        // The driver uploads the constants in pairs.
        if (HasBumpFlag(stage))
            count = g_cFirstBumpMatrixConstant + (stage | 1) + 1;
    }
    for (uint32_t number = 0; number < count; ++number)
        m_shader.DeclareConstantRegister(number);
}

/// Finds a register for the fog factor, unless the shader has declared one itself.
ErrorCode CD3D9PixelShaderTranslator::DeclareFogInput()
{
    // Register 0 is the position's.
    constexpr uint32_t firstAttribute = 1;
    for (uint32_t number = firstAttribute; number < g_cInputRecordCount; ++number)
    {
        if (m_inputs[number].usage == SHADER_USAGE::FOG_FACTOR)
            return ErrorCode::Ok();
    }

    // The preferred register is taken if it is free. Otherwise the search starts at 1 and fails
    // the translation if it reaches the end.
    uint32_t number = m_inputs[g_cPreferredFogInput].isUsed ? firstAttribute : g_cPreferredFogInput;
    while (number < g_cInputRecordCount && m_inputs[number].isUsed)
        ++number;
    TARN_REQUIRE(number < g_cInputRecordCount);

    // Recorded in both places, so that the register also counts as a used input.
    m_fogInput = m_inputs[number] = {.isUsed = true,
                                     .number = number,
                                     .usage = SHADER_USAGE::FOG_FACTOR,
                                     .mask = SHADER_MASK::X,
                                     .interpolation = SHADER_INTERPOLATION_MODE::LINEAR};
    return ErrorCode::Ok();
}

void CD3D9PixelShaderTranslator::DeclareInput(const SD3D9RegisterRecord& record)
{
    if (record.isUsed)
        m_shader.DeclareInput(record.number, record.usage, record.usageIndex, record.mask, record.interpolation);
}

void CD3D9PixelShaderTranslator::DeclareRegisters()
{
    DeclareSamplers(m_shader);
    m_usageMap->DeclareConstants(m_shader);
    for (const SD3D9RegisterRecord& record : m_colorOutputs)
    {
        if (record.isUsed)
            m_shader.DeclareOutput(record.number, record.usage, record.usageIndex, record.mask);
    }
    if (m_writesDepth)
        m_shader.DeclareOutput(g_cDepthOutput, SHADER_USAGE::DEPTH, 0, SHADER_MASK::XYZW);
    // The highest number is one less than the count: r3 needs four registers. The flag tells a
    // shader that uses only r0 from one that uses none, as both leave the number at 0.
    if (m_usesTemporaries)
        m_shader.DeclareTemporaryRegisters(m_highestTemporary + 1);
}

} // namespace TARN
