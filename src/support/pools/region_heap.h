// Heap blocks carved from large regions, so that the tables of a large compile lie on large pages. Blocks of 64 KB and
// more, up to a region, take whole runs of 16 KB; blocks up to 4 KB are cells of a few sizes within runs; a block larger
// than a region has whole regions of its own, mapped for it alone. Each thread carves from regions of its own, and a
// block may be freed on any thread. A thread's first region lies on ordinary pages, had as they are touched, so that a
// thread that holds a few small blocks keeps little resident; only its further regions, which a large compile needs, lie
// on large pages. Builds that watch memory or threads through the general heap leave every block to it, and so does
// Windows, where the regions lie on ordinary pages, and so does a system that turns out at run time to grant no large
// pages.
#pragma once

#include "support/pools/sanitizer.h"

#include <cstddef>
#include <cstdint>

namespace TARN
{

/// Whether the build has the region heap at all. Without large pages (Windows grants them only to a process with a
/// privilege that a driver can't ask for) carving blocks from regions makes a large compile slower, not faster.
#ifdef _WIN32
inline constexpr bool g_cHasRegionHeap = false;
#else
inline constexpr bool g_cHasRegionHeap = !g_cIsSanitized;
#endif

/// The blocks that the region heap serves: up to the largest cell, and from the smallest block of runs on; those above
/// the largest block of runs have regions of their own. Others are for the general heap.
inline constexpr size_t g_cLargestHeapCell = 4096;
inline constexpr size_t g_cSmallestRegionBlock = size_t{64} << 10;
inline constexpr size_t g_cLargestRegionBlock = size_t{2} << 20;

/// Whether the region heap serves its sizes in this process: where the build has it, if the system grants large pages.
/// The choice is made at the first block that asks.
enum class REGION_HEAP_CHOICE : uint8_t
{
    UNDECIDED,
    ON,
    OFF,
};

[[nodiscard]] bool IsRegionHeapOn();

/// While it lives, the region heap serves its sizes (where the build lets it) or leaves every block to the general heap,
/// whatever the system grants, so that a test can see both sides of the choice. Blocks carved before it are freed as
/// ever. No other thread may allocate meanwhile.
class CRegionHeapChoice
{
public:
    explicit CRegionHeapChoice(bool isOn);
    ~CRegionHeapChoice();
    CRegionHeapChoice(const CRegionHeapChoice&) = delete;
    CRegionHeapChoice& operator=(const CRegionHeapChoice&) = delete;

private:
    REGION_HEAP_CHOICE m_previous;
};

/// A block of `bytes`, aligned for any ordinary type; null when the size isn't served or no region can be had.
[[nodiscard]] void* AllocateRegionBlock(size_t bytes);
/// False, and nothing done, when `block` isn't one of the region heap's.
[[nodiscard]] bool FreeRegionBlock(void* block);

/// Takes every lock of the region heap, in the order that its own paths take them, and lets go of them again: so that a
/// fork copies none of them held by a thread that the child doesn't have.
void HoldRegionHeapLocks();
void ReleaseRegionHeapLocks();

} // namespace TARN
