// The declaration of a shader's output registers, channel by channel. Signatures use it too.
#pragma once

#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>
#include <tarn/shader_decl.h>

#include "il/element_decl.h"

namespace TARN
{

/// One output register. Stored in streams as it is.
struct SShaderOutputDeclType
{
    SHADER_MASK mask : 4 = SHADER_MASK::NONE;
    uint32_t indexed : 1 = 0;
    uint32_t invariant : 1 = 0;
    uint32_t unused : 26 = 0;
    uint8_t usages[g_cChannelCount] = {};
    uint8_t usageIndices[g_cChannelCount] = {};
};

static_assert(sizeof(SShaderOutputDeclType) == 12);

/// A short list of register numbers.
template <uint32_t Capacity>
struct SRegisterList
{
    uint32_t registers[Capacity] = {};
    uint32_t count = 0;

    const uint32_t* begin() const { return registers; }
    const uint32_t* end() const { return registers + (count < Capacity ? count : Capacity); }

    /// False when the list is full.
    bool Add(uint32_t number)
    {
        if (count >= Capacity)
            return false;
        registers[count++] = number;
        return true;
    }
};

/// Setters ignore a register beyond the capacity, and getters answer 0 for one beyond the stored elements.
class CShaderOutputDecl : public CShaderElementDecl<SShaderOutputDeclType>
{
public:
    static constexpr uint32_t MaxStageOutputs = 10;
    static constexpr uint32_t MaxColorOutputs = 8;
    static constexpr uint32_t MaxTextureCoordinates = 16;

    static ErrorCode Create(uint32_t capacity, CShaderOutputDecl*& declaration);
    static void Delete(CShaderOutputDecl*& declaration);

    /// Adds channels; only the empty mask removes any, and then all.
    void SetMask(uint32_t number, SHADER_MASK mask);
    void SetIndexed(uint32_t number, bool indexed);
    void SetInvariant(uint32_t number);
    void SetUsage(uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage, uint32_t usageIndex);
    /// Stores a whole element, as read from a stream, and changes nothing else.
    void SetElement(uint32_t number, const SShaderOutputDeclType& element);

    SHADER_MASK GetMask(uint32_t number) const { return GetElement(number).mask; }
    bool IsIndexed(uint32_t number) const { return GetElement(number).indexed; }
    bool IsInvariant(uint32_t number) const { return GetElement(number).invariant; }
    SHADER_USAGE GetUsage(uint32_t number, SHADER_CHANNEL channel) const;
    uint32_t GetUsageIndex(uint32_t number, SHADER_CHANNEL channel) const;
    const SShaderOutputDeclType& GetElement(uint32_t number) const;
    uint32_t GetElementCount() const;
    /// False once an empty declaration has been compressed.
    bool IsValid() const { return m_elements != nullptr; }

    bool HasIndexing() const { return m_hasIndexing; }
    uint32_t GetMaxIndexedRegister() const { return m_maxIndexedRegister; }
    uint32_t GetMinIndexedRegister() const { return m_minIndexedRegister; }
    uint32_t GetIndexedRegisterCount() const { return m_indexedRegisterCount; }
    void SetMaxIndexedRegister(uint32_t number) { m_maxIndexedRegister = number; }
    void SetMinIndexedRegister(uint32_t number) { m_minIndexedRegister = number; }
    void SetIndexedRegisterCount(uint32_t count) { m_indexedRegisterCount = count; }

    /// The outputs of an OpenGL pixel shader, in declaration order.
    SRegisterList<MaxStageOutputs>& StageOutputs() { return m_stageOutputs; }
    const SRegisterList<MaxStageOutputs>& StageOutputs() const { return m_stageOutputs; }
    /// The colour outputs that the OpenGL front end added to a pixel shader.
    SRegisterList<MaxColorOutputs>& AddedColorOutputs() { return m_addedColorOutputs; }
    const SRegisterList<MaxColorOutputs>& AddedColorOutputs() const { return m_addedColorOutputs; }
    /// The stage outputs, then the registers 0 to 7 that have a bit in `mask` and are not among them.
    SRegisterList<MaxStageOutputs + MaxColorOutputs> CollectIndicesWithMask(uint8_t mask) const;

    bool IsPointSizeDeclared() const { return m_isPointSizeDeclared; }
    /// These three answer g_cUndeclared when no register has the usage.
    uint32_t GetTextureCoordinateRegister(uint32_t usageIndex) const;
    uint32_t GetFogRegister() const { return m_fogRegister; }
    uint32_t GetSecondaryColorRegister() const { return m_secondaryColorRegister; }

protected:
    explicit CShaderOutputDecl(uint32_t capacity);

private:
    friend class CDeclarationStream;

    bool m_hasIndexing = false;
    uint32_t m_maxIndexedRegister = 0;
    uint32_t m_minIndexedRegister = g_cUndeclared;
    uint32_t m_indexedRegisterCount = 0;
    SRegisterList<MaxStageOutputs> m_stageOutputs;
    SRegisterList<MaxColorOutputs> m_addedColorOutputs;
    bool m_isPointSizeDeclared = false;
    uint32_t m_textureCoordinateRegisters[MaxTextureCoordinates];
    uint32_t m_fogRegister = g_cUndeclared;
    uint32_t m_secondaryColorRegister = g_cUndeclared;
};

} // namespace TARN
