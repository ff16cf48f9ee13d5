// Limits on the arrays whose size a client's numbers decide.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace TARN
{

/// Whether a 32-bit process could hold such an array. Wider builds refuse the same sizes, so that both behave alike.
constexpr bool FitsInMemory(uint64_t count, size_t elementBytes)
{
    return count <= INT32_MAX / elementBytes;
}

/// The smallest power of two greater than `value`.
constexpr uint64_t PowerOfTwoAbove(uint64_t value)
{
    return uint64_t{1} << std::bit_width(value);
}

} // namespace TARN
