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

#ifdef TARN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace TARN
{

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
