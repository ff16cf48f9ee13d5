/*
 * Reads are tallied per row, Finish turns the tallies into locations, and TranslateSource then
 * makes each operand, an immediate where CanFold allows it and a buffer reference otherwise.
 * Translating before Finish could put g_cNoLocation into the operand of a recorded constant.
 * DeclareConstants belongs after translation, because TranslateSource can still find that the
 * buffer is needed.
 */
#include "frontends/d3d9/constants/constant_usage_map.h"

#include "compiler/shader/shader.h"
#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cConstantBuffer = 0;
constexpr uint32_t g_cFloatSignBit = 0x80000000;

} // namespace

CD3D9ConstantUsageMap::CD3D9ConstantUsageMap(D3D9_API_LEVEL apiLevel, D3D9_VERSION version, const CD3D9ConstantStore& definitions)
    : m_definitions(definitions), m_apiLevel(apiLevel), m_clampsFloats(IsPixel1xVersion(version))
{
}

void CD3D9ConstantUsageMap::RecordFloatRead(uint32_t number, bool isRelative)
{
    // The index is known only at run time, so there is no row to tally. The flag makes GetLocation
    // return the row itself for every constant, recorded or not.
    if (isRelative)
        m_hasRelativeRead = m_isBufferNeeded = true;
    else
        RecordRead(number);
}

void CD3D9ConstantUsageMap::RecordRead(uint32_t row)
{
    if (row >= m_usages.size())
        return;
    m_usages[row].isRecorded = true;
    ++m_usages[row].readCount;
    m_hasReads = true;
}

// Only the counts go. isRecorded, m_hasReads and the locations already given stay.
void CD3D9ConstantUsageMap::ClearReadCounts()
{
    for (SD3D9ConstantUsage& usage : m_usages)
        usage.readCount = 0;
}

void CD3D9ConstantUsageMap::Finish()
{
    m_isBufferNeeded = m_hasReads || m_hasRelativeRead;
    for (uint32_t row = 0; row < m_usages.size(); ++row)
    {
        if (m_usages[row].readCount != 0)
            m_usages[row].location = row;
    }
}

uint32_t CD3D9ConstantUsageMap::RowOf(const SD3D9Source& source) const
{
    switch (source.type)
    {
    case D3D9_REGISTER_TYPE::INT_CONSTANT: return IntRow(source.number);
    // With BoolBase() at 272, boolean 5 is in row 273, together with 4, 6 and 7.
    case D3D9_REGISTER_TYPE::BOOL_CONSTANT: return BoolRow(source.number);
    default: return source.number;
    }
}

uint32_t CD3D9ConstantUsageMap::GetLocation(uint32_t row) const
{
    if (m_hasRelativeRead)
        return row;
    return row < m_usages.size() && m_usages[row].isRecorded ? m_usages[row].location : 0;
}

CILOperand CD3D9ConstantUsageMap::TranslateSource(const SD3D9Source& source)
{
    if (CanFold(source))
        return FoldSource(source);
    m_isBufferNeeded = true;
    return ApplyD3D9SourceFields(IL::ConstantBuffer(g_cConstantBuffer, static_cast<int32_t>(GetLocation(RowOf(source)))), source);
}

// A relative source has no fixed record to take. For a boolean, RowOf gives the shared row, which
// isn't the unified number under which the store keeps it.
bool CD3D9ConstantUsageMap::CanFold(const SD3D9Source& source) const
{
    // Before Direct3D 9 the application can overwrite what a shader has defined.
    return m_placement == D3D9_CONSTANT_PLACEMENT::FOLD_LITERALS && m_apiLevel == D3D9_API_LEVEL::DIRECT3D_9 &&
           !source.isRelative && source.type != D3D9_REGISTER_TYPE::BOOL_CONSTANT && m_definitions.IsRegisterSet(RowOf(source));
}

const D3D9ConstantRecord& CD3D9ConstantUsageMap::GetFoldedRecord(const SD3D9Source& source) const
{
    // Pixel shaders 1.x need a store with a second copy here, since one without it answers (0, 0,
    // 0, 1) for every second record.
    const bool isClamped = m_clampsFloats && source.type != D3D9_REGISTER_TYPE::INT_CONSTANT;
    return isClamped ? m_definitions.GetSecondRecord(RowOf(source)) : m_definitions.GetRecord(RowOf(source));
}

bool CD3D9ConstantUsageMap::ReadsOneValue(const SD3D9Source& source) const
{
    if (source.swizzle.IsReplicate())
        return true;
    const D3D9ConstantRecord& record = GetFoldedRecord(source);
    const uint32_t first = record.front();
    // Integers are left out because the comparison is one of floats, to which 0 and 0x80000000 are
    // equal.
    return source.type != D3D9_REGISTER_TYPE::INT_CONSTANT && AreEqualAsFloats(record, {first, first, first, first});
}

CILOperand CD3D9ConstantUsageMap::FoldSource(const SD3D9Source& source) const
{
    using enum SHADER_CHANNEL;
    const auto component = [&](SHADER_CHANNEL channel) {
        const uint32_t bits = GetFoldedRecord(source)[ChannelIndex(channel)];
        // The sign is cleared before it is flipped, so both modifiers together give -|x|: -0.5
        // becomes 0.5 and then -0.5 again.
        return (source.IsAbsolute() ? bits & ~g_cFloatSignBit : bits) ^ (source.IsNegated() ? g_cFloatSignBit : 0);
    };
    const auto selected = [&](SHADER_CHANNEL channel) { return component(source.swizzle.Select(channel)); };

    // Without modifiers, a record of (1, 2, 3, 4) read as .wzyx gives the immediate (4, 3, 2, 1),
    // and read as .yyyy the single value 2. When all components are equal the swizzle makes no
    // difference, so X stands for them.
    const CILOperand immediate = ReadsOneValue(source) ? IL::Imm(source.swizzle.IsReplicate() ? selected(X) : component(X))
                                                       : IL::Imm(selected(X), selected(Y), selected(Z), selected(W));
    return immediate.WithPrecision(ConvertD3D9Precision(source.minPrecision));
}

void CD3D9ConstantUsageMap::DeclareConstants(CShader& shader) const
{
    if (m_isBufferNeeded)
        shader.DeclareConstantBufferUsed(g_cConstantBuffer);
}

} // namespace TARN
