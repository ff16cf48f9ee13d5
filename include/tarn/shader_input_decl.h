// The declaration of a shader's input registers, channel by channel.
#pragma once

#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>
#include <tarn/shader_decl.h>
#include <tarn/shader_enums.h>

namespace TARN
{

/// One input register. Stored in streams as it is.
struct SShaderInputDeclType
{
    SHADER_MASK mask : 4 = SHADER_MASK::NONE;
    SHADER_INTERPOLATION_MODE interpolationMode : 4 = SHADER_INTERPOLATION_MODE::NONE;
    uint32_t indexed : 1 = 0;
    uint32_t unused : 23 = 0;
    SHADER_MASK primitiveIdChannels = SHADER_MASK::NONE;
    uint8_t usages[g_cChannelCount] = {};
    uint8_t usageIndices[g_cChannelCount] = {};
    uint8_t readAtFullPrecision[g_cChannelCount] = {};
    uint8_t readAtReducedPrecision[g_cChannelCount] = {};
};

static_assert(sizeof(SShaderInputDeclType) == 24);

/// Setters ignore a register beyond the capacity, and getters answer 0 for one beyond the stored elements.
class TARN_API CShaderInputDecl : public CShaderFiniteDecl
{
public:
    static ErrorCode Create(uint32_t capacity, CShaderInputDecl*& declaration);
    static void Delete(CShaderInputDecl*& declaration);

    void Compress() override;
    ~CShaderInputDecl() override;

    /// Adds channels; only the empty mask removes any, and then all.
    void SetMask(uint32_t number, SHADER_MASK mask);
    void SetInterpolationMode(uint32_t number, SHADER_INTERPOLATION_MODE mode);
    void SetIndexed(uint32_t number, bool indexed);
    void SetUsage(uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage);
    void SetUsageIndex(uint32_t number, SHADER_CHANNEL channel, uint32_t usageIndex);
    /// Notes that an operand reads the channels that `swizzle` selects.
    void AddUse(uint32_t number, SShaderSwizzle swizzle, bool reducedPrecision);
    /// Stores a whole element, as read from a stream, and changes nothing else.
    void SetInputDeclElement(uint32_t number, const SShaderInputDeclType& element);

    SHADER_MASK GetMask(uint32_t number) const;
    SHADER_INTERPOLATION_MODE GetInterpolationMode(uint32_t number) const;
    bool IsIndexed(uint32_t number) const;
    SHADER_USAGE GetUsage(uint32_t number, SHADER_CHANNEL channel) const;
    uint32_t GetUsageIndex(uint32_t number, SHADER_CHANNEL channel) const;
    SShaderInputDeclType GetInputDeclElement(uint32_t number) const;
    const SShaderInputDeclType& GetShaderInputDecl(uint32_t number) const;
    /// The number of stored elements.
    uint32_t GetInputDeclSize() const;
    /// False once an empty declaration has been compressed.
    bool IsValid() const { return m_elements != nullptr; }

    bool HasIndexing() const { return m_hasIndexing; }
    bool HasFogFactor() const { return m_hasFogFactor; }
    /// The register last given that usage, or g_cUndeclared.
    uint32_t GetInstanceIDRegisterNum() const { return m_instanceIdRegister; }
    uint32_t GetVertexIDRegisterNum() const { return m_vertexIdRegister; }

    uint32_t GetMaxIndexedInputRegisterNum() const { return m_maxIndexedRegister; }
    uint32_t GetMinIndexedInputRegisterNum() const { return m_minIndexedRegister; }
    uint32_t GetNumIndexedInputRegisters() const { return m_indexedRegisterCount; }
    void SetMaxIndexedInputRegisterNum(uint32_t number) { m_maxIndexedRegister = number; }
    void SetMinIndexedInputRegisterNum(uint32_t number) { m_minIndexedRegister = number; }
    void SetNumIndexedInputRegisters(uint32_t count) { m_indexedRegisterCount = count; }

protected:
    explicit CShaderInputDecl(uint32_t capacity);
    ErrorCode Initialize() override;

private:
    friend class CDeclarationStream;

    CDeclElements<SShaderInputDeclType>* m_elements = nullptr;
    bool m_hasIndexing = false;
    bool m_hasFogFactor = false;
    uint32_t m_instanceIdRegister = g_cUndeclared;
    uint32_t m_vertexIdRegister = g_cUndeclared;
    uint32_t m_maxIndexedRegister = 0;
    uint32_t m_minIndexedRegister = g_cUndeclared;
    uint32_t m_indexedRegisterCount = 0;
};

} // namespace TARN
