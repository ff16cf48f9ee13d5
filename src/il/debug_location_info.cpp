/*
 * Fills the location table, entry by entry with each caller told the index its location was stored
 * at, or in one go from a finalized table.
 */
#include "il/debug_location_info.h"

#include "support/status.h"

namespace TARN
{

ErrorCode CShaderDebugLocationInfo::AddLocation(SDebugLocation location, uint32_t& entryNumber)
{
    TARN_REQUIRE(!m_isFinalized);
    TARN_TRY_ALLOC(m_locations.Append(location));
    entryNumber = m_locations.Size() - 1;
    return ErrorCode::Ok();
}

ErrorCode CShaderDebugLocationInfo::CopyFrom(const CShaderDebugLocationInfo& source)
{
    // This test comes first, so an empty source succeeds and leaves this table's finalized flag as
    // it was.
    if (source.IsEmpty())
        return ErrorCode::Ok();
    if (!source.m_isFinalized)
        return ErrorCode{0};
    TARN_TRY_ALLOC(m_locations.CopyFrom(source.m_locations));
    m_isFinalized = true;
    return ErrorCode::Ok();
}

} // namespace TARN
