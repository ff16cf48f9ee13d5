// Lets a test refuse every heap block above a size, as if memory had run out, and learn whether anything asked for one.
// That shows that an input cannot make the library ask for a huge block without taking the memory for it.
#pragma once

#include <cstddef>

namespace TARN
{

/// One at a time; no other thread may be allocating while it is made or ends.
class CAllocationCap
{
public:
    explicit CAllocationCap(size_t largestBlock);
    ~CAllocationCap();
    CAllocationCap(const CAllocationCap&) = delete;

    /// Whether a block above the cap was asked for since the cap was set.
    bool WasExceeded() const;

    /// What the heap asks before it hands out a block of `bytes`.
    static bool Permits(size_t bytes);
};

} // namespace TARN
