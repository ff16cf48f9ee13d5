#include "regalloc/simd_maps/simd_pixel_register_map.h"

namespace TARN
{

ErrorCode CSimdRegisterMapPixel::Initialize()
{
    TARN_TRY(CSimdRegisterMap::Initialize());
    const uint32_t length = ElementTableLength(GetFile2Count());
    for (CWordArray& set : m_savedSets)
        TARN_TRY(MakeTable(set, length));
    m_setLength = length;
    return ErrorCode::Ok();
}

ErrorCode CSimdRegisterMapPixel::CollectUpperInstanceRegisters(CBitVector& upper) const
{
    TARN_TRY(CSimdRegisterMap::CollectUpperInstanceRegisters(upper));
    if (m_instances != 2)
        return ErrorCode::Ok();
    // At 32 lanes the second half of the payload holds the upper instance's lanes, such as the live pixels that a discard
    // writes and the render-target writes read.
    TARN_TRY(MarkUpperInstanceEntries(
        m_halfRegisters, [](uint32_t index) { return index % HALVES; }, upper));
    return MarkUpperInstanceEntries(
        m_barycentricRegisters, [](uint32_t index) { return index / 4 % HALVES; }, upper);
}

ErrorCode CSimdRegisterMapPixel::SwitchRegisterSet(uint32_t set)
{
    TARN_REQUIRE(set < REGISTER_SETS);
    if (set == m_activeSet)
        return ErrorCode::Ok();
    CWordArray& saved = m_savedSets[m_activeSet];
    const CWordArray& incoming = m_savedSets[set];
    for (uint32_t entry = 0; entry < m_setLength; ++entry)
        saved[entry] = m_file2Table[entry];
    // What the incoming set never numbered keeps its current number.
    for (uint32_t entry = m_setLength; entry-- > 0;)
    {
        if (incoming[entry] != REGISTER_UNASSIGNED)
            m_file2Table[entry] = incoming[entry];
    }
    m_activeSet = set;
    return ErrorCode::Ok();
}

void CSimdRegisterMapPixel::SetActiveRegisterSetHint(uint32_t set)
{
    m_setHint = set;
    if (m_activeSet == 0)
        m_activeSet = set;
}

uint32_t CSimdRegisterMapPixel::GetSavedSetRegister(uint32_t element, uint32_t component)
{
    return NumberEntry(m_savedSets[1], (component + element * 4) * m_rows * 2);
}

namespace
{

uint32_t SingleValueEntry(PAYLOAD_USAGE usage)
{
    return static_cast<uint32_t>(usage) - static_cast<uint32_t>(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS);
}

} // namespace

uint32_t CSimdRegisterMapPixel::GetSingleValueRegister(PAYLOAD_USAGE usage)
{
    // Where the client pushes its data, the sample table and the centroid coverage word come in its second and third
    // regions, which the layout's declarations give the map's region registers; where nothing is pushed they are the
    // payload's own words. One register stands for each in both layouts, so that whoever reads it finds what was declared.
    if (usage == PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS)
        return GetSecondRegionRegister();
    if (usage == PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE)
        return GetThirdRegionRegister();
    const uint32_t entry = SingleValueEntry(usage);
    return entry < SINGLE_VALUES ? GetOrAssign(m_singleValues[entry]) : 0;
}

void CSimdRegisterMapPixel::SetSingleValueRegister(PAYLOAD_USAGE usage, uint32_t number)
{
    if (usage == PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS || usage == PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE)
        return;
    if (const uint32_t entry = SingleValueEntry(usage); entry < SINGLE_VALUES)
        m_singleValues[entry] = number;
}

} // namespace TARN
