// Heap blocks carved from large regions, so that the tables of a large compile lie on large pages. Blocks of 64 KB and
// more, up to a region, take whole runs of 64 KB; blocks up to 4 KB are cells of a few sizes within runs. A region goes
// back once its last block has been freed.
#pragma once

#include <cstddef>

namespace TARN
{

/// The blocks that the region heap serves: up to the largest cell, and from the smallest to the largest block of runs.
/// Others are for the general heap.
inline constexpr size_t g_cLargestHeapCell = 4096;
inline constexpr size_t g_cSmallestRegionBlock = size_t{64} << 10;
inline constexpr size_t g_cLargestRegionBlock = size_t{2} << 20;

/// A block of `bytes`, aligned for any ordinary type; null when the size isn't served or no region can be had.
[[nodiscard]] void* AllocateRegionBlock(size_t bytes);
/// False, and nothing done, when `block` isn't one of the region heap's.
[[nodiscard]] bool FreeRegionBlock(void* block);

} // namespace TARN
