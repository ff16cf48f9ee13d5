// Lets the pools tell AddressSanitizer which of their bytes are in use. Elsewhere these do nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TARN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TARN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_THREAD_SANITIZER 1
#endif
#endif

#ifdef TARN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace TARN
{

/// Whether the build watches memory or threads through the general heap, which then has to serve every block itself.
#if defined(TARN_ADDRESS_SANITIZER) || defined(TARN_THREAD_SANITIZER)
inline constexpr bool g_cIsSanitized = true;
#else
inline constexpr bool g_cIsSanitized = false;
#endif

inline void PoisonMemory([[maybe_unused]] void* start, [[maybe_unused]] size_t bytes)
{
#ifdef TARN_ADDRESS_SANITIZER
    __asan_poison_memory_region(start, bytes);
#endif
}

inline void UnpoisonMemory([[maybe_unused]] void* start, [[maybe_unused]] size_t bytes)
{
#ifdef TARN_ADDRESS_SANITIZER
    __asan_unpoison_memory_region(start, bytes);
#endif
}

} // namespace TARN
