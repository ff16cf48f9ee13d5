// The declaration of indexed temporary arrays, with the marks that say which of their channels are promoted to registers.
#pragma once

#include <tarn/shader_channel.h>
#include <tarn/shader_decl.h>

#include "il/element_decl.h"

namespace TARN
{

/// The ways of running a shader for which array channels are promoted separately.
enum class PROMOTION_ROW : uint32_t
{
    SIMD8 = 0,
    SIMD16 = 1,
    SIMD32 = 2,
    VEC4 = 3,
};

inline constexpr uint32_t g_cPromotionRowCount = 4;

/// One array. Stored in streams as it is.
struct SShaderIndexedTemporaryArrayDeclType
{
    uint32_t size = 0; ///< in registers
    uint8_t marks[g_cPromotionRowCount][g_cChannelCount] = {};
    uint8_t mask = 0;                     ///< the channels that the shader uses
    uint8_t isWrittenThroughRegister = 0; ///< decides which rows the array may be promoted in
    uint8_t isKeptInMemory = 0;           ///< keeps the array from being promoted
    uint8_t unused = 0;
};

static_assert(sizeof(SShaderIndexedTemporaryArrayDeclType) == 24);

/// Setters ignore an array that has no element, and getters answer 0 for it.
class CShaderIndexedTemporaryArrayDecl : public CShaderElementDecl<SShaderIndexedTemporaryArrayDeclType>
{
public:
    using SElement = SShaderIndexedTemporaryArrayDeclType;

    static ErrorCode Create(CShaderIndexedTemporaryArrayDecl*& declaration);
    static void Delete(CShaderIndexedTemporaryArrayDecl*& declaration);

    /// Declares the number and gives it a fresh element; false when it cannot be stored.
    bool DeclareArray(uint32_t number, uint32_t size);
    void UnDeclareArray(uint32_t number);
    /// These two create the element if it is below the capacity, and leave the row counts alone.
    bool SetElement(uint32_t number, const SElement& element);
    bool ResetElement(uint32_t number, uint32_t size) { return SetElement(number, {.size = size}); }

    void SetSize(uint32_t number, uint32_t size);
    void MarkChannel(uint32_t number, uint32_t row, SHADER_CHANNEL channel);
    void AddMask(uint32_t number, SHADER_MASK mask);
    /// Written at an index that a register gives.
    void MarkWrittenThroughRegister(uint32_t number);
    /// Never to be promoted to registers.
    void MarkKeptInMemory(uint32_t number);

    uint32_t GetSize(uint32_t number) const;
    bool IsChannelMarked(uint32_t number, uint32_t row, SHADER_CHANNEL channel) const;
    SHADER_MASK GetMask(uint32_t number) const;
    bool IsWrittenThroughRegister(uint32_t number) const;
    bool IsKeptInMemory(uint32_t number) const;
    /// Null when there is none.
    const SElement* GetElement(uint32_t number) const;
    uint32_t GetElementCount() const;

    /// How many channels, over all arrays, are marked in `row`.
    uint32_t GetRowCount(uint32_t row) const { return row < g_cPromotionRowCount ? m_rowCounts[row] : 0; }
    bool HasMarkedChannels() const;

private:
    friend class CDeclarationStream;

    CShaderIndexedTemporaryArrayDecl();
    SElement* ExistingElement(uint32_t number);

    uint32_t m_rowCounts[g_cPromotionRowCount] = {};
};

} // namespace TARN
