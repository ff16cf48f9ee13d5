// Checks of the walks that a step passes by.
#pragma once

namespace TARN
{

#ifdef NDEBUG
inline constexpr bool g_cChecksSkippedWalks = false;
#else
/// Where a step passes a walk by because a mark or a flag says that it would find nothing, the program is searched for what
/// the walk would have found.
inline constexpr bool g_cChecksSkippedWalks = true;
#endif

} // namespace TARN
