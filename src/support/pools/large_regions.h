// Large regions for the pools that carve their own memory. Some that were given back are kept for the next taker, so
// that a run of small compiles doesn't map, unmap and clear a region each time: a few, and a few more for each living
// thread that carves heap blocks from regions, so that threads compiling side by side don't map fresh ones all the time.
// Beyond those, a large compile's regions are kept for the next one as pages that the system may take back whenever it
// needs memory: until it does, they cost the next compile no fault and no clearing. A few regions on ordinary pages, which
// ended threads began with, are kept apart in the same way for the threads that begin next.
#pragma once

#include "platform/platform.h"

namespace TARN
{

/// Enough for the pools of a few threads compiling side by side, with no thread carving heap blocks; the rest are kept
/// only as pages that the system may take back.
inline constexpr size_t g_cKeptLargeRegions = 4;

/// The most regions on ordinary pages kept for the next threads, as pages that the system may take back: those of a few
/// threads that end together, as the threads of a pool do.
inline constexpr size_t g_cKeptOrdinaryRegions = 8;

/// The most regions kept as pages that the system may take back, beyond those that stay resident: more than one compile of
/// a long shader holds at once, so that a run of them maps nothing after the first.
inline constexpr size_t g_cMostReclaimableRegions = 64;
/// The most blocks of TakeLargeMapping kept so, and the most bytes of them: those of a few compiles' largest tables.
inline constexpr size_t g_cMostKeptMappings = 8;
inline constexpr size_t g_cMostKeptMappingBytes = 16 * g_cLargeRegionBytes;

/// A region of g_cLargeRegionBytes aligned to its size: a kept one, or else a fresh one; null when none can be had. For
/// AddressSanitizer all its bytes are off limits until the taker opens them.
[[nodiscard]] void* TakeLargeRegion();
/// A region for a taker that wants it on ordinary pages, so as to keep resident only the few that it touches: one that an
/// ended thread began with, else one taken as above but never one of those that the system may take back, whose large
/// pages may still be resident, and advised so.
[[nodiscard]] void* TakeRegionForOrdinaryPages();
/// Keeps the region for the next taker, resident or for the system to take back, or gives it back to the system when
/// enough are kept. Null is ignored.
void GiveBackLargeRegion(void* region);
/// Keeps a region of TakeRegionForOrdinaryPages for the next such taker, as pages that the system may take back, or gives
/// it back to the system when enough are kept or the system can't take pages back so: among the others, it would hand
/// ordinary pages to a taker that wants large ones. Null is ignored.
void GiveBackOrdinaryRegion(void* region);

/// A block of `bytes` (a multiple of g_cLargeRegionBytes, more than one region) mapped alone and aligned to a region: a
/// kept one that holds it and not twice it, the smallest such, or else a fresh one; null when none can be had. Its bytes
/// are had back in `mappedBytes`, which may be more than asked for.
[[nodiscard]] void* TakeLargeMapping(size_t bytes, size_t& mappedBytes);
/// Keeps a block of TakeLargeMapping, of `mappedBytes`, for the system to take back until a next taker wants it, giving the
/// oldest kept ones back to the system to make room; gives it back at once when it is larger than all that is kept.
void GiveBackLargeMapping(void* start, size_t mappedBytes);

/// A thread takes its first heap block from regions (+1), or has ended (-1).
void CountThreadUsingRegions(int change);
/// Leaves the kept regions beyond what the living threads that carve blocks now warrant to the system to take back.
void TrimKeptLargeRegions();

/// How many regions have been mapped afresh since the process began, alone or in blocks of TakeLargeMapping: what keeping
/// them spares the system.
[[nodiscard]] size_t CountFreshlyMappedRegions();

/// Takes the lock of the kept regions and lets go of it again, so that a fork copies it free. No other lock is taken
/// while it is held.
void HoldKeptRegionsLock();
void ReleaseKeptRegionsLock();

} // namespace TARN
