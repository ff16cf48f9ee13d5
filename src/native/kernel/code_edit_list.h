// Describes a new image of a kernel's code as stretches of the old one, so that any old position can be followed to its new
// place.
#pragma once

#include "support/containers/array.h"

namespace TARN
{

/// Insertions, deletions and moves all show as stretches that land elsewhere. Offsets and sizes are in bytes.
class CCodeEditList
{
public:
    /// The `size` bytes at `oldOffset` stand at `newOffset` now. Stretches don't overlap, and may come in any order.
    [[nodiscard]] bool AddStretch(uint32_t oldOffset, uint32_t size, uint32_t newOffset);

    /// To be called after the last stretch and before the first query.
    [[nodiscard]] bool Close(uint32_t oldSize, uint32_t newSize);

    /// Where the instruction at an old offset is now. The end of the code stays its end.
    uint32_t AdjustOffset(uint32_t oldOffset) const;

private:
    struct SStretch
    {
        uint32_t oldOffset;
        uint32_t newOffset;
    };

    CArray<SStretch> m_stretches;
};

} // namespace TARN
