// The root of the translators from Direct3D 9 tokens to IL. One translator serves one compile.
//
// It owns what all versions need: the copy of the tokens, the constants that the shader defines and the map of those that it
// reads. Before a derived class translates anything, a first walk over the whole stream fills that map.
#pragma once

#include "frontends/d3d9/constants/constant_usage_map.h"
#include "frontends/d3d9/tokens/token_reader.h"
#include "frontends/d3d9/translation_context.h"

namespace TARN
{

/// What a translator keeps of a sampler that the program uses, until it declares it.
struct SD3D9SamplerRecord
{
    bool isUsed = false;
    bool compares = false; ///< these two only in pixel shaders
    bool gathers = false;
    SHADER_RESOURCE_TYPE resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    SHADER_RESOURCE_RETURN_TYPE returnType = SHADER_RESOURCE_RETURN_TYPE::FLOAT;
};

class CD3D9Translator : public CHeapObject
{
public:
    /// Not copied, since it keeps a view of records in its derived part.
    CD3D9Translator(const CD3D9Translator&) = delete;
    CD3D9Translator& operator=(const CD3D9Translator&) = delete;
    virtual ~CD3D9Translator();

    /// Creates the constant store and the usage map for a stream that CheckD3D9Tokens has accepted.
    ErrorCode Initialize(D3D9Tokens tokens);

    /// Translates that stream into the context's shader, declarations included.
    ErrorCode RunD3D9Translator(D3D9Tokens tokens);

    D3D9_VERSION GetVersion() const { return m_version; }
    const CD3D9ConstantStore& GetConstantStore() const { return *m_constants; }

    // Only versions with samplers keep these. A number that the version doesn't have is ignored.
    bool IsSamplerUsed(uint32_t sampler) const { return sampler < m_samplers.size() && m_samplers[sampler].isUsed; }
    void SetSamplerUsed(uint32_t sampler, bool isUsed);
    void SetSamplerResourceType(uint32_t sampler, SHADER_RESOURCE_TYPE type);
    void SetSamplerReturnType(uint32_t sampler, SHADER_RESOURCE_RETURN_TYPE type);

    /// Whether an instruction uses the bump-environment constants of a texture stage.
    virtual bool HasBumpFlag(uint32_t /*stage*/) const { return false; }

protected:
    explicit CD3D9Translator(SD3D9TranslationContext& context);

    /// The version's own work, once the first walk is over.
    virtual ErrorCode TranslateProgram() = 0;

    /// `stage` is below g_cD3D9TextureStageCount.
    virtual void SetBumpFlag(uint32_t /*stage*/) {}
    /// Whether bump instructions take their stage from the source register, as the texture-stage pipeline has it.
    virtual bool IsLegacy() const { return false; }

    /// The translator's own copy. Every instruction in it is whole, and it has an end token.
    D3D9Tokens GetTokens() const;

    /// For a version with samplers: the records, by sampler number, which its constructor hands over from its own members.
    void SetSamplerRecords(std::span<SD3D9SamplerRecord> records) { m_samplers = records; }
    /// Declares each sampler in use with the resource that it reads.
    void DeclareSamplers(CShader& shader) const;

    void NoteTemporary(uint32_t number) { m_highestTemporary = number > m_highestTemporary ? number : m_highestTemporary; }
    /// A temporary that nothing else uses.
    uint32_t TakeTemporary() { return ++m_highestTemporary; }

    SD3D9TranslationContext& m_context;
    COwnedPtr<CD3D9ConstantStore> m_constants; ///< what the shader and the translator have defined so far
    COwnedPtr<CD3D9ConstantUsageMap> m_usageMap;
    uint32_t m_highestTemporary = 0;
    D3D9_VERSION m_version = D3D9_VERSION::NONE; ///< known from Initialize on

private:
    void CollectRegisterUsage();
    void CollectDeclaration(const SD3D9DecodedInstruction& instruction);
    void CollectDestination(const SD3D9DecodedInstruction& instruction);
    void CollectPixel1xExpansion(D3D9_OPCODE opcode, uint32_t stage);
    void CollectSource(D3D9_OPCODE opcode, const SD3D9Source& source);
    void CollectBumpStage(uint32_t stage, bool readsLuminance, bool isSampled);
    void RecordInternalReads(bool readsFractions, bool readsScales);
    bool TakesBumpStageFromSource() const { return m_version == D3D9_VERSION::PS_1_3 && IsLegacy(); }
    void MarkClipPlaneConstants();

    CD3D9ConstantRecords m_constantValues;
    CAlignedBuffer m_tokens;
    std::span<SD3D9SamplerRecord> m_samplers; ///< empty for the versions without samplers
};

} // namespace TARN
