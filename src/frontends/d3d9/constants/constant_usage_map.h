// Decides how an IL instruction reads a constant register: as an immediate when the shader has defined it, and otherwise from
// constant buffer 0, at the row of its unified number. Four booleans share a row.
//
// A translator records every read, calls Finish, asks for each operand as it translates, and lets the map declare the buffer.
#pragma once

#include "frontends/d3d9/compiler_handle.h"
#include "frontends/d3d9/constants/constant_store.h"
#include "frontends/d3d9/tokens/tokens.h"
#include "il/instruction_builder.h"

namespace TARN
{

class CShader;

struct SD3D9ConstantUsage
{
    static constexpr uint32_t g_cNoLocation = 0xFFFF;

    bool isRecorded = false;
    uint32_t location = g_cNoLocation;
    uint32_t readCount = 0;
};

enum class D3D9_CONSTANT_PLACEMENT
{
    BUFFER_ONLY,
    FOLD_LITERALS,
};

class CD3D9ConstantUsageMap
{
public:
    /// `definitions` is the translator's store, which has to outlive the map.
    CD3D9ConstantUsageMap(D3D9_API_LEVEL apiLevel, D3D9_VERSION version, const CD3D9ConstantStore& definitions);

    void SetPlacementMode(D3D9_CONSTANT_PLACEMENT mode) { m_placement = mode; }

    /// A relative read can reach any constant, so none is counted for it.
    void RecordFloatRead(uint32_t number, bool isRelative = false);
    void RecordIntRead(uint32_t number) { RecordRead(IntRow(number)); }
    void RecordBoolRead(uint32_t number) { RecordRead(BoolRow(number)); }
    void ClearReadCounts();
    /// Gives locations to the constants that were read.
    void Finish();

    /// The whole operand for a float, integer or boolean constant, apart from the index register of a relative read.
    CILOperand TranslateSource(const SD3D9Source& source);

    /// 0 for a constant of which no read was recorded.
    uint32_t GetFloatLocation(uint32_t number) const { return GetLocation(number); }
    uint32_t GetIntLocation(uint32_t number) const { return GetLocation(IntRow(number)); }
    uint32_t GetBoolLocation(uint32_t number) const { return GetLocation(BoolRow(number)); }

    /// Whether the source becomes an immediate. Booleans never do.
    bool CanFold(const SD3D9Source& source) const;
    /// Whether a foldable source supplies the same value to all channels.
    bool ReadsOneValue(const SD3D9Source& source) const;
    /// The immediate for a foldable source, with its swizzle and sign modifiers worked into the values.
    CILOperand FoldSource(const SD3D9Source& source) const;

    void DeclareConstants(CShader& shader) const;

private:
    uint32_t IntRow(uint32_t number) const { return m_definitions.GetRanges().IntBase() + number; }
    uint32_t BoolRow(uint32_t number) const { return m_definitions.GetRanges().BoolBase() + number / g_cChannelCount; }
    uint32_t RowOf(const SD3D9Source& source) const;
    void RecordRead(uint32_t row);
    uint32_t GetLocation(uint32_t row) const;
    const D3D9ConstantRecord& GetFoldedRecord(const SD3D9Source& source) const;

    const CD3D9ConstantStore& m_definitions;
    D3D9_API_LEVEL m_apiLevel;
    bool m_clampsFloats;
    D3D9_CONSTANT_PLACEMENT m_placement = D3D9_CONSTANT_PLACEMENT::BUFFER_ONLY;
    std::array<SD3D9ConstantUsage, SD3D9ConstantRanges::g_cMaxTotal> m_usages;
    bool m_hasReads = false;
    bool m_hasRelativeRead = false;
    bool m_isBufferNeeded = false;
};

} // namespace TARN
