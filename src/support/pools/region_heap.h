// Heap blocks carved from large regions, so that the tables of a large compile lie on large pages. Blocks of 64 KB and
// more, up to a region, take whole runs of 16 KB; blocks up to 4 KB are cells of a few sizes within runs. Each thread
// carves from regions of its own, and a block may be freed on any thread. Builds that watch memory or threads through
// the general heap leave every block to it, and so does Windows, where the regions lie on ordinary pages.
#pragma once

#include "support/pools/sanitizer.h"

#include <cstddef>

namespace TARN
{

/// Whether the region heap serves blocks at all. Without large pages (Windows grants them only to a process with a
/// privilege that a driver can't ask for) carving blocks from regions makes a large compile slower, not faster.
#ifdef _WIN32
inline constexpr bool g_cHasRegionHeap = false;
#else
inline constexpr bool g_cHasRegionHeap = !g_cIsSanitized;
#endif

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
