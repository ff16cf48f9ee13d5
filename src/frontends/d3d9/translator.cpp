#include "frontends/d3d9/translator.h"

#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/tokens/il_conversion.h"
#include "support/status.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cTokenAlignment = 16;
constexpr uint32_t g_cVertexConstantValueCount = 294;
constexpr uint32_t g_cPixelConstantValueCount = 256;

} // namespace

CD3D9Translator::CD3D9Translator(SD3D9TranslationContext& context) : m_context(context) {}

CD3D9Translator::~CD3D9Translator() = default;

ErrorCode CD3D9Translator::Initialize(D3D9Tokens tokens)
{
    m_version = CD3D9TokenReader(tokens).GetVersion();
    const SD3D9ConstantSlots slots = CountD3D9Constants(m_context.apiLevel, tokens, m_context.stage);
    m_constants = IsPixel1xVersion(m_version)
                      ? CreateD3D9ConstantStore<CD3D9ConstantStoreDual>(m_context.constantRanges, slots)
                      : CreateD3D9ConstantStore<CD3D9ConstantStoreSingle>(m_context.constantRanges, slots);
    TARN_TRY_ALLOC(m_constants);
    TARN_TRY_ALLOC(
        m_constantValues.Allocate(IsPixelVersion(m_version) ? g_cPixelConstantValueCount : g_cVertexConstantValueCount));
    m_usageMap = MakeOwned<CD3D9ConstantUsageMap>(m_context.apiLevel, m_version, *m_constants);
    TARN_TRY_ALLOC(m_usageMap);
    return ErrorCode::Ok();
}

ErrorCode CD3D9Translator::RunD3D9Translator(D3D9Tokens tokens)
{
    const auto byteSize = static_cast<uint32_t>(tokens.size_bytes());
    TARN_TRY_ALLOC(m_tokens.Allocate(byteSize, g_cTokenAlignment) && m_tokens.AppendBytes(tokens.data(), byteSize));

    m_usageMap->SetPlacementMode(D3D9_CONSTANT_PLACEMENT::FOLD_LITERALS);
    CollectRegisterUsage();
    MarkClipPlaneConstants();
    m_usageMap->Finish();
    return TranslateProgram();
}

void CD3D9Translator::SetSamplerUsed(uint32_t sampler, bool isUsed)
{
    if (sampler < m_samplers.size())
        m_samplers[sampler].isUsed = isUsed;
}

void CD3D9Translator::SetSamplerResourceType(uint32_t sampler, SHADER_RESOURCE_TYPE type)
{
    if (sampler < m_samplers.size())
        m_samplers[sampler].resourceType = type;
}

void CD3D9Translator::SetSamplerReturnType(uint32_t sampler, SHADER_RESOURCE_RETURN_TYPE type)
{
    if (sampler < m_samplers.size())
        m_samplers[sampler].returnType = type;
}

void CD3D9Translator::DeclareSamplers(CShader& shader) const
{
    for (uint32_t sampler = 0; sampler < m_samplers.size(); ++sampler)
    {
        if (const SD3D9SamplerRecord& record = m_samplers[sampler]; record.isUsed)
        {
            shader.DeclareSampler(sampler, SHADER_SAMPLER_TYPE::DEFAULT);
            shader.DeclareResource(sampler, record.resourceType, record.returnType);
        }
    }
}

D3D9Tokens CD3D9Translator::GetTokens() const
{
    return {reinterpret_cast<const uint32_t*>(m_tokens.Data()), m_tokens.Size() / sizeof(uint32_t)};
}

void CD3D9Translator::CollectRegisterUsage()
{
    m_usageMap->ClearReadCounts();
    for (CD3D9TokenReader reader(GetTokens()); reader.Next();)
    {
        const SD3D9DecodedInstruction& instruction = reader.GetInstruction();
        if (instruction.opcode == D3DSIO_DCL)
            CollectDeclaration(instruction);
        if (instruction.hasDestination && instruction.destination.hasParameterMark)
            CollectDestination(instruction);
        for (const SD3D9Source& source : instruction.Sources())
            CollectSource(instruction.opcode, source);
    }
}

