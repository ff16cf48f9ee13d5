// The source positions that a client gave for a shader's instructions, by IL instruction index.
#pragma once

#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/error_code.h>

namespace TARN
{

struct SDebugLocation
{
    uint32_t lineAndColumn = 0; ///< 0 means no location.
    uint32_t fileIndex = 0;

    constexpr uint32_t Line() const { return lineAndColumn & 0xFFFFFF; }
    constexpr uint32_t Column() const { return lineAndColumn >> 24; }
};

/// Collects locations until it is finalized, and answers lookups only from then on.
class CShaderDebugLocationInfo : public CRefCounted
{
public:
    /// Empty when out of memory.
    static CRefPtr<CShaderDebugLocationInfo> Create() { return MakeRef<CShaderDebugLocationInfo>(); }

    /// Fails once the table is finalized.
    ErrorCode AddLocation(SDebugLocation location, uint32_t& entryNumber);
    void Finalize() { m_isFinalized = true; }
    /// Takes the entries of `source`, if it has any, and is then finalized. Fails while `source` is still collecting them.
    ErrorCode CopyFrom(const CShaderDebugLocationInfo& source);

    bool IsEmpty() const { return m_locations.IsEmpty(); }

    // All answer 0 for an index without an entry.
    SDebugLocation GetLocation(uint32_t index) const { return m_isFinalized ? m_locations.GetAt(index) : SDebugLocation(); }
    uint32_t GetLineAndColumn(uint32_t index) const { return GetLocation(index).lineAndColumn; }
    uint32_t GetLine(uint32_t index) const { return GetLocation(index).Line(); }
    uint32_t GetColumn(uint32_t index) const { return GetLocation(index).Column(); }
    uint32_t GetFileIndex(uint32_t index) const { return GetLocation(index).fileIndex; }

private:
    CArray<SDebugLocation> m_locations;
    bool m_isFinalized = false;
};

} // namespace TARN
