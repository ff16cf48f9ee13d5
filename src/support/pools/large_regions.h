// Large regions for the pools that carve their own memory. Some that were given back are kept for the next taker, so
// that a run of small compiles doesn't map, unmap and clear a region each time: a few, and a few more for each living
// thread that carves heap blocks from regions, so that threads compiling side by side don't map fresh ones all the time.
#pragma once

#include "platform/platform.h"

namespace TARN
{

/// Enough for the pools of a few threads compiling side by side, with no thread carving heap blocks; the memory of the
/// rest goes back at once.
inline constexpr size_t g_cKeptLargeRegions = 4;

/// A region of g_cLargeRegionBytes aligned to its size: a kept one, or else a fresh one; null when none can be had. For
/// AddressSanitizer all its bytes are off limits until the taker opens them.
[[nodiscard]] void* TakeLargeRegion();
/// Keeps the region for the next taker, or gives it back to the system when enough are kept. Null is ignored.
void GiveBackLargeRegion(void* region);
/// Gives a region that was advised to lie on ordinary pages back to the system at once: kept, it would hand ordinary
/// pages to a taker that wants large ones. Null is ignored.
void GiveBackOrdinaryRegion(void* region);

/// A thread takes its first heap block from regions (+1), or has ended (-1).
void CountThreadUsingRegions(int change);
/// Gives back to the system the kept regions beyond what the living threads that carve blocks now warrant.
void TrimKeptLargeRegions();

/// Takes the lock of the kept regions and lets go of it again, so that a fork copies it free. No other lock is taken
/// while it is held.
void HoldKeptRegionsLock();
void ReleaseKeptRegionsLock();

} // namespace TARN