void CD3D9Translator::CollectDeclaration(const SD3D9DecodedInstruction& instruction)
{
    if (instruction.destination.type != D3D9_REGISTER_TYPE::SAMPLER)
        return;
    const uint32_t sampler = instruction.destination.number;
    SetSamplerUsed(sampler, true);
    SetSamplerResourceType(sampler, ConvertD3D9TextureType(instruction.declaration.textureType));
    SetSamplerReturnType(sampler, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
}

void CD3D9Translator::CollectDestination(const SD3D9DecodedInstruction& instruction)
{
    const SD3D9Destination& destination = instruction.destination;
    if (destination.type == D3D9_REGISTER_TYPE::TEMPORARY)
        NoteTemporary(destination.number);

    const SD3D9ModifierNeeds needs = GetD3D9ModifierNeeds(destination);
    RecordInternalReads(needs.fractions, needs.scales);
    if (IsPixel1xVersion(m_version))
        CollectPixel1xExpansion(instruction.opcode, destination.number);
}

/// Records the constants that the translation of an instruction reads although its tokens don't name them.
void CD3D9Translator::CollectPixel1xExpansion(D3D9_OPCODE opcode, uint32_t stage)
{
    const bool isVersion14 = m_version == D3D9_VERSION::PS_1_4;
    if (IsD3D9BumpOpcode(opcode) && !TakesBumpStageFromSource())
        CollectBumpStage(stage, opcode == D3DSIO_TEXBEML, !isVersion14 || opcode != D3DSIO_BEM);

    switch (opcode)
    {
    case D3DSIO_CND: return RecordInternalReads(true, false);
    case D3DSIO_BEM: return RecordInternalReads(isVersion14, false);
    case D3DSIO_TEXBEM: return RecordInternalReads(isVersion14, isVersion14);
    case D3DSIO_TEXM3x2DEPTH: return RecordInternalReads(!isVersion14, !isVersion14);
    case D3DSIO_MAD:
    case D3DSIO_TEXCOORD:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXM3x3: return RecordInternalReads(false, !isVersion14);
    default: return;
    }
}

void CD3D9Translator::CollectSource(D3D9_OPCODE opcode, const SD3D9Source& source)
{
    if (IsD3D9BumpOpcode(opcode) && TakesBumpStageFromSource())
        CollectBumpStage(source.number, true, true);

    if (source.type == D3D9_REGISTER_TYPE::TEMPORARY)
        NoteTemporary(source.number);
    else if (source.type == D3D9_REGISTER_TYPE::INT_CONSTANT)
        m_usageMap->RecordIntRead(source.number);
    else if (source.type == D3D9_REGISTER_TYPE::BOOL_CONSTANT)
        m_usageMap->RecordBoolRead(source.number);
    else if (source.IsTextureOrSampler())
        SetSamplerUsed(source.number, true);

    for (uint32_t row = 0; source.IsFloatConstant() && row < GetD3D9MatrixRowCount(opcode); ++row)
        m_usageMap->RecordFloatRead(source.number + row, source.isRelative);

    const SD3D9ModifierNeeds needs = GetD3D9ModifierNeeds(source);
    RecordInternalReads(needs.fractions, needs.scales);
}

void CD3D9Translator::CollectBumpStage(uint32_t stage, bool readsLuminance, bool isSampled)
{
    if (stage >= g_cD3D9TextureStageCount)
        return;
    m_usageMap->RecordFloatRead(GetD3D9BumpMatrixConstant(stage));
    if (readsLuminance)
        m_usageMap->RecordFloatRead(GetD3D9BumpLuminanceConstant(stage));
    SetBumpFlag(stage);
    if (isSampled)
        SetSamplerUsed(stage, true);
}

void CD3D9Translator::RecordInternalReads(bool readsFractions, bool readsScales)
{
    if (readsFractions)
        m_usageMap->RecordFloatRead(g_cD3D9FractionConstant);
    if (readsScales)
        m_usageMap->RecordFloatRead(g_cD3D9ScaleConstant);
}

void CD3D9Translator::MarkClipPlaneConstants()
{
    for (const SD3D9ClipPlaneEntry& entry : m_context.clipPlanes)
    {
        if (entry.isEnabled)
            m_usageMap->RecordFloatRead(entry.plane);
    }
}

} // namespace TARN
